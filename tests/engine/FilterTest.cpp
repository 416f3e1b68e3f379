/*
 * Checks the filter and the amplifier gain against closed-form answers, first as plain functions,
 * then inside a running engine. The response tests turn a cutoff into a gain with prewarpedGain
 * and pass it to process for one sample at a time; the caller owns the two-element state of both
 * stages, which carries over between calls until it is cleared. The control tests follow the
 * cutoff in log2 Hz, where knob, key follow and cable add as octaves, up to cutoffHz, which
 * returns limited Hz. The engine tests set parameters or cables, render, and then read the output
 * and internal state.
 */
#include "engine/Filter.h"
#include "engine/Vca.h"

#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace
{

using namespace kelvo;

constexpr float kSampleRate = 48000.0f;
constexpr double kTwoPi = 6.283185307179586;

// Steady-state amplitude of the filter's response to a unit sine at
// frequencyHz, measured over the last tenth of a second.
float sineGain (vcf::Mode mode, float cutoffHz, float resonance, float frequencyHz)
{
    // Zeroed state makes each call a fresh run, so no case inherits ringing from the one before.
    float stage1[2] = {}, stage2[2] = {};
    const float g = vcf::prewarpedGain (cutoffHz, kSampleRate);
    const int n = (int) kSampleRate;
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        // The phase is computed from the sample index in double. At 2 kHz it grows to about 12566
        // radians within the second, where a float resolves only about 0.001.
        const float x = (float) std::sin (kTwoPi * frequencyHz * i / kSampleRate);
        const float y = vcf::process (mode, x, g, resonance, stage1, stage2);
        // The first 0.9 s is left out so that the start-up transient has died away. A sampled peak
        // can miss the true one by half a sample: at 1 kHz, with 48 samples per cycle, that costs
        // at most 0.2 %, and at 2 kHz 0.9 %, both within the callers' 1 % tolerance.
        if (i > n - n / 10)
            peak = std::max (peak, std::abs (y));
    }
    return peak;
}

struct ResponseCase
{
    const char* name;
    vcf::Mode mode;
    float resonance;
};

// The prewarped trapezoidal filter matches the analog prototype exactly at
// the cutoff: low-pass and high-pass have gain 1/k there, the band-pass 1/k
// before its (0.5 + 0.5 k) scaling, and LP24 the product of both stages.
TEST (Filter, GainAtTheCutoffFollowsTheDamping)
{
    const ResponseCase cases[] = {
        { "LP12, no resonance", vcf::Mode::lp12, 0.0f },
        { "LP12, half", vcf::Mode::lp12, 0.5f },
        { "LP12, strong", vcf::Mode::lp12, 0.9f },
        { "HP, half", vcf::Mode::highPass, 0.5f },
        { "BP, no resonance", vcf::Mode::bandPass, 0.0f },
        { "BP, strong", vcf::Mode::bandPass, 0.9f },
        { "LP24, no resonance", vcf::Mode::lp24, 0.0f },
        { "LP24, strong", vcf::Mode::lp24, 0.9f },
    };
    const float cutoffHz = 1000.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // At resonance 0.9, k is 0.236 and k2 is 0.92, so LP12 expects 4.24, BP 0.618 / 0.236 =
        // 2.62 and LP24 4.61. At resonance 0 both dampings are 2, giving 0.5, 0.75 and 0.25.
        const float k = 2.0f - 1.96f * c.resonance;
        const float k2 = 2.0f - 1.2f * c.resonance;
        float expected = 1.0f / k;
        if (c.mode == vcf::Mode::bandPass)
            expected = (0.5f + 0.5f * k) / k;
        if (c.mode == vcf::Mode::lp24)
            expected = 1.0f / (k * k2);
        // The tolerance scales with the expected gain, since the cases span 0.25 to about 4.6.
        EXPECT_NEAR (sineGain (c.mode, cutoffHz, c.resonance, cutoffHz), expected, 0.01f * expected);
    }
}

