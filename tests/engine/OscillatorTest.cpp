/*
 * Checks the oscillator and mixer arithmetic with values worked out by hand, then measures the
 * pitch of a complete voice. Phases are in cycles from 0 to 1, and the increment, which is the
 * phase step per sample, also serves as the width over which jumps are smoothed. The tests go from
 * the correction term to the waveforms that use it, then to increments, hard sync and phase
 * modulation, which decide where and how wide a waveform is read. The last test is the one that
 * runs an engine: it sets parameters, plays a note, lets it settle and times the output.
 */
#include "engine/Mixer.h"
#include "engine/Oscillator.h"

#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using namespace kelvo;

constexpr float kPi = 3.14159265f;

struct CorrectionCase
{
    const char* name;
    float t;
    float dt;
    float expected;
};

TEST (Oscillator, CorrectionTermAroundTheJump)
{
    // With u = t / dt after the jump the term is 2u - u^2 - 1, and with u = (t - 1) / dt before
    // it, (1 + u)^2. At a width of 0.1 this gives -0.25 at t = 0.05 and +0.25 at t = 0.95, and
    // zero outside both windows. In the overlap case both windows hold t = 0.6: the first branch
    // gives -0.0625, the second would give 0.25, so the order of the tests matters.
    const CorrectionCase cases[] = {
        { "at the jump", 0.0f, 0.1f, -1.0f },
        { "half a width after", 0.05f, 0.1f, 2.0f * 0.5f - 0.25f - 1.0f },
        { "half a width before", 0.95f, 0.1f, 0.25f - 1.0f + 1.0f },
        { "a width after ends at zero", 0.1f, 0.1f, 0.0f },
        { "mid-cycle", 0.5f, 0.1f, 0.0f },
        { "just before the wrap: (1 + u)^2 with u = -0.01", 0.999f, 0.1f, 0.99f * 0.99f },
        // Overlapping branches (phase modulation widens dt past 0.5): the first wins.
        { "overlap takes the after-jump branch", 0.6f, 0.8f, 2.0f * 0.75f - 0.5625f - 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (osc::transitionCorrection (c.t, c.dt), c.expected, 1e-6f);
    }
}

// Average of one cycle, sampled at 1000 points as the oscillator would.
float cycleMean (osc::Wave wave, float shape)
{
    // The 0.37 offset keeps the samples off the wrap itself. A plain ramp read at these points
    // averages -0.00026, outside the callers' 1e-4 bound, so the saw passes only if the
    // corrections on both sides of the wrap make up the difference.
    const int n = 1000;
    const float inc = 1.0f / n;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += osc::wave (wave, (i + 0.37f) * inc, inc, shape);
    return (float) (sum / n);
}

TEST (Oscillator, SawIgnoresShape)
{
    // Exact equality is wanted: shape must not enter the saw's arithmetic at all.
    for (float r = 0.0f; r < 1.0f; r += 0.0137f)
        for (float shape : { 0.3f, 0.5f, 1.0f })
            EXPECT_EQ (osc::wave (osc::Wave::saw, r, 0.02f, shape), osc::wave (osc::Wave::saw, r, 0.02f, 0.0f));
    // Away from the wrap the correction is zero and the plain ramp 2r - 1 remains.
    EXPECT_NEAR (osc::saw (0.5f, 0.01f), 0.0f, 1e-7f);
    EXPECT_NEAR (osc::saw (0.75f, 0.01f), 0.5f, 1e-7f);
}

TEST (Oscillator, SquareHasZeroMeanAtEveryWidth)
{
    // The level shift cancels the offset of a narrow pulse. At shape 1, 5 % of the cycle at 1.9
    // and 95 % at -0.1 give 0.095 - 0.095 = 0.
    for (float shape : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (shape);
        EXPECT_NEAR (cycleMean (osc::Wave::square, shape), 0.0f, 1e-4f);
    }
    EXPECT_NEAR (cycleMean (osc::Wave::saw, 0.0f), 0.0f, 1e-4f);
}

TEST (Oscillator, SquareLevelsAwayFromTheEdges)
{
    // Shape 0: symmetric +1 / -1. Shape 1: a 5 % pulse shifted up by 0.9.
    EXPECT_FLOAT_EQ (osc::square (0.25f, 0.001f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ (osc::square (0.75f, 0.001f, 0.0f), -1.0f);
    EXPECT_FLOAT_EQ (osc::square (0.025f, 0.001f, 1.0f), 1.9f);
    EXPECT_FLOAT_EQ (osc::square (0.5f, 0.001f, 1.0f), -0.1f);
}

struct TriangleCase
{
    const char* name;
    float phase;
    float shape;
    float expected;
};

TEST (Oscillator, TriangleFoldsAtTheRails)
{
    // The triangle is scaled by 1 + 3 x shape, then reflected at the rails: v above 1 becomes 2 -
    // v, v below -1 becomes -2 - v. The largest value, 4, needs two reflections, first to -2 and
    // then to 0. The arrows in the names trace these steps.
    const TriangleCase cases[] = {
        { "start of cycle", 0.0f, 0.0f, -1.0f },
        { "quarter", 0.25f, 0.0f, 0.0f },
        { "mid-cycle peak", 0.5f, 0.0f, 1.0f },
        { "shape 1 peak: 4 -> -2 -> 0", 0.5f, 1.0f, 0.0f },
        { "shape 1 at triangle 0.5: 2 -> 0", 0.375f, 1.0f, 0.0f },
        { "shape 1 at triangle 0.25: exactly the rail", 0.3125f, 1.0f, 1.0f },
        { "shape 1 at triangle 0.75: 3 -> -1", 0.4375f, 1.0f, -1.0f },
        { "shape 1 at the start: -4 -> 2 -> 0", 0.0f, 1.0f, 0.0f },
        { "shape 0.5 at the peak: 2.5 -> -0.5", 0.5f, 0.5f, -0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (osc::triangle (c.phase, c.shape), c.expected, 1e-6f);
    }
    // Shape 1 has the largest gain, so a sweep of its whole cycle shows that two reflections are
    // enough. The bound has no tolerance.
    for (float r = 0.0f; r < 1.0f; r += 0.001f)
        ASSERT_LE (std::abs (osc::triangle (r, 1.0f)), 1.0f);
}

TEST (Oscillator, SineFoldSwitchesOnAtShape0_001)
{
    for (float r = 0.0f; r < 1.0f; r += 0.01f)
    {
        const float pure = std::sin (2.0f * kPi * r);
        EXPECT_NEAR (osc::wave (osc::Wave::sine, r, 0.01f, 0.0f), pure, 1e-6f);
        EXPECT_NEAR (osc::wave (osc::Wave::sine, r, 0.01f, 0.0009f), pure, 1e-6f);
        // The factor 1.004 is 1 + 4 x 0.001. The fold doesn't fade in: at phase 0.125 the output
        // steps from 0.707 to about 0.898 as the shape reaches 0.001.
        EXPECT_NEAR (osc::wave (osc::Wave::sine, r, 0.01f, 0.001f), std::sin (0.5f * kPi * 1.004f * pure), 1e-6f);
    }
    // Already at the switch the fold is a rounder, squarer wave.
    EXPECT_GT (osc::sine (0.125f, 0.001f) - osc::sine (0.125f, 0.0f), 0.15f);
}

TEST (Oscillator, WaveChoicesOutsideTheListSelectSine)
{
    EXPECT_EQ (osc::waveFromChoice (0.0f), osc::Wave::saw);
    // Truncation again: 1.9 is still entry 1.
    EXPECT_EQ (osc::waveFromChoice (1.9f), osc::Wave::square);
    EXPECT_EQ (osc::waveFromChoice (2.0f), osc::Wave::triangle);
    EXPECT_EQ (osc::waveFromChoice (3.0f), osc::Wave::sine);
    EXPECT_EQ (osc::waveFromChoice (7.0f), osc::Wave::sine);
}

TEST (Oscillator, IncrementIsCappedAt0_45)
{
    EXPECT_FLOAT_EQ (osc::increment (440.0f, 1.0f / 48000.0f), 440.0f / 48000.0f);
    // 21600 / 48000 is exactly the cap. Staying below 0.5 keeps the two correction windows around
    // a jump from overlapping while there is no phase modulation.
    EXPECT_EQ (osc::increment (21600.0f, 1.0f / 48000.0f), 0.45f);
    EXPECT_EQ (osc::increment (1.0e30f, 1.0f / 48000.0f), 0.45f);
}

struct SyncCase
{
    const char* name;
    float phase1, phase2, inc1, inc2;
    bool sync;
    float expected1, expected2;
};

TEST (Oscillator, HardSyncRestartsVco2AtTheSubSampleMomentOfTheWrap)
{
    // On a wrap with sync, VCO 2 takes VCO 1's overshoot times inc2 / inc1, and its old phase is
    // dropped: 0.02 x 0.06 / 0.04 = 0.03 for the fifth. Reaching exactly 1 already counts as a
    // wrap, with no overshoot, so both phases become 0.
    const SyncCase cases[] = {
        // VCO 1 overshoots 1 by 0.05 of a cycle, i.e. half a sample: VCO 2
        // an octave up has run half a sample's worth of its own cycle.
        { "octave above", 0.95f, 0.7f, 0.1f, 0.2f, true, 0.05f, 0.1f },
        { "fifth above", 0.98f, 0.3f, 0.04f, 0.06f, true, 0.02f, 0.03f },
        { "no wrap, no restart", 0.5f, 0.7f, 0.1f, 0.2f, true, 0.6f, 0.9f },
        { "sync off wraps normally", 0.95f, 0.9f, 0.1f, 0.2f, false, 0.05f, 0.1f },
        { "landing exactly on 1", 0.9f, 0.25f, 0.1f, 0.3f, true, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The phases are advanced in place, so the case values are copied first.
        float p1 = c.phase1, p2 = c.phase2;
        osc::advancePhases (p1, p2, c.inc1, c.inc2, c.sync);
        EXPECT_NEAR (p1, c.expected1, 1e-6f);
        EXPECT_NEAR (p2, c.expected2, 1e-6f);
    }
}

TEST (Oscillator, PhaseModulationOfExactlyZeroLeavesTheReadAlone)
{
    // Zero reads the stored phase itself with the plain width.
    const auto plain = osc::phaseModulatedRead (0.9999999f, 0.01f, 0.0f);
    EXPECT_EQ (plain.phase, 0.9999999f);
    EXPECT_EQ (plain.width, 0.01f);

    // Any nonzero amount goes through frac () and widens the corrections.
    const auto tiny = osc::phaseModulatedRead (0.25f, 0.01f, 1.0e-3f);
    EXPECT_FLOAT_EQ (tiny.phase, 0.251f);
    EXPECT_FLOAT_EQ (tiny.width, 0.01f * 1.004f);

    // 0.1 - 0.3 = -0.2 wraps up to 0.8. The width grows by 1 + 4 x the size of the modulation,
    // whatever its sign: 1 + 4 x 0.3 = 2.2.
    const auto backwards = osc::phaseModulatedRead (0.1f, 0.01f, -0.3f);
    EXPECT_FLOAT_EQ (backwards.phase, 0.8f);
    EXPECT_FLOAT_EQ (backwards.width, 0.01f * 2.2f);

    // The sum 2.25 is more than two cycles along, so taking off a single cycle would not be
    // enough.
    const auto wrapped = osc::phaseModulatedRead (0.75f, 0.01f, 1.5f);
    EXPECT_FLOAT_EQ (wrapped.phase, 0.25f);
}

TEST (Mixer, NoiseAloneIs0_35TimesTheNoiseSample)
{
    // The levels are in the order VCO 1, VCO 2, ring, noise. The oscillator inputs below stay
    // nonzero, so a leak from a closed channel would show.
    const MixerLevels noiseOnly { 0.0f, 0.0f, 0.0f, 1.0f };
    for (float n : { -1.0f, -0.3f, 0.0f, 0.6f, 0.999f })
        EXPECT_FLOAT_EQ (mixer::mix (noiseOnly, 0.8f, -0.4f, n), 0.35f * n);

    // Ring alone is half the product; the channels add.
    EXPECT_FLOAT_EQ (mixer::mix ({ 0.0f, 0.0f, 1.0f, 0.0f }, 0.8f, -0.5f, 0.3f), 0.5f * 0.8f * -0.5f);
    EXPECT_FLOAT_EQ (mixer::mix ({ 1.0f, 0.5f, 0.0f, 0.0f }, 0.8f, -0.5f, 0.3f), 0.5f * (0.8f - 0.25f));
}

// A whole voice at note 69 with the filter wide open: VCO 1's sine must run
// at exactly 440 Hz over a second. The period is read from interpolated
// rising zero crossings.
TEST (Oscillator, SustainedSineAtNote69HasA440HzPeriod)
{
    auto engine = enginetest::makeDryEngine (48000.0);
    auto& p = engine->params;
    p[param::v1wave] = 3.0f;
    p[param::m2] = 0.0f;
    p[param::cutoff] = 20000.0f;
    p[param::fkey] = 0.0f;
    p[param::reso] = 0.0f;
    p[param::fdrive] = 0.0f;
    enginetest::clearCables (*engine);
    engine->noteOn (69, 1.0f);
    enginetest::render (*engine, 4800); // past the attack and the smoothers
    const auto out = enginetest::render (*engine, 48000);

    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < out.left.size(); ++i)
    {
        const float a = out.left[i - 1], b = out.left[i];
        // Strict on one side only, so a sample of exactly zero is counted once and a - b can't be
        // zero in the division below.
        if (a < 0.0f && b >= 0.0f)
        {
            // Linear interpolation between the two samples: a = -0.01 and b = 0.03 put the
            // crossing a quarter of a sample after i - 1.
            const double t = (double) (i - 1) + a / (double) (a - b);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    // About 440 crossings are expected. Stopping here on a silent or badly mistuned voice also
    // protects the division by crossings - 1.
    ASSERT_GT (crossings, 400);
    // N crossings enclose N - 1 periods. Spreading the error of the two end points over some 439
    // periods is what makes a 0.1 cent tolerance, about 0.025 Hz, workable.
    const double period = (last - first) / (crossings - 1);
    const double cents = 1200.0 * std::log2 (period / (48000.0 / 440.0));
    EXPECT_NEAR (cents, 0.0, 0.1);
}

} // namespace
