#include "../SameBits.h"
#include "engine/OutputStage.h"
#include "engine/SoftClip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

using namespace kelvo;

// Input signals, each long enough to fill whole vectors and leave a tail at
// every width: rails crossed, the knee at +-3, silence, values that are not
// finite and the smallest ones.
struct Signal
{
    const char* name;
    std::vector<float> left, right;
};

std::vector<Signal> signals()
{
    std::vector<float> ramp, knee, odd;
    for (int i = 0; i < 37; ++i)
        ramp.push_back (-5.0f + 10.0f * (float) i / 36.0f);
    for (float x : { 2.99f, 3.0f, 3.01f, -2.99f, -3.0f, -3.01f, 2.9999998f, -2.9999998f, 1.0f })
        knee.push_back (x);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min();
    odd = { 0.5f, nan, -inf, inf, tiny, -tiny, -0.0f, 0.25f, nan, 4.0f, -0.75f };
    return {
        { "ramp beyond the rails", ramp, std::vector<float> (ramp.rbegin(), ramp.rend()) },
        { "around the knee", knee, std::vector<float> (knee.size(), 0.1f) },
        { "silence", std::vector<float> (13, 0.0f), std::vector<float> (13, 0.0f) },
        { "not finite and denormal", odd, std::vector<float> (odd.rbegin(), odd.rend()) },
        { "one sample", { -0.9f }, { 0.4f } },
        { "no samples", {}, {} },
    };
}

using kelvo::test::sameBits;

TEST (OutputStage, EveryWidthGivesTheReferenceSamplesAndPeak)
{
    for (const simd::Width width : { simd::Width::fourLanes, simd::Width::eightLanes })
    {
        if (! simd::runsHere (width))
            continue;
        for (const Signal& signal : signals())
            for (float gain : { 0.5f, 1.0f, 2.0f })
            {
                SCOPED_TRACE (::testing::Message() << signal.name << ", gain " << gain << ", " << (width == simd::Width::eightLanes ? "eight" : "four") << " lanes");
                auto refLeft = signal.left, refRight = signal.right;
                auto left = signal.left, right = signal.right;
                const int n = (int) left.size();
                const float refPeak = outputstage::run (simd::Width::oneByOne, refLeft.data(), refRight.data(), n, gain);
                const float peak = outputstage::run (width, left.data(), right.data(), n, gain);
                EXPECT_TRUE (sameBits (peak, refPeak)) << peak << " vs " << refPeak;
                for (int s = 0; s < n; ++s)
                {
                    EXPECT_TRUE (sameBits (left[s], refLeft[s])) << "left " << s;
                    EXPECT_TRUE (sameBits (right[s], refRight[s])) << "right " << s;
                }
            }
    }
}

// The reference: softClip of each sample times the gain, and the largest
// magnitude of what was written, where a NaN sample never becomes the peak.
TEST (OutputStage, TheReferenceClipsEverySampleAndKeepsTheLargestMagnitude)
{
    for (const Signal& signal : signals())
    {
        SCOPED_TRACE (signal.name);
        auto left = signal.left, right = signal.right;
        const float peak = outputstage::run (simd::Width::oneByOne, left.data(), right.data(), (int) left.size(), 1.5f);
        float expectedPeak = 0.0f;
        for (size_t s = 0; s < left.size(); ++s)
            for (auto [written, input] : { std::pair { left[s], signal.left[s] }, std::pair { right[s], signal.right[s] } })
            {
                const float expected = softClip (input * 1.5f);
                EXPECT_TRUE (sameBits (written, expected)) << s;
                if (std::abs (expected) > expectedPeak)
                    expectedPeak = std::abs (expected);
            }
        EXPECT_EQ (peak, expectedPeak);
    }
}

} // namespace
