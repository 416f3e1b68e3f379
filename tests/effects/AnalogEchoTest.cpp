#include "../SameBits.h"
#include "effects/AnalogEcho.h"
#include "effects/AnalogEchoLanes.h"
#include "dsp/FastMath.h"
#include "dsp/SimdWidth.h"
#include "engine/EffectSettings.h"
#include "params/ParamTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

using ashgrove::echo::Engine;
using ashgrove::echo::Params;
using kelvo::simd::Width;

namespace
{
Params settingsAt (float timeMs, float mix = 0.5f)
{
    Params p;
    p.timeMs = timeMs;
    p.feedback = 0.45f;
    p.mix = mix;
    p.spread = 1.2f;
    p.on = true;
    return p;
}

// Runs in host-sized blocks so the glides and line indices cross block edges.
void runBlocks (Engine& echo, float* left, float* right, int numSamples, const Params& p, int block = 480)
{
    for (int offset = 0; offset < numSamples; offset += block)
        echo.run (left + offset, right != nullptr ? right + offset : nullptr,
                  std::min (block, numSamples - offset), p);
}

struct Stereo
{
    explicit Stereo (int n)
        : left ((size_t)n)
        , right ((size_t)n)
    {
    }
    std::vector<float> left, right;
};

Stereo impulseResponse (float sampleRate, const Params& p, int numSamples)
{
    Engine echo;
    echo.prepare (sampleRate);
    echo.modulationScale = 0.0f;
    Stereo s (numSamples);
    s.left[0] = s.right[0] = 1.0f;
    runBlocks (echo, s.left.data(), s.right.data(), numSamples, p);
    return s;
}

using kelvo::test::sameBits;

double onePoleCoefficient (double hz, double sampleRate)
{
    return 1.0 - std::exp (-2.0 * M_PI * hz / sampleRate);
}
} // namespace

