#include "UserPresetLibrary.h"

#include "../presets/Presets.h"
#include "../stored/StoredXml.h"
#include "AtomicFile.h"
#include "PresetFileName.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>

namespace kelvo
{
namespace
{
// The real path of an existing file or folder, links resolved.
juce::String realPath (const juce::File& file)
{
    char* resolved = ::realpath (file.getFullPathName().toRawUTF8(), nullptr);
    if (resolved == nullptr)
        return {};
    const auto path = juce::String::fromUTF8 (resolved);
    std::free (resolved);
    return path;
}

UserPresetLibrary::Entry entryFor (const juce::File& file)
{
    UserPresetLibrary::Entry entry;
    entry.file = file;
    const auto read = presetfile::read (file);
    const auto folderName = file.getParentDirectory().getFileName();
    if (read.preset)
    {
        // The folder is the category; the stored text shows it as typed
        // while it still names this folder (a file moved by hand follows
        // its new folder).
        entry.name = read.preset->name;
        entry.category = toFileNameComponent (read.preset->category) == folderName ? read.preset->category : folderName;
        entry.author = read.preset->author;
        entry.comment = read.preset->comment;
    }
    else
    {
        entry.name = file.getFileNameWithoutExtension();
        entry.category = folderName;
        entry.error = read.error;
    }
    return entry;
}
} // namespace

juce::File UserPresetLibrary::defaultFolder()
{
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto base = juce::File::isAbsolutePath (xdg) ? juce::File (xdg) : juce::File ("~/.local/share");
    return base.getChildFile ("Kelvo").getChildFile ("Presets");
}

juce::StringArray UserPresetLibrary::factoryCategories()
{
    juce::StringArray names;
    for (const auto* const* category = presetCategories(); *category != nullptr; ++category)
        names.add (*category);
    return names;
}

UserPresetLibrary::UserPresetLibrary (juce::File rootFolder)
    : root (std::move (rootFolder))
{
}

juce::Array<juce::File> UserPresetLibrary::categoryFolders() const
{
    juce::Array<juce::File> folders;
    if (root.isDirectory())
        for (const auto& folder : root.findChildFiles (juce::File::findDirectories, false))
            if (! folder.isHidden())
                folders.add (folder);
    return folders;
}

std::vector<UserPresetLibrary::Entry> UserPresetLibrary::listFolder (const juce::File& folder) const
{
    // Anything named like a preset is listed, a folder or a FIFO too
    // (greyed, with what it is); each file is read under the preset
    // file's cap, so one bad file costs its own entry and nothing more.
    std::vector<Entry> entries;
    if (folder.isDirectory())
        for (const auto& item : folder.findChildFiles (juce::File::findFilesAndDirectories, false,
                                                       juce::String ("*") + presetfile::kExtension))
            if (! item.getFileName().startsWithChar ('.'))
                entries.push_back (entryFor (item));
    return entries;
}

std::vector<UserPresetLibrary::Entry> UserPresetLibrary::list() const
{
    std::vector<Entry> entries;
    for (const auto& folder : categoryFolders())
    {
        auto inFolder = listFolder (folder);
        std::move (inFolder.begin(), inFolder.end(), std::back_inserter (entries));
    }

    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b)
               {
        if (const int byCategory = a.category.compareNatural (b.category); byCategory != 0)
            return byCategory < 0;
        if (const int byName = a.name.compareNatural (b.name); byName != 0)
            return byName < 0;
        return a.file.getFullPathName() < b.file.getFullPathName(); });
    return entries;
}

