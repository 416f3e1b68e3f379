#include "../SameBits.h"
#include "TestNoise.h"
#include "effects/Reverb.h"
#include "effects/ReverbLines.h"
#include "engine/EffectSettings.h"
#include "params/ParamTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using ashgrove::reverb::Engine;
using ashgrove::reverb::Params;

namespace
{
// Full wet on top of full dry, read points held still.
Params stillNetwork (float predelayMs = 20.0f, float width = 1.0f)
{
    Params p;
    p.predelayMs = predelayMs;
    p.width = width;
    p.modDepth = 0.0f;
    p.mix = 0.5f;
    p.enabled = true;
    return p;
}

using kelvo::test::noise;

// Whether two signals hold the same bits (NaN included).
using kelvo::test::sameBits;

int firstNonZero (const std::vector<float>& v, int from)
{
    for (int i = from; i < (int)v.size(); ++i)
        if (v[(size_t)i] != 0.0f)
            return i;
    return -1;
}
} // namespace

TEST (Reverb, bufferLengthsFollowTheSampleRate)
{
    struct Case
    {
        float sampleRate;
        int diffusersL[4]; // 3.1, 4.7, 7.9, 11.3 ms
        int diffusersR[4]; // the same, 7 % longer
        int line;          // 130 ms + 4
        int predelay;      // 270 ms + 4
    };
    const Case cases[] = {
        { 48000.0f, { 148, 225, 379, 542 }, { 159, 241, 405, 580 }, 6244, 12964 },
        { 44100.0f, { 136, 207, 348, 498 }, { 146, 221, 372, 533 }, 5737, 11911 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        Engine reverb;
        reverb.prepare (c.sampleRate, 512);
        for (int s = 0; s < 4; ++s)
        {
            EXPECT_EQ (reverb.diffusersL[s].length(), c.diffusersL[s]) << "stage " << s;
            EXPECT_EQ (reverb.diffusersR[s].length(), c.diffusersR[s]) << "stage " << s;
        }
        for (const auto& line : reverb.lines)
            EXPECT_EQ (line.length(), c.line);
        EXPECT_EQ (reverb.predelayL.length(), c.predelay);
        EXPECT_EQ (reverb.predelayR.length(), c.predelay);
    }
}

TEST (Reverb, lineGainsFallBy60DbInTheDecayTime)
{
    const float gainsAt3s[] = { 0.9348f, 0.9181f, 0.9080f, 0.8845f, 0.8676f, 0.8474f, 0.8258f, 0.7993f };
    for (int k = 0; k < Engine::kNumLines; ++k)
    {
        const float t = Engine::kLineSeconds[k];
        EXPECT_NEAR (Engine::lineFeedbackGain (t, 3.0f), gainsAt3s[k], 1e-4f) << "line " << k;
        EXPECT_EQ (Engine::lineFeedbackGain (t, 0.01f), Engine::lineFeedbackGain (t, 0.2f)) << "line " << k;
        EXPECT_EQ (Engine::lineFeedbackGain (t, 100.0f), Engine::lineFeedbackGain (t, 20.0f)) << "line " << k;
    }
}

TEST (Reverb, softLimitPassesBelow1point5AndStaysBelow2)
{
    struct Case
    {
        const char* name;
        float in, out;
    };
    const Case cases[] = {
        { "small", 0.5f, 0.5f },
        { "at the knee", 1.5f, 1.5f },
        { "negative knee", -1.5f, -1.5f },
        { "3: 1.5 + 0.5 tanh 3", 3.0f, 1.99753f },
        { "-3", -3.0f, -1.99753f },
        { "huge", 1e6f, 2.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (Engine::softLimit (c.in), c.out, 1e-5f) << c.name;

    // Unit slope on both sides of the knee: no kink in the line input.
    EXPECT_NEAR (Engine::softLimit (1.501f) - Engine::softLimit (1.499f), 0.002f, 1e-5f);
}

// A left-only impulse, width 1, read points still. The pre-delay holds it
// for exactly its time; the allpasses pass part of it at once, and the left
// side feeds lines 0, 2, 4, 6 with the signs the left tap reads them with,
// so the first wet sample is on the left, when the newest interpolator tap
// of line 0 reaches it: line 0's time rounded up (1406.4 samples at
// 48 kHz, 1292.1 at 44.1 kHz). The right stays exactly silent until the
// Hadamard mix has carried that first read into line 1 and line 1's time
// (1780.8, 1636.1) has passed.
TEST (Reverb, firstWetSampleIsOnTheLeftAfterPredelayAndLineZero)
{
    struct Case
    {
        const char* name;
        float sampleRate;
        float predelayMs;
        int predelaySamples;
        int lineZero; // ceil (0.0293 s * rate)
        int lineOne;  // ceil (0.0371 s * rate)
    };
    const Case cases[] = {
        { "20 ms", 48000.0f, 20.0f, 960, 1407, 1781 },
        { "none", 48000.0f, 0.0f, 0, 1407, 1781 },
        { "negative: none", 48000.0f, -5.0f, 0, 1407, 1781 },
        { "250 ms", 48000.0f, 250.0f, 12000, 1407, 1781 },
        { "above 250 ms", 48000.0f, 400.0f, 12000, 1407, 1781 },
        { "20 ms at 44.1 kHz", 44100.0f, 20.0f, 882, 1293, 1637 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int firstLeft = c.predelaySamples + c.lineZero;
        const int firstRight = firstLeft + c.lineOne;
        const int n = firstRight + 8;

        Engine reverb;
        reverb.prepare (c.sampleRate, 256);
        std::vector<float> left ((size_t)n), right ((size_t)n);
        left[0] = 1.0f;
        for (int offset = 0; offset < n; offset += 256)
            reverb.run (left.data() + offset, right.data() + offset, std::min (256, n - offset),
                        stillNetwork (c.predelayMs));

        EXPECT_EQ (left[0], 1.0f);
        EXPECT_EQ (firstNonZero (left, 1), firstLeft);
        EXPECT_EQ (firstNonZero (right, 0), firstRight);
    }
}

// The same impulse at 48 kHz, 20 ms: the first left sample is the newest
// Catmull-Rom tap of line 0 (weight f^2 (f - 1) / 2 at f = 0.6, the
// fraction of 1406.4 + 2) times the input path: two low-cut stages at their
// first sample, four allpasses passing 0.55 each at once, injection 0.5 and
// tap 0.42. The first right sample is that read damped, scaled by line 0's
// gain, mixed into line 1 by Hadamard row 1 over sqrt 8, and read back at
// f = 0.2 (the fraction of 1780.8 + 2).
TEST (Reverb, firstWetSamplesCarryTheInjectionTapAndMixingGains)
{
    const int firstLeft = 960 + 1407, firstRight = firstLeft + 1781;
    Engine reverb;
    reverb.prepare (48000.0f, 8192);
    std::vector<float> left ((size_t)firstRight + 1), right ((size_t)firstRight + 1);
    left[0] = 1.0f;
    reverb.run (left.data(), right.data(), firstRight + 1, stillNetwork());

    const auto newestTapWeight = [] (double f)
    { return 0.5 * f * f * (f - 1.0); };
    const auto coefficient = [] (double hz)
    { return 1.0 - std::exp (-2.0 * M_PI * hz / 48000.0); };
    const double lowCut = std::pow (1.0 - coefficient (120.0), 2.0);
    const double lineZero = newestTapWeight (0.6) * 0.5 * std::pow (0.55, 4.0) * lowCut;
    EXPECT_NEAR (left[(size_t)firstLeft], 0.42 * lineZero, 1e-3 * std::fabs (0.42 * lineZero));

    const double gainZero = std::pow (10.0, -3.0 * 0.0293 / 3.0);
    const double damping = coefficient (1500.0 * std::sqrt (10.0));
    const double lineOne = newestTapWeight (0.2) * gainZero * damping * lineZero / std::sqrt (8.0);
    EXPECT_NEAR (right[(size_t)firstRight], 0.42 * lineOne, 2e-3 * std::fabs (0.42 * lineOne));
}

// Between the first left and first right arrivals the wet signal is
// (wL, 0), so mid/side gives left (1 + w) / 2 and right (1 - w) / 2 of it:
// the right carries (1 - w) / (1 + w) of the left; at the instrument's 1.2
// that is -0.1 / 1.1.
TEST (Reverb, widthScalesTheSideOfTheWetImage)
{
    struct Case
    {
        const char* name;
        float width;
        float rightOverLeft;
    };
    const Case cases[] = {
        { "1: no side leak", 1.0f, 0.0f },
        { "1.2", 1.2f, -0.1f / 1.1f },
        { "0: mono wet", 0.0f, 1.0f },
        { "negative counts as 0", -1.0f, 1.0f },
        { "above 1.5 counts as 1.5", 4.0f, -0.5f / 2.5f },
    };
    const int firstLeft = 960 + 1407, firstRight = firstLeft + 1781;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Engine reverb;
        reverb.prepare (48000.0f, 4096);
        std::vector<float> left ((size_t)firstRight), right ((size_t)firstRight);
        left[0] = 1.0f;
        reverb.run (left.data(), right.data(), firstRight, stillNetwork (20.0f, c.width));

        double leftEnergy = 0.0;
        for (int i = firstLeft; i < firstRight; ++i)
        {
            const float l = left[(size_t)i];
            ASSERT_NEAR (right[(size_t)i], c.rightOverLeft * l, 1e-6f + 1e-5f * std::fabs (l)) << "sample " << i;
            leftEnergy += (double)l * l;
        }
        EXPECT_GT (leftEnergy, 1e-6);
    }
}

// rmix sets the wet gain (mix = rmix / 2 keeps the dry at unity) and feeds
// the network only above 0.001, compared in single precision. Off from the
// first call after prepare(), the smoothers start at their targets: nothing
// enters the network and the output is the input, bit for bit.
TEST (Reverb, levelKnobSwitchesTheInputStrictlyAbove0point001)
{
    struct Case
    {
        const char* name;
        float rmix;
        bool enabled;
    };
    const Case cases[] = {
        { "zero", 0.0f, false },
        { "threshold", 0.001f, false },
        { "just above", 0.0011f, true },
        { "default level", 0.15f, true },
    };
    const int n = 4096; // past the 20 ms pre-delay and the first line
    const std::vector<float> inL = noise (n, 1), inR = noise (n, 2);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        float params[kelvo::kNumParams] = {};
        params[kelvo::param::rmix] = c.rmix;
        const Params p = kelvo::reverbSettings (params);
        EXPECT_EQ (p.enabled, c.enabled);
        EXPECT_EQ (p.mix, c.rmix * 0.5f);

        Engine reverb;
        reverb.prepare (48000.0f, 512);
        std::vector<float> left = inL, right = inR;
        for (int offset = 0; offset < n; offset += 512)
            reverb.run (left.data() + offset, right.data() + offset, 512, p);

        if (c.enabled)
        {
            EXPECT_NE (left, inL);
            EXPECT_NE (right, inR);
        }
        else
        {
            EXPECT_EQ (left, inL);
            EXPECT_EQ (right, inR);
        }
    }
}

TEST (Reverb, monoCallFeedsBothSidesFromTheLeftInput)
{
    const int n = 6000;
    const std::vector<float> input = noise (n, 3);
    Params p = stillNetwork();
    p.modDepth = 0.3f;

    Engine stereo, mono;
    stereo.prepare (48000.0f, 512);
    mono.prepare (48000.0f, 512);
    std::vector<float> stereoLeft = input, stereoRight = input, monoLeft = input;
    for (int offset = 0; offset < n; offset += 500)
    {
        stereo.run (stereoLeft.data() + offset, stereoRight.data() + offset, 500, p);
        mono.run (monoLeft.data() + offset, nullptr, 500, p);
    }
    EXPECT_EQ (monoLeft, stereoLeft);
}

// The cases that must hold bit for bit run one sample at a time, with four
// samples per vector and with eight (each skipped where the program or the
// processor lacks it).
class ReverbAtEachWidth : public ::testing::TestWithParam<kelvo::simd::Width>
{
protected:
    void SetUp() override
    {
        if (! kelvo::simd::runsHere (GetParam()))
            GTEST_SKIP() << "this width does not run here";
    }
};

INSTANTIATE_TEST_SUITE_P (Widths, ReverbAtEachWidth,
                          ::testing::Values (kelvo::simd::Width::oneByOne, kelvo::simd::Width::fourLanes, kelvo::simd::Width::eightLanes),
                          [] (const auto& info)
                          {
                              switch (info.param)
                              {
                                  case kelvo::simd::Width::oneByOne: return "OneSample";
                                  case kelvo::simd::Width::fourLanes: return "FourLanes";
                                  case kelvo::simd::Width::eightLanes: return "EightLanes";
                              }
                              return "Unknown";
                          });

// The same signal and settings changes, run as one long call (split inside
// at the capacity), as the engine's capacity-sized chunks, and through an
// engine whose capacity holds the whole block: all three agree exactly.
TEST_P (ReverbAtEachWidth, blockLongerThanCapacityMatchesChunkedCalls)
{
    const int n = 1000;
    const std::vector<float> inL = noise (3 * n, 4), inR = noise (3 * n, 5);
    Params settings[3] = { stillNetwork(), stillNetwork(), stillNetwork() };
    for (auto& s : settings)
        s.modDepth = 0.3f;
    settings[1].mix = 0.1f;
    settings[1].predelayMs = 5.0f;
    settings[2].enabled = false;

    Engine oneCall, chunked, roomy;
    oneCall.prepare (48000.0f, 64);
    chunked.prepare (48000.0f, 64);
    roomy.prepare (48000.0f, 4096);
    for (Engine* reverb : { &oneCall, &chunked, &roomy })
        reverb->width = GetParam();
    std::vector<float> aL = inL, aR = inR, bL = inL, bR = inR, cL = inL, cR = inR;

    for (int block = 0; block < 3; ++block)
    {
        const int start = block * n;
        oneCall.run (aL.data() + start, aR.data() + start, n, settings[block]);
        roomy.run (cL.data() + start, cR.data() + start, n, settings[block]);
        for (int offset = 0; offset < n; offset += chunked.blockCapacity)
            chunked.run (bL.data() + start + offset, bR.data() + start + offset,
                         std::min (chunked.blockCapacity, n - offset), settings[block]);
    }
    EXPECT_EQ (aL, bL);
    EXPECT_EQ (aR, bR);
    EXPECT_EQ (cL, bL);
    EXPECT_EQ (cR, bR);
}

// Loud input and the longest decay: the soft limit keeps every line input
// below 2, so the network cannot run away.
TEST (Reverb, networkStaysBoundedWithHotInput)
{
    Params p = stillNetwork();
    p.decay = 1000.0f;
    p.modDepth = 0.3f;
    p.gainDb = 40.0f;
    const int n = 96000;
    std::vector<float> left = noise (n, 6), right = noise (n, 7);
    for (auto& x : left)
        x *= 50.0f;
    for (auto& x : right)
        x *= 50.0f;

    Engine reverb;
    reverb.prepare (48000.0f, 512);
    for (int offset = 0; offset < n; offset += 512)
        reverb.run (left.data() + offset, right.data() + offset, std::min (512, n - offset), p);

    for (const auto& line : reverb.lines)
        for (float x : line.data)
            ASSERT_LE (std::fabs (x), 2.0f);
    for (float x : left)
        ASSERT_TRUE (std::isfinite (x));
}

TEST (Reverb, runBeforePrepareLeavesTheSignalAlone)
{
    Engine reverb;
    std::vector<float> left{ 0.5f, -0.25f }, right{ 1.0f, 0.0f };
    reverb.run (left.data(), right.data(), 2, stillNetwork());
    EXPECT_EQ (left, (std::vector<float>{ 0.5f, -0.25f }));
    EXPECT_EQ (right, (std::vector<float>{ 1.0f, 0.0f }));
}

// The line modulators' sines, evaluated every few samples and interpolated
// in between, against sin (2 pi phase) in double precision at each sample,
// with the phases advanced as the network advances them. The bound is the
// interpolation's (2 pi f h)^2 / 8 (8.3e-7 for the fastest modulator over
// 16 samples at 44.1 kHz) plus the fast sine's 2.5e-7 and float rounding.
TEST (Reverb, modulationRampFollowsTheModulatorSines)
{
    struct Case
    {
        const char* name;
        float sampleRate;
    };
    const Case cases[] = { { "44.1 kHz", 44100.0f }, { "48 kHz", 48000.0f }, { "96 kHz", 96000.0f } };
    constexpr double maxError = 1.5e-6;
    constexpr double twoPi = 6.283185307179586;
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        Engine reference;
        float phase[Engine::kNumLines], increment[Engine::kNumLines];
        for (int k = 0; k < Engine::kNumLines; ++k)
        {
            phase[k] = reference.modPhase[k];
            increment[k] = Engine::kModHz[k] / c.sampleRate;
        }
        ashgrove::reverb::ModulationRamp ramp;
        double worst = 0.0;
        for (int i = 0; i < (int) (10.0f * c.sampleRate); ++i)
        {
            for (int k = 0; k < Engine::kNumLines; ++k)
            {
                phase[k] += increment[k];
                if (phase[k] >= 1.0f)
                    phase[k] -= 1.0f;
            }
            // A restart in mid-stride, as after a silent stretch.
            if (i == 1000)
                ramp.step = 0;
            float out[Engine::kNumLines];
            ramp.next (phase, increment, out);
            for (int k = 0; k < Engine::kNumLines; ++k)
                worst = std::max (worst, std::fabs ((double) out[k] - std::sin (twoPi * (double) phase[k])));
        }
        EXPECT_LE (worst, maxError);
    }
}

// The reverb reads the pre-delay and the lines for a whole stretch of
// samples before writing it where every read lies further back than the
// stretch is long, and in shorter stretches (down to one sample) where a
// read can come closer: a short pre-delay, or a swing that reaches most of
// the way down the shortest line (line 0's modulator starts near its
// trough there). Either way blocks must give what one-sample calls give,
// across the input switching off and on and in mono calls.
TEST_P (ReverbAtEachWidth, blocksOfAnySizeMatchOneSampleCalls)
{
    struct Case
    {
        const char* name;
        float sampleRate;
        float predelayMs;
        float modDepth;
        float lineZeroPhase; // cycles; a quarter before the trough
        bool mono;
    };
    const Case cases[] = {
        { "the instrument's settings", 48000.0f, 20.0f, 0.3f, 0.0f, false },
        { "1 ms pre-delay", 48000.0f, 1.0f, 0.3f, 0.0f, false },
        { "no pre-delay", 48000.0f, 0.0f, 0.3f, 0.0f, false },
        { "line 0 swinging to 26 samples", 48000.0f, 20.0f, 32.0f, 0.73f, false },
        { "line 0 swinging below 1 sample", 48000.0f, 20.0f, 40.0f, 0.73f, false },
        { "mono at 44.1 kHz", 44100.0f, 5.0f, 0.3f, 0.0f, true },
    };
    const int sizes[] = { 1, 3, 64, 65, 200, 511, 64, 17 };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int n = (int) (0.3f * c.sampleRate);
        const std::vector<float> inL = noise (n, 31), inR = noise (n, 32);
        const auto settingsAtSample = [&c, n] (int i)
        {
            Params p = stillNetwork (c.predelayMs, 1.2f);
            p.modDepth = c.modDepth;
            p.mix = 0.3f;
            p.enabled = i < n / 2 || i > 2 * n / 3;
            return p;
        };

        Engine blocks, samples;
        for (Engine* reverb : { &blocks, &samples })
        {
            reverb->prepare (c.sampleRate, 512);
            reverb->modPhase[0] = c.lineZeroPhase;
            reverb->width = GetParam();
        }
        std::vector<float> aL = inL, aR = inR, bL = inL, bR = inR;
        for (int offset = 0, k = 0; offset < n; ++k)
        {
            const int size = std::min (sizes[k % 8], n - offset);
            blocks.run (aL.data() + offset, c.mono ? nullptr : aR.data() + offset, size, settingsAtSample (offset));
            for (int i = offset; i < offset + size; ++i)
                samples.run (bL.data() + i, c.mono ? nullptr : bR.data() + i, 1, settingsAtSample (offset));
            offset += size;
        }
        EXPECT_EQ (aL, bL);
        EXPECT_EQ (aR, bR);
        for (int k = 0; k < Engine::kNumLines; ++k)
        {
            EXPECT_EQ (blocks.dampState[k], samples.dampState[k]);
            EXPECT_EQ (blocks.modPhase[k], samples.modPhase[k]);
        }
    }
}