// A unit impulse on both inputs at a 375 ms (dotted eighth at 120 BPM)
// delay, full level, modulation held still. Each line returns a clean copy
// two samples after its read time (the interpolator's guard); the right
// line runs 1.2 * (1.2 % + 3 ms) later. Mid/side with spread 1.2 turns a
// one-sided repeat into 1.1 on its side and -0.1 on the other. The second
// left repeat has been through the loop once: its first sample is the
// low-pass and high-pass's first response, times 0.45, saturated.
TEST (AnalogEcho, impulseComesBackFromEachLineThenThroughTheLoop)
{
    struct Case
    {
        const char* name;
        float sampleRate;
        int leftRepeat;       // 375 ms in samples + 2
        int rightOffset;      // 1.2 * (0.012 * 375 ms + 3 ms) in samples
        double loopLowpassHz; // 2141.5566 Hz, or 0.45 * sampleRate when that is lower
    };
    const Case cases[] = {
        { "48 kHz", 48000.0f, 18002, 432, 2141.5566 },
        { "4 kHz: low-pass at 0.45 fs", 4000.0f, 1502, 36, 1800.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int secondRepeat = 2 * c.leftRepeat;
        const Stereo s = impulseResponse (c.sampleRate, settingsAt (375.0f), secondRepeat + 1);
        const int rightRepeat = c.leftRepeat + c.rightOffset;

        EXPECT_EQ (s.left[0], 1.0f);
        EXPECT_EQ (s.right[0], 1.0f);
        for (int i = 1; i <= rightRepeat + 1; ++i)
        {
            float expectedLeft = 0.0f, expectedRight = 0.0f;
            if (i == c.leftRepeat)
                expectedLeft = 1.1f, expectedRight = -0.1f;
            if (i == rightRepeat)
                expectedLeft = -0.1f, expectedRight = 1.1f;
            ASSERT_NEAR (s.left[(size_t)i], expectedLeft, 1e-3) << "sample " << i;
            ASSERT_NEAR (s.right[(size_t)i], expectedRight, 1e-3) << "sample " << i;
        }

        const double kL = onePoleCoefficient (c.loopLowpassHz, c.sampleRate);
        const double kH = onePoleCoefficient (90.0, c.sampleRate);
        const double q = std::tanh (1.15 * 0.45 * kL * (1.0 - kH)) / 1.15;
        EXPECT_NEAR (s.left[(size_t)secondRepeat], 1.1 * q, 1e-4);
        EXPECT_NEAR (s.right[(size_t)secondRepeat], -0.1 * q, 1e-4);
    }
}

// With wow and flutter running, each repeat is centred on its read time:
// a Catmull-Rom read reproduces straight lines, so the centroid of the
// interpolated impulse is the fractional delay. The left line's time moves
// by m (0.24 ms wow at 0.55 Hz from phase 0, 0.024 ms flutter at 6.3 Hz
// from a quarter cycle); the right line's by (1 - 1.4 * min (1, spread)) m,
// -0.4 m at spread 1.2. Each line also stays on its own side: a left-only
// impulse never reaches the right line.
TEST (AnalogEcho, wowAndFlutterMoveTheLinesOppositeWaysWithoutCrossFeed)
{
    const double sr = 48000.0;
    const auto modulation = [sr] (int sample)
    {
        const double n = sample + 1.0; // the phases advance before each sample
        return std::sin (2.0 * M_PI * n * 0.55 / sr) * 0.00024 * sr + std::sin (2.0 * M_PI * (0.25 + n * 6.3 / sr)) * 0.000024 * sr;
    };
    const auto centroid = [] (const std::vector<float>& v, int from, int to, float gain)
    {
        double sum = 0.0, moment = 0.0;
        for (int i = from; i < to; ++i)
        {
            sum += v[(size_t)i];
            moment += (double)i * v[(size_t)i];
        }
        EXPECT_NEAR (sum, gain, 1e-2); // the read position is a float near 18000: 0.002-sample steps
        return moment / sum;
    };

    Engine echo;
    echo.prepare ((float)sr);
    const int n = 19000;
    Stereo s (n);
    s.left[0] = 1.0f;
    runBlocks (echo, s.left.data(), s.right.data(), n, settingsAt (375.0f));

    const double leftAt = centroid (s.left, 17990, 18040, 1.1f);
    EXPECT_NEAR (leftAt, 18002.0 + modulation (18012), 0.1);
    EXPECT_GT (leftAt - 18002.0, 5.0); // the wow is near its crest here

    for (float x : echo.lineR)
        ASSERT_EQ (x, 0.0f);

    Engine both;
    both.prepare ((float)sr);
    Stereo t (n);
    t.left[0] = t.right[0] = 1.0f;
    runBlocks (both, t.left.data(), t.right.data(), n, settingsAt (375.0f));
    const double rightAt = centroid (t.right, 18400, 18470, 1.1f);
    EXPECT_NEAR (rightAt, 18434.0 - 0.4 * modulation (18430), 0.1);
}

TEST (AnalogEcho, timeIsLimitedTo5To2500Ms)
{
    struct Case
    {
        const char* name;
        float timeMs;
        int delaySamples; // at 48 kHz
    };
    const Case cases[] = {
        { "below 5 ms", 1.0f, 240 },
        { "negative", -50.0f, 240 },
        { "not a number", std::nanf (""), 240 },
        { "5 ms", 5.0f, 240 },
        { "2500 ms", 2500.0f, 120000 },
        { "above 2500 ms", 4000.0f, 120000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int n = c.delaySamples + 16;
        const Stereo s = impulseResponse (48000.0f, settingsAt (c.timeMs), n);
        const auto loudest = std::max_element (s.left.begin() + 1, s.left.end(),
                                               [] (float a, float b)
                                               { return std::fabs (a) < std::fabs (b); });
        EXPECT_EQ (loudest - s.left.begin(), c.delaySamples + 2);
        EXPECT_NEAR (*loudest, 1.1f, 1e-3);
    }
}

// The first block after prepare() starts at the target time; later tempo
// changes glide with a 120 ms time constant, so after 120 ms the delay has
// covered 1 - 1/e of the way.
TEST (AnalogEcho, delaySnapsAfterPrepareAndGlidesAfterATempoChange)
{
    Engine echo;
    echo.prepare (48000.0f);
    std::vector<float> left (5760), right (5760);

    echo.run (left.data(), right.data(), 64, settingsAt (375.0f));
    EXPECT_EQ (echo.smoothedDelay, 18000.0f);

    echo.run (left.data(), right.data(), 5760, settingsAt (187.5f));
    EXPECT_NEAR (echo.smoothedDelay, 9000.0f + 9000.0f / std::exp (1.0f), 5.0f);

    echo.prepare (48000.0f);
    echo.run (left.data(), right.data(), 0, settingsAt (187.5f));
    EXPECT_EQ (echo.smoothedDelay, 9000.0f);
}

TEST (AnalogEcho, monoCallFeedsTheRightLineFromTheLeftInput)
{
    const int n = 40000; // past both lines' first repeats
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> input ((size_t)n);
    for (auto& x : input)
        x = noise (rng);

    Engine stereo, mono;
    stereo.prepare (48000.0f);
    mono.prepare (48000.0f);
    std::vector<float> stereoLeft = input, stereoRight = input, monoLeft = input;
    runBlocks (stereo, stereoLeft.data(), stereoRight.data(), n, settingsAt (375.0f));
    runBlocks (mono, monoLeft.data(), nullptr, n, settingsAt (375.0f));

    EXPECT_EQ (monoLeft, stereoLeft);
    EXPECT_EQ (mono.lineR, stereo.lineR);
}

TEST (AnalogEcho, linesHoldTheLongestTimePlusSpreadAndTaps)
{
    struct Case
    {
        float sampleRate;
        size_t length; // (int) (2.7 s * rate) + 4
    };
    for (const Case c : { Case{ 48000.0f, 129604 }, Case{ 44100.0f, 119074 } })
    {
        Engine echo;
        echo.prepare (c.sampleRate);
        EXPECT_EQ (echo.lineL.size(), c.length) << c.sampleRate;
        EXPECT_EQ (echo.lineR.size(), c.length) << c.sampleRate;
    }
}

// dmix sets the wet gain (mix = dmix / 2 keeps the dry at unity) and lets
// input into the lines only above 0.001, compared in single precision.
TEST (AnalogEcho, levelKnobSwitchesTheEchoStrictlyAbove0point001)
{
    struct Case
    {
        const char* name;
        float dmix;
        bool on;
    };
    const Case cases[] = {
        { "zero", 0.0f, false },
        { "threshold", 0.001f, false },
        { "just above", 0.0011f, true },
        { "full", 1.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        float params[kelvo::kNumParams] = {};
        params[kelvo::param::dmix] = c.dmix;
        const Params p = kelvo::echoSettings (params, 120.0f);
        EXPECT_EQ (p.on, c.on);
        EXPECT_EQ (p.timeMs, 375.0f);

        const Stereo s = impulseResponse (48000.0f, p, 18010);
        if (c.on)
            EXPECT_NEAR (s.left[18002], 1.1f * c.dmix, 1e-3f * c.dmix);
        else
            for (size_t i = 1; i < s.left.size(); ++i)
                ASSERT_EQ (s.left[i], 0.0f) << "sample " << i;
        EXPECT_EQ (s.left[0], 1.0f); // dry at unity either way
    }
}

TEST (AnalogEcho, settingsFollowTheTempoAsDottedEighths)
{
    struct Case
    {
        const char* name;
        float bpm;
        float timeMs; // 0.75 beat, capped at 2400 ms
    };
    const Case cases[] = {
        { "120 BPM", 120.0f, 375.0f },
        { "400 BPM", 400.0f, 112.5f },
        { "20 BPM", 20.0f, 2250.0f },
        { "10 BPM: capped", 10.0f, 2400.0f },
        { "0 BPM: infinite, capped", 0.0f, 2400.0f },
    };
    float params[kelvo::kNumParams] = {};
    params[kelvo::param::dmix] = 1.0f;
    for (const auto& c : cases)
    {
        const Params p = kelvo::echoSettings (params, c.bpm);
        EXPECT_FLOAT_EQ (p.timeMs, c.timeMs) << c.name;
        EXPECT_EQ (p.feedback, 0.45f);
        EXPECT_EQ (p.mix, 0.5f);
        EXPECT_EQ (p.spread, 1.2f);
    }
}

// Hot input and a feedback far above the instrument's 0.45: the saturator
// caps what each trip adds, so nothing in the lines exceeds the input plus
// 1/1.15.
TEST (AnalogEcho, loopStaysBoundedWithHotInputAndExcessFeedback)
{
    Engine echo;
    echo.prepare (48000.0f);
    Params p = settingsAt (200.0f, 0.5f);
    p.feedback = 5.0f;
    const int n = 96000;
    std::vector<float> left ((size_t)n), right ((size_t)n);
    for (int i = 0; i < n; ++i)
        left[(size_t)i] = right[(size_t)i] = (i / 120) % 2 == 0 ? 10.0f : -10.0f;
    runBlocks (echo, left.data(), right.data(), n, p);

    const float bound = 10.0f + 1.0f / 1.15f + 1e-4f;
    for (const auto* line : { &echo.lineL, &echo.lineR })
        for (float x : *line)
            ASSERT_LE (std::fabs (x), bound);
    for (float x : left)
        ASSERT_TRUE (std::isfinite (x));
}

TEST (AnalogEcho, satAnalogHasUnitSlopeAndSaturatesAtOneOver1point15)
{
    EXPECT_EQ (Engine::satAnalog (0.0f), 0.0f);
    EXPECT_NEAR (Engine::satAnalog (1e-3f), 1e-3f, 1e-8f);
    EXPECT_NEAR (Engine::satAnalog (20.0f), 1.0f / 1.15f, 1e-6f);
    EXPECT_EQ (Engine::satAnalog (-0.7f), -Engine::satAnalog (0.7f));
}

TEST (AnalogEcho, runBeforePrepareLeavesTheSignalAlone)
{
    Engine echo;
    std::vector<float> left{ 0.5f, -0.25f }, right{ 1.0f, 0.0f };
    echo.run (left.data(), right.data(), 2, settingsAt (375.0f));
    EXPECT_EQ (left, (std::vector<float>{ 0.5f, -0.25f }));
    EXPECT_EQ (right, (std::vector<float>{ 1.0f, 0.0f }));
}

// The cases that must hold bit for bit run at every width: one sample at a
// time, four samples per vector and eight (each skipped where this program
// or processor lacks it).
class AnalogEchoAtEachWidth : public ::testing::TestWithParam<Width>
{
protected:
    void SetUp() override
    {
        if (! kelvo::simd::runsHere (GetParam()))
            GTEST_SKIP() << "this width does not run here";
    }
};

INSTANTIATE_TEST_SUITE_P (Widths, AnalogEchoAtEachWidth,
                          ::testing::Values (Width::oneByOne, Width::fourLanes, Width::eightLanes),
                          [] (const auto& info)
                          {
                              switch (info.param)
                              {
                                  case Width::oneByOne: return "OneByOne";
                                  case Width::fourLanes: return "FourLanes";
                                  case Width::eightLanes:
                                  default: return "EightLanes";
                              }
                          });

// The echo works through a block in pieces, reading a whole piece before
// writing it where every read lies further back than the piece is long,
// and sample by sample where one does not (short times at low sample
// rates). Either way a block must give what one-sample calls give, across
// a tempo glide, the echo switching off and on, and mono calls.
TEST_P (AnalogEchoAtEachWidth, blocksOfAnySizeMatchOneSampleCalls)
{
    struct Case
    {
        const char* name;
        float sampleRate;
        float timeMs;
        bool mono;
    };
    const Case cases[] = {
        { "the instrument's 375 ms", 48000.0f, 375.0f, false },
        { "shortest time at 48 kHz", 48000.0f, 5.0f, false },
        { "reads closer than a piece: 5 ms at 8 kHz", 8000.0f, 5.0f, false },
        { "mono", 44100.0f, 112.5f, true },
    };
    const int sizes[] = { 1, 3, 64, 65, 200, 511, 64, 17 };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int n = (int) (0.6f * c.sampleRate);
        std::mt19937 rng (21);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        std::vector<float> inL ((size_t) n), inR ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            inL[(size_t) i] = noise (rng);
            inR[(size_t) i] = noise (rng);
        }
        // A tempo change a third of the way in, off for a stretch after half.
        const auto settingsAtSample = [&c, n] (int i)
        {
            Params p = settingsAt (i < n / 3 ? c.timeMs : 1.3f * c.timeMs);
            p.on = i < n / 2 || i > 2 * n / 3;
            p.mix = p.on ? 0.5f : 0.0f;
            return p;
        };

        Engine blocks, samples;
        blocks.prepare (c.sampleRate);
        samples.prepare (c.sampleRate);
        blocks.width = samples.width = GetParam();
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
        EXPECT_EQ (blocks.lowpassState[0], samples.lowpassState[0]);
        EXPECT_EQ (blocks.wowPhase, samples.wowPhase);
    }
}

namespace
{
// What a render leaves behind: the output and the state carried between
// calls.
struct EchoRender
{
    std::vector<float> left, right, lineL, lineR;
    float lowpass[2], highpass[2], wowPhase, flutterPhase, smoothedDelay, onLevel;
};

::testing::AssertionResult sameRender (const EchoRender& a, const EchoRender& b)
{
    const std::pair<const std::vector<float>*, const std::vector<float>*> signals[] = {
        { &a.left, &b.left }, { &a.right, &b.right }, { &a.lineL, &b.lineL }, { &a.lineR, &b.lineR }
    };
    const char* const names[] = { "left output", "right output", "left line", "right line" };
    for (int k = 0; k < 4; ++k)
        if (! sameBits (*signals[k].first, *signals[k].second))
        {
            const auto& x = *signals[k].first;
            const auto& y = *signals[k].second;
            size_t i = 0;
            while (i < x.size() && sameBits (x[i], y[i]))
                ++i;
            return ::testing::AssertionFailure() << names[k] << " differs first at sample " << i;
        }
    const float stateA[] = { a.lowpass[0], a.lowpass[1], a.highpass[0], a.highpass[1], a.wowPhase, a.flutterPhase, a.smoothedDelay, a.onLevel };
    const float stateB[] = { b.lowpass[0], b.lowpass[1], b.highpass[0], b.highpass[1], b.wowPhase, b.flutterPhase, b.smoothedDelay, b.onLevel };
    if (! sameBits (stateA, stateB, std::size (stateA)))
        return ::testing::AssertionFailure() << "the state carried between calls differs";
    return ::testing::AssertionSuccess();
}

enum class Signal
{
    noise,   // uniform in -1 .. 1
    impulse, // 1 on the first sample, then silence
    hot,     // noise at 100 times full scale: deep in the saturator
    quiet    // noise at 2e-3: the saturator's linear range
};

struct WidthCase
{
    const char* name;
    float sampleRate;
    float timeMs, laterTimeMs; // the time from a third of the render on
    float feedback, mix, spread;
    float modulationScale;
    Signal signal;
    bool mono;
    bool offInTheMiddle; // switched off for the middle third
};

// Runs the echo over 0.4 s of the case's signal in blocks of varied sizes
// (single samples, partial groups and pieces, several pieces).
EchoRender renderCase (const WidthCase& c, Width width)
{
    const int n = (int) (0.4f * c.sampleRate);
    std::mt19937 rng (17);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const float level = c.signal == Signal::hot ? 100.0f : c.signal == Signal::quiet ? 2.0e-3f : 1.0f;
    EchoRender r;
    r.left.resize ((size_t) n);
    r.right.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const bool impulse = c.signal == Signal::impulse;
        r.left[(size_t) i] = impulse ? (i == 0 ? 1.0f : 0.0f) : level * noise (rng);
        r.right[(size_t) i] = impulse ? (i == 0 ? 0.5f : 0.0f) : level * noise (rng);
    }

    Engine echo;
    echo.prepare (c.sampleRate);
    echo.modulationScale = c.modulationScale;
    echo.width = width;
    const int sizes[] = { 256, 1, 3, 64, 65, 200, 511, 17, 8, 9 };
    for (int offset = 0, k = 0; offset < n; ++k)
    {
        const int size = std::min (sizes[k % 10], n - offset);
        Params p;
        p.timeMs = offset < n / 3 ? c.timeMs : c.laterTimeMs;
        p.feedback = c.feedback;
        p.spread = c.spread;
        p.on = ! (c.offInTheMiddle && offset > n / 3 && offset < 2 * n / 3);
        p.mix = p.on ? c.mix : 0.0f;
        echo.run (r.left.data() + offset, c.mono ? nullptr : r.right.data() + offset, size, p);
        offset += size;
    }
    if (c.mono)
        r.right.clear();
    r.lineL = echo.lineL;
    r.lineR = echo.lineR;
    for (int k = 0; k < 2; ++k)
    {
        r.lowpass[k] = echo.lowpassState[k];
        r.highpass[k] = echo.highpassState[k];
    }
    r.wowPhase = echo.wowPhase;
    r.flutterPhase = echo.flutterPhase;
    r.smoothedDelay = echo.smoothedDelay;
    r.onLevel = echo.onLevel;
    return r;
}
} // namespace

