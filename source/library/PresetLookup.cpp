#include "PresetLookup.h"

#include "../params/ParamText.h"
#include "../presets/Presets.h"
#include "UserPresetLibrary.h"

#include <cmath>

namespace kelvo
{
namespace
{
FoundPreset refused (const juce::String& error)
{
    FoundPreset found;
    found.error = error;
    return found;
}

FoundPreset fromFile (const juce::File& file)
{
    auto read = presetfile::read (file);
    if (! read.preset)
        return refused ("cannot load preset " + file.getFullPathName() + ": " + read.error);
    FoundPreset found;
    found.preset = std::move (*read.preset);
    return found;
}

} // namespace

FoundPreset findPreset (const juce::String& text)
{
    const auto& bank = presets();
    if (const auto number = parseTypedNumber (text.toStdString()))
    {
        if (*number >= 0.0 && *number < (double) bank.size() && *number == std::floor (*number))
        {
            FoundPreset found;
            found.program = (int) *number;
            return found;
        }
        return refused ("no factory preset number " + text + " (0 to " + juce::String ((int) bank.size() - 1) + ")");
    }
    for (size_t i = 0; i < bank.size(); ++i)
    {
        if (text.equalsIgnoreCase (bank[i].name))
        {
            FoundPreset found;
            found.program = (int) i;
            return found;
        }
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (text);
    if (text.endsWithIgnoreCase (presetfile::kExtension) || file.existsAsFile())
        return fromFile (file);

    const UserPresetLibrary library;
    auto matches = library.findByName (text.trim());

    if (matches.empty())
        for (int slash = text.indexOfChar ('/'); slash > 0; slash = text.indexOfChar (slash + 1, '/'))
            if (auto found = library.find (text.substring (slash + 1), text.substring (0, slash)))
                matches.push_back (*found);

    if (matches.size() > 1)
    {
        juce::StringArray names;
        for (auto& m : matches)
            names.add ("\"" + m.category + "/" + m.name + "\"");
        return refused ("preset name \"" + text + "\" is used in several categories; give one of " + names.joinIntoString (", "));
    }
    if (matches.empty())
    {
        // A file of that name that cannot be read is named with its reason.
        for (const auto& entry : library.list())
            if (! entry.isReadable() && (entry.name.equalsIgnoreCase (text.trim()) || (entry.category + "/" + entry.name).equalsIgnoreCase (text.trim())))
                return refused ("cannot load preset " + entry.file.getFullPathName() + ": " + entry.error);
        return refused ("unknown preset \"" + text + "\" (see --list-presets)");
    }
    return fromFile (matches.front().file);
}
} // namespace kelvo
