#include "UserPresetLibrary.h"

#include "../presets/Presets.h"
#include "../processor/StateChecks.h"
#include "AtomicFile.h"
#include "PresetFileName.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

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

std::vector<UserPresetLibrary::Entry> UserPresetLibrary::list() const
{
    std::vector<Entry> entries;
    if (! root.isDirectory())
        return entries;

    for (const auto& folder : root.findChildFiles (juce::File::findDirectories, false))
    {
        if (folder.isHidden())
            continue;
        // Anything named like a preset is listed, a folder too (greyed).
        for (const auto& item : folder.findChildFiles (juce::File::findFilesAndDirectories, false,
                                                       juce::String ("*") + presetfile::kExtension))
            if (! item.getFileName().startsWithChar ('.'))
                entries.push_back (entryFor (item));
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
    for (auto& entry : list())
        if (entry.isReadable() && entry.name.equalsIgnoreCase (wantedName) && entry.category.equalsIgnoreCase (wantedCategory))
            return entry;
    return std::nullopt;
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
    if (! read.preset && source.getFileExtension() != presetfile::kExtension && source.existsAsFile() && source.getSize() <= presetfile::kMaxFileBytes)
    {
        // A state file: the framework's binary block around a "Kelvo" element.
        juce::MemoryBlock block;
        if (source.loadFileAsData (block) && block.getSize() > 8)
        {
            const auto* bytes = static_cast<const char*> (block.getData());
            if (state::xmlNestingDepth (bytes + 8, block.getSize() - 8) <= state::kMaxNesting)
            {
                if (auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
                    xml != nullptr && xml->hasTagName ("Kelvo"))
                {
                    UserPreset preset;
                    preset.name = source.getFileNameWithoutExtension();
                    preset.category = "Imported";
                    preset.sound = *xml;
                    read = presetfile::parse (presetfile::toText (preset));
                }
            }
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

juce::Result UserPresetLibrary::exportTo (const Entry& entry, const juce::File& destination) const
{
    const auto read = presetfile::read (entry.file);
    if (! read.preset)
        return juce::Result::fail ("Cannot export " + entry.file.getFileName() + ": " + read.error + ".");
    const auto text = presetfile::toText (*read.preset).toStdString();
    return replaceFileAtomically (destination, text.data(), text.size());
}
} // namespace kelvo
