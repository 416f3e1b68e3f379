#pragma once

#include "../params/ParamValues.h"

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

// A factory program's 64 values: the table's defaults with the program's
// settings; a number that names no program gives the defaults.
ParamValues programValues (int program);

// The category names in browser order, terminated by a null entry.
const char* const* presetCategories();

} // namespace kelvo