// Every width against the one-sample form, settings and signals from one
// table: the instrument's tempo-synced times and a tempo change (the delay
// gliding), short times whose reads reach back about two groups of four or
// eight samples plus the interpolator's two (where a group's reads must
// give way to one sample at a time), feedback past 1
// with the saturator's whole range, spreads from 0 past the turn of the
// right line's modulation, wow and flutter still or moving, mono calls, and
// the echo switched off and on.
TEST_P (AnalogEchoAtEachWidth, givesTheOneSampleFormsSamples)
{
    const WidthCase cases[] = {
        { "375 ms, the instrument's defaults", 48000.0f, 375.0f, 375.0f, 0.45f, 0.5f, 1.2f, 1.0f, Signal::noise, false, false },
        { "tempo change: 125 ms gliding to 93.75 ms", 48000.0f, 125.0f, 93.75f, 0.6f, 0.4f, 1.2f, 1.0f, Signal::noise, false, false },
        { "5 ms at 44.1 kHz, an impulse", 44100.0f, 5.0f, 5.0f, 0.9f, 0.5f, 0.5f, 1.0f, Signal::impulse, false, false },
        { "reads 7 samples back: 5 ms at 1 kHz", 1000.0f, 5.0f, 5.0f, 0.7f, 0.5f, 0.0f, 1.0f, Signal::noise, false, false },
        { "reads 10 to 12 back: 8 ms at 1 kHz, spread 2", 1000.0f, 8.0f, 8.0f, 0.7f, 0.5f, 2.0f, 1.0f, Signal::noise, false, false },
        { "reads about 18 back: 16 ms at 1 kHz", 1000.0f, 16.0f, 16.0f, 0.7f, 0.5f, 0.0f, 1.0f, Signal::noise, false, false },
        { "feedback 1.3, hot input", 96000.0f, 20.0f, 20.0f, 1.3f, 1.0f, 1.2f, 1.0f, Signal::hot, false, false },
        { "quiet input, modulation still", 48000.0f, 50.0f, 50.0f, 0.45f, 0.25f, 0.7f, 0.0f, Signal::quiet, false, false },
        { "spread 0.5, mono", 22050.0f, 30.0f, 40.0f, 0.5f, 0.5f, 0.5f, 1.0f, Signal::noise, true, false },
        { "off for the middle third", 192000.0f, 15.0f, 15.0f, 0.8f, 0.3f, 1.2f, 1.0f, Signal::noise, false, true },
    };
    for (const WidthCase& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_TRUE (sameRender (renderCase (c, GetParam()), renderCase (c, Width::oneByOne)));
    }
}

