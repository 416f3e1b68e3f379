#pragma once

#include "PresetFile.h"

#include <juce_core/juce_core.h>

#include <optional>

// A preset named the way a user types it on a command line: a factory
// preset by number (0-23) or name, a user preset by name ("Category/Name"
// where two categories share a name), or a .kelvopreset file (a path,
// relative to the working folder). Files are read through presetfile::read.
namespace kelvo
{
struct FoundPreset
{
    std::optional<int> program;       // a factory preset
    std::optional<UserPreset> preset; // a user preset or a preset file
    juce::String error;               // one line, set when neither was found
};

FoundPreset findPreset (const juce::String& text);
} // namespace kelvo
