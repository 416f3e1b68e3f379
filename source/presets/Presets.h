#pragma once

#include <utility>
#include <vector>

namespace kelvo
{

// One factory preset: the settings that differ from (or restate) the
// parameter table's defaults, each an id and a value in the parameter's own
// unit (a choice as its index). Unlisted parameters take their defaults.
struct Preset
{
    const char* name;
    const char* category;
    std::vector<std::pair<const char*, float>> values;
};

// The factory bank, in program order; built once, immutable afterwards.
const std::vector<Preset>& presets();

// The category names in browser order, terminated by a null entry.
const char* const* presetCategories();

} // namespace kelvo