std::optional<UserPresetLibrary::Entry> UserPresetLibrary::find (const juce::String& name, const juce::String& category) const
{
    const auto wantedName = cleanDisplayName (name), wantedCategory = cleanDisplayName (category);
    const auto matches = [&] (const Entry& entry)
    { return entry.isReadable() && entry.name.equalsIgnoreCase (wantedName) && entry.category.equalsIgnoreCase (wantedCategory); };

    // A preset saved here lives under its own name; only a file copied in
    // under another name, or a name typed in another case, needs the rest
    // of its category read.
    const auto folderName = toFileNameComponent (wantedCategory);
    for (const auto& folder : categoryFolders())
    {
        if (! folder.getFileName().equalsIgnoreCase (folderName))
            continue;
        if (auto direct = entryFor (folder.getChildFile (toFileNameComponent (wantedName) + presetfile::kExtension)); matches (direct))
            return direct;
        for (auto& entry : listFolder (folder))
            if (matches (entry))
                return entry;
    }
    return std::nullopt;
}

std::vector<UserPresetLibrary::Entry> UserPresetLibrary::findByName (const juce::String& name) const
{
    std::vector<Entry> found;
    const auto wantedName = cleanDisplayName (name);
    const auto fileName = toFileNameComponent (wantedName) + presetfile::kExtension;
    const auto matches = [&] (const Entry& entry) { return entry.isReadable() && entry.name.equalsIgnoreCase (wantedName); };

    for (const auto& folder : categoryFolders())
        if (auto direct = entryFor (folder.getChildFile (fileName)); matches (direct))
            found.push_back (direct);
    if (found.empty())
        for (auto& entry : list())
            if (matches (entry))
                found.push_back (entry);
    return found;
}

juce::Result UserPresetLibrary::checkName (const juce::String& name, const juce::String& category)
{
    if (toFileNameComponent (name).isEmpty())
        return juce::Result::fail ("Please give the preset a name.");
    if (toFileNameComponent (category).isEmpty())
        return juce::Result::fail ("Please give the preset a category.");
    return juce::Result::ok();
}

bool UserPresetLibrary::isInside (const juce::File& file) const
{
    const auto rootPath = realPath (root);
    const auto folderPath = realPath (file.getParentDirectory());
    return rootPath.isNotEmpty() && folderPath.isNotEmpty() && folderPath.startsWith (rootPath + "/") && file.getFileName().isNotEmpty() && ! file.getFileName().startsWithChar ('.');
}

juce::File UserPresetLibrary::categoryFolder (const juce::String& category) const
{
    return root.getChildFile (toFileNameComponent (category));
}

juce::File UserPresetLibrary::freeFileFor (const juce::String& name, const juce::String& category) const
{
    const auto folder = categoryFolder (category);
    const auto base = toFileNameComponent (name);
    auto file = folder.getChildFile (base + presetfile::kExtension);
    for (int n = 2; file.exists() || file.isSymbolicLink(); ++n)
        file = folder.getChildFile (base + " " + juce::String (n) + presetfile::kExtension);
    return file;
}

juce::String UserPresetLibrary::unusedName (const juce::String& name, const juce::String& category) const
{
    auto candidate = cleanDisplayName (name);
    for (int n = 2; find (candidate, category); ++n)
        candidate = cleanDisplayName (name) + " " + juce::String (n);
    return candidate;
}

UserPresetLibrary::SaveResult UserPresetLibrary::save (const UserPreset& preset, bool overwrite,
                                                       const std::function<bool (const juce::File&)>& afterTemporaryWritten) const
{
    SaveResult outcome;
    if (auto check = checkName (preset.name, preset.category); check.failed())
    {
        outcome.result = check;
        return outcome;
    }

    auto stored = preset;
    stored.name = cleanDisplayName (preset.name);
    stored.category = cleanDisplayName (preset.category);

    const auto existing = find (stored.name, stored.category);
    if (existing && ! overwrite)
    {
        outcome.nameTaken = true;
        outcome.result = juce::Result::fail ("A preset named \"" + stored.name + "\" already exists in " + stored.category + ".");
        return outcome;
    }

    const auto folder = categoryFolder (stored.category);
    if (! folder.isDirectory())
    {
        if (const auto made = folder.createDirectory(); made.failed())
        {
            outcome.result = juce::Result::fail ("Cannot create the preset folder " + folder.getFullPathName() + ": " + made.getErrorMessage() + ". Nothing was saved.");
            return outcome;
        }
    }

    outcome.file = existing ? existing->file : freeFileFor (stored.name, stored.category);
    if (! isInside (outcome.file))
    {
        outcome.result = juce::Result::fail ("Refusing to write outside the preset folder " + root.getFullPathName() + ".");
        return outcome;
    }

    const auto text = presetfile::toText (stored).toStdString();
    if (const auto written = replaceFileAtomically (outcome.file, text.data(), text.size(), afterTemporaryWritten); written.failed())
        outcome.result = juce::Result::fail ("The preset was not saved: " + written.getErrorMessage() + ".");
    return outcome;
}

