// Both effects skip their lines while they are off and the lines hold only
// zeros (AnalogEcho's linesSilent, Reverb's networkSilent). One test for
// both, at every width: switching on after a stretch off must sound exactly
// as if the lines had run all along.

#include "../SameBits.h"
#include "TestNoise.h"
#include "dsp/SimdWidth.h"
#include "effects/AnalogEcho.h"
#include "effects/Reverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
using kelvo::simd::Width;

struct Echo
{
    using Engine = ashgrove::echo::Engine;
    static void prepare (Engine& echo) { echo.prepare (48000.0f); }
    static ashgrove::echo::Params settings (bool on)
    {
        ashgrove::echo::Params p;
        p.timeMs = 50.0f;
        p.feedback = 0.45f;
        p.mix = 0.25f;
        p.spread = 1.2f;
        p.on = on;
        return p;
    }
    static bool& silent (Engine& echo) { return echo.linesSilent; }
};

struct Reverb
{
    using Engine = ashgrove::reverb::Engine;
    static void prepare (Engine& reverb) { reverb.prepare (48000.0f, 256); }
    static ashgrove::reverb::Params settings (bool on)
    {
        ashgrove::reverb::Params p;
        p.mix = 0.25f;
        p.enabled = on;
        return p;
    }
    static bool& silent (Engine& reverb) { return reverb.networkSilent; }
};

template <typename Effect>
class SkippingSilentLines : public ::testing::Test
{
};

using Effects = ::testing::Types<Echo, Reverb>;
TYPED_TEST_SUITE (SkippingSilentLines, Effects);

TYPED_TEST (SkippingSilentLines, switchingOnSoundsAsIfTheLinesHadRunAllAlong)
{
    using Effect = TypeParam;
    const int offSamples = 3000, n = 24000, block = 256;
    const std::vector<float> inputL = kelvo::test::noise (n, 11), inputR = kelvo::test::noise (n, 12);

    for (const Width width : { Width::oneByOne, Width::fourLanes, Width::eightLanes })
    {
        if (! kelvo::simd::runsHere (width))
            continue;
        SCOPED_TRACE (static_cast<int> (width));
        typename Effect::Engine skipping, running;
        std::vector<float> outputs[2][2];
        for (int which = 0; which < 2; ++which)
        {
            typename Effect::Engine& effect = which == 0 ? skipping : running;
            Effect::prepare (effect);
            effect.width = width;
            if (which == 1)
                Effect::silent (effect) = false; // forces the full loop from the start
            std::vector<float> left = inputL, right = inputR;
            for (int offset = 0; offset < n; offset += block)
                effect.run (left.data() + offset, right.data() + offset, std::min (block, n - offset),
                            Effect::settings (offset >= offSamples));
            outputs[which][0] = left;
            outputs[which][1] = right;
        }
        EXPECT_FALSE (Effect::silent (skipping)) << "the lines ran once on";
        EXPECT_TRUE (kelvo::test::sameBits (outputs[0][0], outputs[1][0]));
        EXPECT_TRUE (kelvo::test::sameBits (outputs[0][1], outputs[1][1]));
    }
}
} // namespace