TEST (Filter, FarBelowTheInputHighPassPassesAndLowPassBlocks)
{
    // At the 16 Hz floor a 2 kHz tone is 7 octaves above the cutoff.
    EXPECT_NEAR (sineGain (vcf::Mode::highPass, 16.0f, 0.0f, 2000.0f), 1.0f, 0.01f);
    // The tone is 125 times the cutoff, so one two-pole stage leaves about 1 / 125^2 = 6.4e-5, and
    // two stages about 4e-9.
    EXPECT_LT (sineGain (vcf::Mode::lp12, 16.0f, 0.0f, 2000.0f), 1.0e-4f);
    EXPECT_LT (sineGain (vcf::Mode::lp24, 16.0f, 0.0f, 2000.0f), 1.0e-7f);
}

TEST (Filter, LowPassPassesDcAndHighPassRemovesIt)
{
    const float g = vcf::prewarpedGain (500.0f, kSampleRate);
    for (auto mode : { vcf::Mode::lp24, vcf::Mode::lp12, vcf::Mode::highPass, vcf::Mode::bandPass })
    {
        float stage1[2] = {}, stage2[2] = {};
        float y = 0.0f;
        // One second of a constant 0.3 is ample for a 500 Hz filter to settle, so the last output
        // alone is the DC response.
        for (int i = 0; i < 48000; ++i)
            y = vcf::process (mode, 0.3f, g, 0.3f, stage1, stage2);
        // Band-pass belongs with high-pass here: both must settle to zero at DC.
        const bool lowPass = mode == vcf::Mode::lp24 || mode == vcf::Mode::lp12;
        EXPECT_NEAR (y, lowPass ? 0.3f : 0.0f, 1e-5f) << (int) mode;
    }
}

TEST (Filter, SecondStageOnlyRunsInLp24)
{
    // The second stage starts from values that processing would disturb, so the exact comparisons
    // below show that the three single-stage modes neither write nor clear it. The LP24 call then
    // shows that the same state does move once that stage runs.
    float stage1[2] = {}, stage2[2] = { 0.25f, -0.5f };
    const float g = vcf::prewarpedGain (800.0f, kSampleRate);
    for (auto mode : { vcf::Mode::lp12, vcf::Mode::bandPass, vcf::Mode::highPass })
        vcf::process (mode, 0.7f, g, 0.5f, stage1, stage2);
    EXPECT_EQ (stage2[0], 0.25f);
    EXPECT_EQ (stage2[1], -0.5f);
    vcf::process (vcf::Mode::lp24, 0.7f, g, 0.5f, stage1, stage2);
    EXPECT_NE (stage2[1], -0.5f);
}

TEST (Filter, ModeChoicesOutsideTheListActAsHighPass)
{
    EXPECT_EQ (vcf::modeFromChoice (0.0f), vcf::Mode::lp24);
    EXPECT_EQ (vcf::modeFromChoice (1.0f), vcf::Mode::lp12);
    // A fractional choice is truncated, not rounded: 2.5 still means entry 2.
    EXPECT_EQ (vcf::modeFromChoice (2.5f), vcf::Mode::bandPass);
    EXPECT_EQ (vcf::modeFromChoice (3.0f), vcf::Mode::highPass);
    EXPECT_EQ (vcf::modeFromChoice (9.0f), vcf::Mode::highPass);
}

struct CutoffCase
{
    const char* name;
    // Log2 of a frequency in Hz, so adding 1 doubles the cutoff.
    float logCutoff;
    float sampleRate;
    float expectedHz;
};

