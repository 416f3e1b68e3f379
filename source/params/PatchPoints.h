#pragma once

#include "ParamTable.h"

#include <cstddef>
#include <string_view>

// The patch cables' two lists, sources and destinations, each indexed like
// kelvo::source and kelvo::dest (OFF first). A point's name is the choice
// text of the cable parameters, so the lists are part of the parameter list:
// entries are never reordered or renamed.

namespace kelvo
{

struct PatchPoint
{
    const char* name;                 // choice text of the cable parameters
    const char* jackLabel;            // printed over its jack
    const char* section;              // panel section carrying the jack; "" for OFF
    const char* legendName = nullptr; // the cable legend's, where shorter than name

    constexpr const char* legend() const { return legendName != nullptr ? legendName : name; }
};

inline constexpr PatchPoint kPatchSources[kNumPatchPoints] = {
    { "OFF", "", "" },
    { "ENV 1", "ENV", "ENV 1" },
    { "ENV 2", "ENV", "ENV 2" },
    { "LFO 1", "LFO", "LFO 1" },
    { "LFO 2", "LFO", "LFO 2" },
    { "VCO 1", "OUT", "VCO 1" },
    { "VCO 2", "OUT", "VCO 2" },
    { "NOISE", "NOISE", "MIXER" },
    { "S&H", "S&H", "LFO 2" },
    { "VELO", "VELO", "OUTPUT" },
    { "KEY", "KEY", "OUTPUT" },
    { "WHEEL", "WHEEL", "OUTPUT" },
    { "RANDOM", "RAND", "OUTPUT", "RAND" },
};

inline constexpr PatchPoint kPatchDests[kNumPatchPoints] = {
    { "OFF", "", "" },
    { "VCO1 PITCH", "PITCH", "VCO 1" },
    { "VCO1 SHAPE", "SHAPE", "VCO 1" },
    { "VCO1 FM", "FM", "VCO 1" },
    { "VCO2 PITCH", "PITCH", "VCO 2" },
    { "VCO2 SHAPE", "SHAPE", "VCO 2" },
    { "CUTOFF", "CUTOFF", "VCF" },
    { "RESO", "RESO", "VCF" },
    { "VCA", "CV IN", "VCA" },
    { "LFO1 RATE", "RATE", "LFO 1" },
    { "LFO2 RATE", "RATE", "LFO 2" },
    { "PAN", "PAN", "OUTPUT" },
    { "NOISE", "LEVEL", "MIXER" },
};

// The point at this position of its list; OFF for anything out of range.
constexpr const PatchPoint& patchSource (int index)
{
    return index >= 0 && index < kNumPatchPoints ? kPatchSources[index] : kPatchSources[0];
}

constexpr const PatchPoint& patchDest (int index)
{
    return index >= 0 && index < kNumPatchPoints ? kPatchDests[index] : kPatchDests[0];
}

// The destination of this name, ignoring case and blanks around it, with
// '_' or '-' for a space ("vco1_pitch" is "VCO1 PITCH"); -1 for none.
constexpr int findPatchDest (std::string_view name)
{
    const auto isBlank = [] (char c)
    { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (! name.empty() && isBlank (name.front()))
        name.remove_prefix (1);
    while (! name.empty() && isBlank (name.back()))
        name.remove_suffix (1);
    const auto folded = [] (char c)
    { return c == '_' || c == '-' ? ' ' : (c >= 'a' && c <= 'z' ? (char) (c - 'a' + 'A') : c); };
    for (int dest = 0; dest < kNumPatchPoints; ++dest)
    {
        const std::string_view candidate (kPatchDests[dest].name);
        bool same = candidate.size() == name.size();
        for (std::size_t i = 0; same && i < name.size(); ++i)
            same = folded (name[i]) == candidate[i];
        if (same)
            return dest;
    }
    return -1;
}

// A list's names joined by "|", as a choice parameter's labels, built by the
// compiler so that the parameter table stays constant data.
namespace patchpoints
{
template <std::size_t Size>
struct ChoiceText
{
    char text[Size] = {};
};

constexpr std::size_t choiceTextSize (const PatchPoint (&points)[kNumPatchPoints])
{
    std::size_t size = kNumPatchPoints; // the separators and the terminator
    for (const auto& point : points)
        for (const char* c = point.name; *c != 0; ++c)
            ++size;
    return size;
}

template <std::size_t Size>
constexpr ChoiceText<Size> joinNames (const PatchPoint (&points)[kNumPatchPoints])
{
    ChoiceText<Size> joined;
    std::size_t end = 0;
    for (int i = 0; i < kNumPatchPoints; ++i)
    {
        if (i > 0)
            joined.text[end++] = '|';
        for (const char* c = points[i].name; *c != 0; ++c)
            joined.text[end++] = *c;
    }
    return joined;
}
} // namespace patchpoints

inline constexpr auto kSourceChoices = patchpoints::joinNames<patchpoints::choiceTextSize (kPatchSources)> (kPatchSources);
inline constexpr auto kDestChoices = patchpoints::joinNames<patchpoints::choiceTextSize (kPatchDests)> (kPatchDests);

} // namespace kelvo
