#include "params/PatchPoints.h"

#include <gtest/gtest.h>

TEST (PatchPoints, jacksSitOnTheSectionsThatCarryThem)
{
    struct Case
    {
        int index;
        const char* source;
        const char* dest;
    };
    const Case cases[] = {
        { 0, "", "" },
        { 1, "ENV 1", "VCO 1" },
        { 2, "ENV 2", "VCO 1" },
        { 3, "LFO 1", "VCO 1" },
        { 4, "LFO 2", "VCO 2" },
        { 5, "VCO 1", "VCO 2" },
        { 6, "VCO 2", "VCF" },
        { 7, "MIXER", "VCF" },
        { 8, "LFO 2", "VCA" },
        { 9, "OUTPUT", "LFO 1" },
        { 10, "OUTPUT", "LFO 2" },
        { 11, "OUTPUT", "OUTPUT" },
        { 12, "OUTPUT", "MIXER" },
        { -1, "", "" },
        { 13, "", "" },
    };
    for (const auto& c : cases)
    {
        EXPECT_STREQ (kelvo::patchSource (c.index).section, c.source) << c.index;
        EXPECT_STREQ (kelvo::patchDest (c.index).section, c.dest) << c.index;
    }
}

TEST (PatchPoints, destinationsAreFoundByNameAsPeopleTypeThem)
{
    const std::pair<const char*, int> cases[] = {
        { "VCO1 PITCH", kelvo::dest::vco1Pitch },
        { "vco1_pitch", kelvo::dest::vco1Pitch },
        { " lfo2-rate\n", kelvo::dest::lfo2Rate },
        { "Off", kelvo::dest::off },
        { "noise", kelvo::dest::noise },
        { "VCO1  PITCH", -1 },
        { "VCO1PITCH", -1 },
        { "", -1 },
        { "CUTOFFS", -1 },
        { "6", -1 },
    };
    for (const auto& [name, dest] : cases)
        EXPECT_EQ (kelvo::findPatchDest (name), dest) << name;
    for (int d = 0; d < kelvo::kNumPatchPoints; ++d)
        EXPECT_EQ (kelvo::findPatchDest (kelvo::patchDest (d).name), d);
}