TEST (Filter, CutoffIsHeldBetween16HzAnd0_45Fs)
{
    // The upper limit follows the rate: 0.45 x 48000 = 21600 and 0.45 x 44100 = 19845, while at
    // 192 kHz it is 86400 and 40 kHz fits below it. An input of 1000 asks for 2^1000, beyond float
    // range, and must still come out at the limit.
    const CutoffCase cases[] = {
        { "in range", std::log2 (1000.0f), 48000.0f, 1000.0f },
        { "20 Hz knob passes", std::log2 (20.0f), 48000.0f, 20.0f },
        { "pushed far below", std::log2 (20.0f) - 40.0f, 48000.0f, 16.0f },
        { "just below the floor", std::log2 (15.9f), 48000.0f, 16.0f },
        { "far above Nyquist", 40.0f, 48000.0f, 21600.0f },
        { "at 44.1 kHz", 20.0f, 44100.0f, 19845.0f },
        { "at 192 kHz a 40 kHz cutoff passes", std::log2 (40000.0f), 192000.0f, 40000.0f },
        { "overflowing exponent", 1000.0f, 48000.0f, 21600.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const float hz = vcf::cutoffHz (c.logCutoff, c.sampleRate);
        EXPECT_NEAR (hz, c.expectedHz, c.expectedHz * 1e-5f);
        // The tangent behind the gain has a pole at half the sample rate. Stopping at 0.45 fs
        // keeps it finite, at about tan (0.45 pi) = 6.3.
        EXPECT_TRUE (std::isfinite (vcf::prewarpedGain (hz, c.sampleRate)));
    }
}

// The voices' one-division form of both stages' coefficients against the
// textbook formula in double precision: 1 / (1 + g (g + k)), g a1, g a2 with
// g = tan (pi fc / fs), from 16 Hz to 0.45 fs at every resonance.
TEST (Filter, CoefficientsForCutoffMatchTheDirectFormula)
{
    const auto expected = [] (double g, double k)
    {
        const double a1 = 1.0 / (1.0 + g * (g + k));
        return std::array<double, 3> { a1, g * a1, g * g * a1 };
    };
    const auto check = [&expected] (float hz, float rate, float resonance)
    {
        SCOPED_TRACE (testing::Message() << hz << " Hz at " << rate << ", resonance " << resonance);
        // The reciprocal of the rate is a separate argument and must belong to the same rate.
        const vcf::Coefficients c = vcf::coefficientsForCutoff (hz, rate, 1.0f / rate, resonance);
        const double g = std::tan (3.141592653589793 * hz / rate);
        const auto first = expected (g, 2.0 - 1.96 * resonance);
        const auto second = expected (g, 2.0 - 1.2 * resonance);
        const float got[2][3] = { { c.first.a1, c.first.a2, c.first.a3 }, { c.second.a1, c.second.a2, c.second.a3 } };
        // The bounds are relative because the coefficients shrink with g: at 16 Hz and 48 kHz g is
        // about 0.001, so a3 is near 1e-6 and an absolute bound would hide large errors.
        for (size_t i = 0; i < 3; ++i)
        {
            // The fast tangent is within 2e-6; a3 carries it twice.
            EXPECT_NEAR (got[0][i], first[i], 5e-6 * first[i]) << "first stage a" << i + 1;
            EXPECT_NEAR (got[1][i], second[i], 5e-6 * second[i]) << "second stage a" << i + 1;
        }
        EXPECT_FLOAT_EQ (c.k, vcf::firstStageDamping (resonance));
    };
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f, 192000.0f })
        for (const float resonance : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
        {
            // Steps of 10 % give 76 cutoffs at 48 kHz. They don't land on the upper limit, where
            // the tangent is steepest, so it gets its own check after the loop.
            for (float hz = 16.0f; hz < 0.45f * rate; hz *= 1.1f)
                check (hz, rate, resonance);
            check (0.45f * rate, rate, resonance);
        }
}

struct KeyFollowCase
{
    const char* name;
    float keyFollow;
    float pitch;
    float cutoffMod;
    float octaves; // above the knob
};

TEST (Filter, KeyFollowAndCableMoveTheCutoffInOctaves)
{
    // The shift is keyFollow x (pitch - 60) / 12 plus 5 octaves per unit of cable. In the last
    // case 0.5 x 12 / 12 = 0.5 and 5 x -0.2 = -1, which sum to -0.5.
    const KeyFollowCase cases[] = {
        { "half follow, two octaves up", 0.5f, 84.0f, 0.0f, 1.0f },
        { "full follow, an octave down", 1.0f, 48.0f, 0.0f, -1.0f },
        { "no follow", 0.0f, 100.0f, 0.0f, 0.0f },
        { "centred on note 60", 1.0f, 60.0f, 0.0f, 0.0f },
        { "cable at 0.25: 1.25 octaves", 0.0f, 60.0f, 0.25f, 1.25f },
        { "both add", 0.5f, 72.0f, -0.2f, -0.5f },
    };
    const float knob = std::log2 (1200.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (vcf::logCutoff (knob, c.keyFollow, c.pitch, c.cutoffMod) - knob, c.octaves, 1e-5f);
    }
}