UserPresetLibrary::SaveResult UserPresetLibrary::rename (const Entry& entry, const juce::String& newName, const juce::String& newCategory) const
{
    SaveResult outcome;
    auto read = presetfile::read (entry.file);
    if (! read.preset || ! isInside (entry.file))
    {
        outcome.result = juce::Result::fail ("Cannot rename " + entry.file.getFullPathName() + ": " + (read.preset ? juce::String ("it is not in the preset folder") : read.error) + ".");
        return outcome;
    }

    auto renamed = *read.preset;
    renamed.name = newName;
    renamed.category = newCategory;
    const bool sameSlot = cleanDisplayName (newName).equalsIgnoreCase (read.preset->name) && cleanDisplayName (newCategory).equalsIgnoreCase (read.preset->category);
    if (sameSlot)
        return save (renamed, true);

    outcome = save (renamed, false);
    if (outcome.result.wasOk() && outcome.file != entry.file)
        entry.file.deleteFile();
    return outcome;
}

juce::Result UserPresetLibrary::remove (const Entry& entry) const
{
    const auto read = presetfile::read (entry.file);
    if (! read.preset)
        return juce::Result::fail ("Kelvo does not delete a file it cannot read: " + entry.file.getFullPathName() + ".");
    if (! isInside (entry.file))
        return juce::Result::fail ("Kelvo deletes only presets in its own folder.");

    if (entry.file.moveToTrash() || entry.file.deleteFile())
        return juce::Result::ok();
    return juce::Result::fail ("Cannot delete " + entry.file.getFullPathName() + (entry.file.getParentDirectory().hasWriteAccess() ? "." : " (the folder is read-only)."));
}

UserPresetLibrary::SaveResult UserPresetLibrary::importFile (const juce::File& source) const
{
    SaveResult outcome;
    auto read = presetfile::read (source);
    if (! read.preset && ! source.getFileExtension().equalsIgnoreCase (presetfile::kExtension))
    {
        // A state file: the framework's binary block around a "Kelvo" element.
        const auto state = stored::readStateFile (source);
        if (state.element != nullptr && state.element->hasTagName ("Kelvo"))
        {
            UserPreset preset;
            preset.name = source.getFileNameWithoutExtension();
            preset.category = "Imported";
            preset.sound = *state.element;
            const auto text = presetfile::toText (preset).toStdString();
            read = presetfile::parse (text);
        }
    }

    if (! read.preset)
    {
        outcome.result = juce::Result::fail ("Cannot import " + source.getFileName() + ": " + read.error + ".");
        return outcome;
    }
    if (read.preset->category.isEmpty())
        read.preset->category = "Imported";
    read.preset->name = unusedName (read.preset->name, read.preset->category);
    return save (*read.preset, false);
}

juce::Result UserPresetLibrary::exportTo (const UserPreset& preset, const juce::File& destination)
{
    const auto text = presetfile::toText (preset).toStdString();
    return replaceFileAtomically (destination, text.data(), text.size());
}

juce::Result UserPresetLibrary::exportTo (const Entry& entry, const juce::File& destination) const
{
    const auto read = presetfile::read (entry.file);
    if (! read.preset)
        return juce::Result::fail ("Cannot export " + entry.file.getFileName() + ": " + read.error + ".");
    return exportTo (*read.preset, destination);
}
} // namespace kelvo
