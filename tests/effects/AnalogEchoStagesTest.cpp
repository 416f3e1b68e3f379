// Each stage of the echo's lines (four samples per vector, eight where the
// processor has AVX2) on its own against the one-sample form, the
// reference: the same samples and the same line state, bit for bit, from
// one table of settings and a few signals. And the reference's Catmull-Rom
// reads against their definition.

#include "../SameBits.h"
#include "TestNoise.h"
#include "dsp/SimdWidth.h"
#include "effects/AnalogEchoLanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace echo = ashgrove::echo;

namespace
{
constexpr int kPadded = echo::PieceLanes::kPadded;
constexpr int32_t kLength = 509; // samples in each line
constexpr float kLongest = (float) (kLength - 4);

struct Case
{
    const char* name;
    float sampleRate;
    float delay, delaySlope; // read time at the first sample (samples) and its change per sample
    float spread, wowDepth, flutterDepth;
    float feedback, mix;
    bool switchingOff; // the on level falling from 1 to 0 over the piece, else 1
    int32_t write;     // both lines' write index at the piece's start
};

// The instrument's settings, a piece whose writes wrap round the line's end,
// reads reaching the longest time and the shortest (where the newest tap
// stands in for the one on the write index), a delay gliding fast enough
// that neighbouring samples read from scattered points, mix beyond its
// range and the echo switching off.
const Case cases[] = {
    { "the instrument's settings", 48000.0f, 300.0f, 0.01f, 0.5f, 4.0f, 0.6f, 0.45f, 0.5f, false, 100 },
    { "writes wrapping round", 44100.0f, 120.0f, -0.02f, 1.2f, 2.0f, 0.3f, 0.9f, 0.3f, false, kLength - 21 },
    { "longest reads", 22050.0f, 520.0f, 0.0f, 1.5f, 8.0f, 1.0f, 1.1f, 1.0f, false, 3 },
    { "shortest reads", 192000.0f, -1.5f, 0.03f, 0.0f, 0.8f, 0.2f, 0.7f, 0.8f, false, kLength - 5 },
    { "gliding fast", 96000.0f, 200.0f, 3.7f, 0.7f, 6.0f, 1.5f, 0.6f, 1.3f, false, 250 },
    { "mix below 0, switching off", 48000.0f, 60.0f, 0.0f, 1.0f, 3.0f, 0.5f, 0.8f, -0.2f, true, 400 },
};

struct Signal
{
    const char* name;
    float level;  // of the noise in the lines
    bool impulse; // dry input: one impulse, else noise at the level
};

// An impulse into quiet lines, noise, and noise loud enough that the
// saturator bends it.
const Signal signals[] = { { "impulse", 0.0f, true }, { "noise", 1.0f, false }, { "hot noise", 9.0f, false } };

using kelvo::test::noise;

// The lanes past n repeat the last sample, as an echo piece's arrays do.
void pad (float* x, int n)
{
    std::fill (x + n, x + kPadded, x[n - 1]);
}

using kelvo::test::sameBits;

struct Width
{
    const char* name;
    const echo::lanes::Stages& (*stages)();
    bool available;
};

// Every array a stage reads or writes.
struct Arrays
{
    alignas (32) float m[kPadded], distanceL[kPadded], distanceR[kPadded], yL[kPadded], yR[kPadded];
    alignas (32) float filteredL[kPadded], filteredR[kPadded], qL[kPadded], qR[kPadded];
    alignas (32) float dryL[kPadded], dryR[kPadded], outL[kPadded], outR[kPadded];
};

// The arrays and the two lines; a copy points its lines at its own storage.
struct State : Arrays
{
    std::vector<float> lineL, lineR;
    echo::Lines lines;

