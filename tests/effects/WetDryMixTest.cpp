#include "effects/WetDryMix.h"

#include <gtest/gtest.h>

// Wet gain min (1, 2 x); dry gain min (1, 2 (1 - x)) while on, blended back
// to unity as the on level falls to 0.
TEST (WetDryMix, gainsFollowTheBalanceAndOnLevel)
{
    struct Case
    {
        const char* name;
        float balance, onLevel, wet, dry;
    };
    const Case cases[] = {
        { "dry only", 0.0f, 1.0f, 0.0f, 1.0f },
        { "level 0.3 as the engines pass it", 0.15f, 1.0f, 0.3f, 1.0f },
        { "equal", 0.5f, 1.0f, 1.0f, 1.0f },
        { "wetter", 0.75f, 1.0f, 1.0f, 0.5f },
        { "wet only", 1.0f, 1.0f, 1.0f, 0.0f },
        { "off: dry back at unity", 1.0f, 0.0f, 1.0f, 1.0f },
        { "half off", 1.0f, 0.5f, 1.0f, 0.5f },
        { "negative balance", -0.5f, 1.0f, 0.0f, 1.0f },
        { "balance above 1", 3.0f, 1.0f, 1.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        const ashgrove::MixGains gains = ashgrove::wetDryGains (c.balance, c.onLevel);
        EXPECT_FLOAT_EQ (gains.wet, c.wet) << c.name;
        EXPECT_FLOAT_EQ (gains.dry, c.dry) << c.name;
    }
}
