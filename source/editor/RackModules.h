#pragma once

#include "../params/ParamTable.h"

#include <juce_core/juce_core.h>

// One module of the rack: the parameter table's section it shows, what its
// face says and its share of its row. Its controls are the section's rows
// of the parameter table and its jacks the patch points placed on the
// section (PatchPoints.h); RackLayout places them.
struct RackModule
{
    const char* section;      // as in the parameter table
    const char* number;       // before the name in the title: "M-10  VCO 1"
    const char* subtitle;     // under the title
    int row;                  // 0: the upper row, 1: the lower
    float widthShare;         // relative to the other modules of its row
    bool holdsCables = false; // the eight cable rows instead of a grid and jacks
};

// In rack order: the upper row left to right, then the lower.
inline constexpr RackModule kRackModules[kelvo::kNumSections] = {
    { "VCO 1", "M-10", "OSCILLATOR", 0, 1.0f },
    { "VCO 2", "M-11", "OSCILLATOR", 0, 1.7f },
    { "MIXER", "M-20", "4-CH MIXER", 0, 1.25f },
    { "VCF", "M-30", "MULTIMODE FILTER", 0, 1.7f },
    { "VCA", "M-40", "AMPLIFIER", 0, 1.0f },
    { "OUTPUT", "M-90", "VOICE / FX", 0, 1.7f },
    { "ENV 1", "M-50", "ADSR", 1, 1.5f },
    { "ENV 2", "M-51", "ADSR", 1, 1.5f },
    { "LFO 1", "M-60", "LOW FREQ OSC", 1, 1.1f },
    { "LFO 2", "M-61", "LFO / S&H", 1, 1.1f },
    { "PATCH", "M-70", "8 ATTENUATORS", 1, 2.9f, true },
};

// The module showing this section, or nullptr.
const RackModule* findRackModule (const juce::String& section);