    State() = default;
    State (const State& other) { *this = other; }
    State& operator= (const State& other)
    {
        Arrays::operator= (other);
        lineL = other.lineL;
        lineR = other.lineR;
        lines = other.lines;
        lines.lineL = lineL.data();
        lines.lineR = lineR.data();
        return *this;
    }
};

void expectSame (const State& a, const State& b, int n)
{
    EXPECT_TRUE (sameBits (a.m, b.m, n)) << "modulation";
    EXPECT_TRUE (sameBits (a.distanceL, b.distanceL, n) && sameBits (a.distanceR, b.distanceR, n)) << "read distances";
    EXPECT_TRUE (sameBits (a.yL, b.yL, n) && sameBits (a.yR, b.yR, n)) << "reads";
    EXPECT_TRUE (sameBits (a.filteredL, b.filteredL, n) && sameBits (a.filteredR, b.filteredR, n)) << "loop filters";
    EXPECT_TRUE (sameBits (a.lines.lowpass, b.lines.lowpass, 2) && sameBits (a.lines.highpass, b.lines.highpass, 2)) << "loop filter states";
    EXPECT_TRUE (sameBits (a.qL, b.qL, n) && sameBits (a.qR, b.qR, n)) << "saturator";
    EXPECT_TRUE (sameBits (a.lineL.data(), b.lineL.data(), kLength) && sameBits (a.lineR.data(), b.lineR.data(), kLength)) << "lines";
    EXPECT_EQ (a.lines.writeL, b.lines.writeL);
    EXPECT_EQ (a.lines.writeR, b.lines.writeR);
    EXPECT_TRUE (sameBits (a.outL, b.outL, n) && sameBits (a.outR, b.outR, n)) << "output";
}
} // namespace

// Each stage of a piece runs at each width and in the one-sample form from
// the one-sample form's result of the stage before, on lines full of the
// signal's noise. Pieces of a whole number of vectors and of a few samples
// less.
TEST (AnalogEchoStages, eachStageGivesTheOneSampleFormsSamples)
{
    const Width widths[] = {
        { "four lanes", echo::lanes::stagesSse2, kelvo::simd::runsHere (kelvo::simd::Width::fourLanes) },
        { "eight lanes", echo::lanes::stagesAvx2, kelvo::simd::runsHere (kelvo::simd::Width::eightLanes) },
    };

    for (const Case& c : cases)
        for (const Signal& signal : signals)
            for (const int n : { echo::PieceLanes::kPiece, 61, 3 })
            {
                SCOPED_TRACE (std::string (c.name) + ", " + signal.name + ", " + std::to_string (n) + " samples");
                alignas (32) float wow[kPadded], flutter[kPadded], delay[kPadded], spread[kPadded], feedback[kPadded], mix[kPadded], on[kPadded];
                const std::vector<float> noiseL = noise (n, 11, 1.0f), noiseR = noise (n, 12, 1.0f);
                for (int i = 0; i < n; ++i)
                {
                    wow[i] = std::fmod (0.9f + 0.0007f * (float) i, 1.0f);
                    flutter[i] = std::fmod (0.3f + 0.013f * (float) i, 1.0f);
                    delay[i] = c.delay + c.delaySlope * (float) i;
                    spread[i] = c.spread;
                    feedback[i] = c.feedback;
                    mix[i] = c.mix;
                    on[i] = c.switchingOff ? 1.0f - (float) i / (float) n : 1.0f;
                }
                for (float* x : { wow, flutter, delay, spread, feedback, mix, on })
                    pad (x, n);
                const echo::Piece piece{ n, wow, flutter, delay, spread, feedback, mix, on, c.wowDepth, c.flutterDepth, c.sampleRate, 0.25f, 0.012f };

                State reference;
                for (int i = 0; i < n; ++i)
                {
                    reference.dryL[i] = signal.impulse ? (i == 1 ? 1.0f : 0.0f) : noiseL[(size_t) i];
                    reference.dryR[i] = signal.impulse ? 0.0f : noiseR[(size_t) i];
                }
                pad (reference.dryL, n);
                pad (reference.dryR, n);
                reference.lineL = noise (kLength, 21, signal.level);
                reference.lineR = noise (kLength, 22, signal.level);
                reference.lines = { nullptr, nullptr, kLength, c.write, c.write, { 0.3f, -0.2f }, { 0.05f, 0.1f } };
                reference = State (reference); // points the lines at its own copies

                // Each stage, then the lanes past n as the next stage's input.
                using Stages = echo::lanes::Stages;
                struct Stage
                {
                    const char* name;
                    void (*run) (const Stages&, const echo::Piece&, State&);
                };
                const Stage stages[] = {
                    { "modulation", [] (const Stages& s, const echo::Piece& pc, State& st)
                      { s.modulation (pc, st.m); } },
                    { "read distances", [] (const Stages& s, const echo::Piece& pc, State& st)
                      { s.readDistances (pc, st.m, kLongest, st.distanceL, st.distanceR); } },
                    { "reads", [] (const Stages& s, const echo::Piece& pc, State& st)
                      {
                          s.readLine (st.lineL.data(), kLength, st.lines.writeL, st.distanceL, st.yL, pc.n);
                          s.readLine (st.lineR.data(), kLength, st.lines.writeR, st.distanceR, st.yR, pc.n);
                      } },
                    { "loop filters", [] (const Stages& s, const echo::Piece& pc, State& st)
                      { s.loopFilter (pc, st.lines, st.yL, st.yR, st.filteredL, st.filteredR); } },
                    { "saturator", [] (const Stages& s, const echo::Piece& pc, State& st)
                      {
                          // Louder than the loop gives, so the hot noise reaches the flat of the curve.
                          for (int i = 0; i < kPadded; ++i)
                              st.qL[i] = 4.0f * st.filteredL[i], st.qR[i] = 4.0f * st.filteredR[i];
                          s.saturate (st.qL, st.qL, pc.n);
                          s.saturate (st.qR, st.qR, pc.n);
                      } },
                    { "line writes", [] (const Stages& s, const echo::Piece& pc, State& st)
                      {
                          s.writeLine (st.lineL.data(), kLength, st.lines.writeL, st.qL, pc.n);
                          s.writeLine (st.lineR.data(), kLength, st.lines.writeR, st.qR, pc.n);
                      } },
                    { "output", [] (const Stages& s, const echo::Piece& pc, State& st)
                      { s.mixOutput (pc, st.yL, st.yR, st.dryL, st.dryR, st.outL, st.outR); } },
                };
                for (const Stage& stage : stages)
                {
                    SCOPED_TRACE (stage.name);
                    const State before = reference;
                    stage.run (echo::lanes::stagesOneByOne(), piece, reference);
                    for (const Width& width : widths)
                    {
                        if (! width.available)
                            continue;
                        SCOPED_TRACE (width.name);
                        State lanes = before;
                        stage.run (width.stages(), piece, lanes);
                        expectSame (lanes, reference, n);
                    }
                    for (float* x : { reference.m, reference.distanceL, reference.distanceR, reference.yL, reference.yR, reference.filteredL,
                                      reference.filteredR, reference.qL, reference.qR })
                        pad (x, n);
                }
            }
}