// Blocks of a whole vector or a whole piece write the lines straight from
// the mixing, and keep the copies of the lines' first samples past their
// end themselves; blocks of whole vectors in step with the lines' length
// (6244 samples at 48 kHz, a multiple of four) start a piece exactly at the
// lines' first sample after every wrap. Every line sample, the copies
// included, must match what one-sample calls (which write through push)
// leave behind, and so must the output.
TEST_P (ReverbAtEachWidth, wholeVectorBlocksKeepTheLinesAsOneSampleCalls)
{
    const int n = (int) (0.3f * 48000.0f); // past two wraps of the lines
    const std::vector<float> inL = noise (n, 41), inR = noise (n, 42);
    Params p = stillNetwork();
    p.modDepth = 0.3f;

    for (const int size : { 4, 8, 64 })
    {
        SCOPED_TRACE (size);
        Engine blocks, samples;
        for (Engine* reverb : { &blocks, &samples })
        {
            reverb->prepare (48000.0f, 512);
            reverb->width = GetParam();
        }
        std::vector<float> aL = inL, aR = inR, bL = inL, bR = inR;
        for (int offset = 0; offset < n; offset += size)
        {
            const int count = std::min (size, n - offset);
            blocks.run (aL.data() + offset, aR.data() + offset, count, p);
            for (int i = offset; i < offset + count; ++i)
                samples.run (bL.data() + i, bR.data() + i, 1, p);
        }
        EXPECT_TRUE (sameBits (aL, bL));
        EXPECT_TRUE (sameBits (aR, bR));
        for (int k = 0; k < Engine::kNumLines; ++k)
            EXPECT_TRUE (sameBits (blocks.lines[k].data, samples.lines[k].data));
    }
}