// Random settings changed at every block (times beyond both limits,
// feedback past 1), random block sizes, sample rates across the range, mono
// and stereo calls, input from far below the saturator's linear threshold
// to far into its limit, and the modulation still or moving: every sample
// and the state carried between calls hold the one-sample form's bits.
TEST_P (AnalogEchoAtEachWidth, randomSettingsGiveTheOneSampleFormsSamples)
{
    std::mt19937 rng (5527u);
    const auto uniform = [&rng] (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (rng); };
    const auto integer = [&rng] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); };
    const auto chance = [&rng] (double p) { return std::bernoulli_distribution (p) (rng); };
    const float levels[] = { 2.0e-3f, 1.0f, 100.0f };

    for (int trial = 0; trial < 12; ++trial)
    {
        SCOPED_TRACE (trial);
        const float sampleRate = trial == 0 ? 22050.0f : trial == 1 ? 192000.0f : uniform (22050.0f, 192000.0f);
        const bool mono = trial % 3 == 2;
        const float level = levels[trial % 3];
        const int n = (int) (0.25f * sampleRate);
        std::vector<float> inL ((size_t) n), inR ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            inL[(size_t) i] = level * uniform (-1.0f, 1.0f);
            inR[(size_t) i] = level * uniform (-1.0f, 1.0f);
        }

        Engine reference, atWidth;
        for (Engine* echo : { &reference, &atWidth })
        {
            echo->prepare (sampleRate);
            echo->modulationScale = trial % 4 == 3 ? 0.0f : 1.0f;
        }
        reference.width = Width::oneByOne;
        atWidth.width = GetParam();

        std::vector<float> aL = inL, aR = inR, bL = inL, bR = inR;
        for (int offset = 0; offset < n;)
        {
            const int size = std::min (integer (1, 700), n - offset);
            Params p;
            // Mostly times whose repeats come back within the render.
            p.timeMs = chance (0.2) ? uniform (0.0f, 10.0f) : chance (0.1) ? uniform (150.0f, 2600.0f) : uniform (3.0f, 150.0f);
            p.feedback = uniform (0.0f, 1.3f);
            p.mix = uniform (0.0f, 1.0f);
            p.spread = uniform (0.0f, 2.0f);
            p.on = ! chance (0.15);
            reference.run (aL.data() + offset, mono ? nullptr : aR.data() + offset, size, p);
            atWidth.run (bL.data() + offset, mono ? nullptr : bR.data() + offset, size, p);
            offset += size;
        }
        EXPECT_TRUE (sameBits (aL, bL));
        EXPECT_TRUE (sameBits (aR, bR));
        EXPECT_TRUE (sameBits (reference.lineL, atWidth.lineL));
        EXPECT_TRUE (sameBits (reference.lineR, atWidth.lineR));
        for (int k = 0; k < 2; ++k)
        {
            EXPECT_EQ (reference.lowpassState[k], atWidth.lowpassState[k]);
            EXPECT_EQ (reference.highpassState[k], atWidth.highpassState[k]);
        }
        EXPECT_EQ (reference.wowPhase, atWidth.wowPhase);
        EXPECT_EQ (reference.smoothedDelay, atWidth.smoothedDelay);
    }
}