TEST (Filter, DriveGainAndCeiling)
{
    // Drive 0: small-signal gain 2, ceiling 2 from an input of 3.
    EXPECT_NEAR (vcf::drive (0.001f, 0.0f), 0.002f, 1e-6f);
    EXPECT_FLOAT_EQ (vcf::drive (3.0f, 0.0f), 2.0f);
    EXPECT_FLOAT_EQ (vcf::drive (-10.0f, 0.0f), -2.0f);
    // Drive 1: small-signal gain 2 x 6 / 2.5 = 4.8, ceiling 0.8 from 0.5.
    EXPECT_NEAR (vcf::drive (0.0001f, 1.0f), 0.00048f, 1e-7f);
    // Full drive reaches its ceiling at a sixth of the input that drive 0 needs, and that ceiling
    // is 2 / 2.5 = 0.8.
    EXPECT_FLOAT_EQ (vcf::drive (0.5f, 1.0f), 0.8f);
    EXPECT_FLOAT_EQ (vcf::drive (2.0f, 1.0f), 0.8f);
}

struct VcaCase
{
    const char* name;
    bool drone;
    float env1;
    float vcaMod;
    float expected; // at level 0.8
};

TEST (Filter, VcaOpening)
{
    // The cable scales the opening by 1 + vcaMod, held between 0 and 2, and DRONE puts 1 in place
    // of ENV 1. With ENV 1 at 1 and the cable at 1.5, 2.5 is held at 2, and 2 x 0.8 = 1.6.
    const VcaCase cases[] = {
        { "ENV 1 alone", false, 0.6f, 0.0f, 0.48f },
        { "ENV 1 closed by -1", false, 0.6f, -1.0f, 0.0f },
        { "ENV 1 doubled by +1", false, 0.6f, 1.0f, 0.96f },
        { "ENV 1 held at 2", false, 1.0f, 1.5f, 1.6f },
        { "below -1 stays closed", false, 1.0f, -3.0f, 0.0f },
        { "DRONE ignores ENV 1", true, 0.0f, 0.0f, 0.8f },
        { "DRONE closed by -1", true, 0.3f, -1.0f, 0.0f },
        { "DRONE doubled by +1", true, 0.3f, 1.0f, 1.6f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (vca::gain (c.drone, c.env1, c.vcaMod, 0.8f), c.expected, 1e-6f);
    }
}

// A source at +1 into VCA at amount -1 in ENV 1 mode: silence, while the
// envelope runs on. The voice's first sample predates the cable sum.
TEST (Filter, VcaClosedByACableWhileTheEnvelopeRuns)
{
    auto engine = enginetest::makeDryEngine();
    enginetest::setCable (*engine, 1, source::velocity, dest::vca, -1.0f);
    engine->noteOn (60, 1.0f);
    const auto out = enginetest::render (*engine, 4800);
    EXPECT_NE (out.left[0], 0.0f);
    for (size_t i = 1; i < out.left.size(); ++i)
        ASSERT_EQ (out.left[i], 0.0f) << i;
    // Silence alone could also mean that the note had ended, so the envelope level and the active
    // flag are checked too.
    EXPECT_GT (engine->voices[0].env1.level, 0.5);
    EXPECT_TRUE (engine->voices[0].active);
}

TEST (Filter, CutoffSmootherSnapsAfterPrepareThenGlidesWithA4msTimeConstant)
{
    auto engine = enginetest::makeDryEngine();
    // A single sample is too short for a glide to arrive, so equality here shows that the smoother
    // jumped to its first target.
    enginetest::render (*engine, 1);
    EXPECT_FLOAT_EQ (engine->smoothedLogCutoff, std::log2 (1200.0f));

    engine->params[param::cutoff] = 2400.0f;
    enginetest::render (*engine, 192); // 4 ms
    // From 1200 to 2400 Hz is exactly one octave, so after one time constant the smoother is still
    // e^-1 = 0.37 octaves short of its target.
    EXPECT_NEAR (engine->smoothedLogCutoff, std::log2 (2400.0f) - std::exp (-1.0f), 2e-3f);

    engine->params[param::cutoff] = 5.0f; // below the 20 Hz floor
    // 200 ms is 50 time constants, so what is left of the glide is far below the tolerance.
    enginetest::render (*engine, 9600);
    EXPECT_NEAR (engine->smoothedLogCutoff, std::log2 (20.0f), 1e-4f);
}

} // namespace