namespace
{
// Sample i of a read at distance from a line of 16 with its write index at
// write, in the one-sample form.
float readAt (const float* line, int32_t write, float distance)
{
    alignas (32) float distances[kPadded], y[kPadded];
    std::fill (distances, distances + kPadded, distance);
    echo::lanes::stagesOneByOne().readLine (line, 16, write, distances, y, 1);
    return y[0];
}
} // namespace

// Catmull-Rom (Keys' cubic with a = -1/2) reproduces polynomials up to the
// second degree, so a read between samples of a quadratic history is exact,
// also where the four taps straddle the end of the line.
TEST (AnalogEchoStages, readIsExactOnAQuadraticHistoryAcrossTheWrap)
{
    const auto g = [] (double age)
    { return 0.3 * age * age - 2.0 * age + 1.0; }; // the sample written age samples ago
    constexpr int32_t write = 3;                   // off 0, so reads wrap
    float line[16];
    for (int age = 1; age <= 16; ++age)
        line[(write - age + 16) % 16] = (float) g (age);

    struct Case
    {
        const char* name;
        float distance;
    };
    const Case cases[] = {
        { "two back", 2.0f },
        { "half a sample", 2.5f },
        { "taps straddle the wrap", 4.25f },
        { "oldest allowed", 12.0f },
        { "fraction near the oldest", 11.6f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (readAt (line, write, c.distance), g (c.distance), 1e-5) << c.name;
}

// Closer than 2 samples the newest tap would fall on the write index, whose
// slot holds the oldest sample (about to be overwritten): what is there must
// not leak into the read. At exactly 1 back the read is the newest sample.
TEST (AnalogEchoStages, readNeverTouchesTheSlotAtTheWriteIndex)
{
    constexpr int32_t write = 5;
    float line[16];
    for (int i = 0; i < 16; ++i)
        line[i] = 0.1f * (float) i;

    for (const float distance : { 1.0f, 1.25f, 1.5f, 1.99f })
    {
        line[write] = 0.0f;
        const float quiet = readAt (line, write, distance);
        line[write] = 1e6f;
        EXPECT_EQ (readAt (line, write, distance), quiet) << distance;
    }
    EXPECT_EQ (readAt (line, write, 1.0f), line[write - 1]);
}