// The modulator phases move a whole piece at a time where the steps can be
// taken at once: phase + k * step must then hold the bits of k single steps
// (add the increment, take 1 off a sum of 1 or more), for every k. Runs
// that leave the phase's binade, wrap, or add an increment lying exactly
// halfway between two grid points (rounded to even, the first step from an
// odd grid point differs from the rest) must be refused.
TEST (AnalogEcho, phaseRunsTakenAtOnceMatchSingleSteps)
{
    constexpr float grid = 0x1p-24f; // between floats in [0.5, 1)
    struct Case
    {
        const char* name;
        float phase, increment;
        int n;
        bool atOnce;
    };
    const Case cases[] = {
        { "wow at 48 kHz inside [0.25, 0.5)", 0.3f, 0.55f / 48000.0f, 64, true },
        { "wow over 4096 steps inside [0.5, 1)", 0.6f, 0.55f / 48000.0f, 4096, true },
        { "flutter crossing 0.5", 0.4999f, 6.3f / 48000.0f, 64, false },
        { "flutter reaching 1", 0.999f, 6.3f / 48000.0f, 64, false },
        { "1.25 grid steps round to 1", 0.5f + grid, 1.25f * grid, 16, true },
        { "1.5 grid steps from an odd grid point", 0.5f + grid, 1.5f * grid, 16, false },
        { "2.5 grid steps from an odd grid point", 0.5f + grid, 2.5f * grid, 16, false },
        { "below half a grid step", 0.75f, 0.25f * grid, 64, true },
        { "no increment", 0.3f, 0.0f, 64, true },
        { "from 0", 0.0f, 6.3f / 48000.0f, 64, false },
        { "negative increment", 0.3f, -1.0e-5f, 64, false },
        { "from above 1", 3.0f, 1.0e-5f, 64, false },
        { "NaN phase", std::nanf (""), 1.0e-5f, 64, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        const float step = ashgrove::echo::uniformPhaseStep (c.phase, c.increment, c.n);
        EXPECT_EQ (step >= 0.0f, c.atOnce);
        if (step < 0.0f)
            continue;
        float phase = c.phase;
        for (int k = 1; k <= c.n; ++k)
        {
            phase += c.increment;
            if (phase >= 1.0f)
                phase -= 1.0f;
            ASSERT_EQ (c.phase + (float) k * step, phase) << "after " << k << " steps";
        }
    }

    // Random phases, increments and run lengths: whatever is taken at once
    // must be exact.
    std::mt19937 rng (91u);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    int atOnce = 0;
    for (int trial = 0; trial < 20000; ++trial)
    {
        const float start = unit (rng);
        const float increment = std::ldexp (unit (rng), -(int) (rng() % 28));
        const int n = 1 + (int) (rng() % 256);
        const float step = ashgrove::echo::uniformPhaseStep (start, increment, n);
        if (step < 0.0f)
            continue;
        ++atOnce;
        float phase = start;
        for (int k = 1; k <= n; ++k)
        {
            phase += increment;
            if (phase >= 1.0f)
                phase -= 1.0f;
            ASSERT_EQ (start + (float) k * step, phase) << "from " << start << " by " << increment << " after " << k << " steps";
        }
    }
    EXPECT_GT (atOnce, 1000);
}

namespace
{
// The saturator's tanh at each vector width is written with vector
// operations (halves of the lanes in double precision, the power of two
// from the exponent field); it must give fastmath::tanh's bits for every
// input. Every 97th bit pattern of all 2^32 (both signs, every exponent,
// infinities and NaNs among them), and every pattern within 2^15 of the
// places where the forms could part: 0, the 1e-4 threshold, where the
// result reaches 1 (9.1), the limit at 10, the infinities.
TEST (AnalogEcho, vectorTanhGivesFastMathsBitsForEveryInputTried)
{
    struct VectorWidth
    {
        const char* name;
        bool available;
        void (*tanh) (const float*, float*, int);
    };
    const VectorWidth widths[] = {
        { "four lanes", kelvo::simd::runsHere (Width::fourLanes), ashgrove::echo::lanes::tanhSse2 },
        { "eight lanes", kelvo::simd::runsHere (Width::eightLanes), ashgrove::echo::lanes::tanhAvx2 },
    };
    for (const VectorWidth& width : widths)
    {
        SCOPED_TRACE (width.name);
        if (! width.available)
            continue;

        std::vector<uint32_t> patterns;
        const auto check = [&patterns, &width]
        {
            std::vector<float> in (patterns.size()), out (patterns.size());
            for (size_t i = 0; i < patterns.size(); ++i)
                std::memcpy (&in[i], &patterns[i], sizeof (float));
            width.tanh (in.data(), out.data(), (int) in.size());
            for (size_t i = 0; i < in.size(); ++i)
            {
                const float expected = kelvo::fastmath::tanh (in[i]);
                if (! sameBits (expected, out[i]))
                    return ::testing::AssertionFailure() << "tanh of the bit pattern " << patterns[i] << ": " << out[i] << " vs " << expected;
            }
            patterns.clear();
            return ::testing::AssertionSuccess();
        };
        constexpr size_t kBatch = 1 << 16; // a multiple of eight

        for (uint64_t bits = 0; bits < (1ull << 32); bits += 97)
        {
            patterns.push_back ((uint32_t) bits);
            if (patterns.size() == kBatch)
            {
                ASSERT_TRUE (check());
            }
        }
        patterns.resize (patterns.size() / 8 * 8);
        ASSERT_TRUE (check());

        for (const float edge : { 0.0f, 1.0e-4f, 9.1f, 10.0f, std::numeric_limits<float>::infinity() })
            for (const uint32_t sign : { 0u, 0x80000000u })
            {
                uint32_t centre;
                std::memcpy (&centre, &edge, sizeof centre);
                for (int64_t offset = -(1 << 15); offset < (1 << 15); ++offset)
                    patterns.push_back ((uint32_t) ((int64_t) (centre & 0x7fffffffu) + offset) | sign);
                ASSERT_TRUE (check());
            }
    }
}
} // namespace
