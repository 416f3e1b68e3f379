// Every way the reverb steps through the samples (four samples per vector,
// eight where the processor has AVX2) against the one-sample form, the
// reference: the same samples and the same state, bit for bit, through
// the whole reverb and stage by stage, from one table of settings and a
// few signals.

#include "../SameBits.h"
#include "TestNoise.h"
#include "effects/Reverb.h"
#include "effects/ReverbLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using ashgrove::reverb::ChunkSettings;
using ashgrove::reverb::Engine;
using ashgrove::reverb::Params;
using ashgrove::reverb::Piece;
namespace lines = ashgrove::reverb::lines;

namespace
{
struct Case
{
    const char* name;
    float sampleRate;
    float decay;      // seconds
    float tone;       // damping
    float predelayMs;
    float lowCutHz;
    float mix;
    float modDepth;
    float lineZeroPhase; // line 0's modulator, cycles
};

// The instrument's settings, the ends of each range, and reads that come
// close to the write index (a swing beyond the knob's range with line 0's
// modulator near its trough, and no pre-delay).
const Case cases[] = {
    { "the instrument's settings", 48000.0f, 3.0f, 0.5f, 20.0f, 120.0f, 0.075f, 0.3f, 0.0f },
    { "short, dark, no pre-delay", 44100.0f, 0.2f, 0.0f, 0.0f, 20.0f, 1.0f, 0.0f, 0.0f },
    { "long, bright, longest pre-delay", 96000.0f, 20.0f, 1.0f, 250.0f, 600.0f, 0.5f, 1.0f, 0.0f },
    { "1 ms pre-delay at 22.05 kHz", 22050.0f, 1.5f, 0.3f, 1.0f, 300.0f, 0.3f, 0.6f, 0.0f },
    { "line 0 swinging below 1 sample", 48000.0f, 5.0f, 0.7f, 5.0f, 80.0f, 0.4f, 40.0f, 0.73f },
    { "192 kHz", 192000.0f, 8.0f, 0.9f, 60.0f, 200.0f, 0.2f, 0.5f, 0.0f },
};

struct Signal
{
    const char* name;
    std::vector<float> left, right;
    float level; // of the noise that fills the reverb before a stage runs
};

using kelvo::test::noise;

// An impulse on the left, noise, and noise loud enough for the lines' soft
// limit.
std::vector<Signal> signals (int n)
{
    std::vector<float> impulse ((size_t) n, 0.0f);
    impulse[3] = 1.0f;
    return { { "impulse", impulse, std::vector<float> ((size_t) n, 0.0f), 1.0f },
             { "noise", noise (n, 1, 1.0f), noise (n, 2, 1.0f), 1.0f },
             { "hot noise", noise (n, 3, 12.0f), noise (n, 4, 12.0f), 12.0f } };
}

Params paramsFor (const Case& c)
{
    Params p;
    p.decay = c.decay;
    p.tone = c.tone;
    p.predelayMs = c.predelayMs;
    p.lowCutHz = c.lowCutHz;
    p.mix = c.mix;
    p.modDepth = c.modDepth;
    p.enabled = true;
    return p;
}

using kelvo::test::sameBits;

// Everything the reverb carries from call to call.
void expectSameState (const Engine& a, const Engine& b)
{
    const auto sameBuffer = [] (const ashgrove::CircularBuffer& x, const ashgrove::CircularBuffer& y)
    { return x.write == y.write && sameBits (x.data, y.data); };
    EXPECT_TRUE (sameBuffer (a.predelayL, b.predelayL) && sameBuffer (a.predelayR, b.predelayR)) << "pre-delay";
    for (int k = 0; k < Engine::kNumLines; ++k)
        EXPECT_TRUE (sameBuffer (a.lines[k], b.lines[k])) << "line " << k;
    for (int s = 0; s < Engine::kNumDiffusers; ++s)
        EXPECT_TRUE (sameBuffer (a.diffusersL[s], b.diffusersL[s]) && sameBuffer (a.diffusersR[s], b.diffusersR[s])) << "diffuser " << s;
    EXPECT_TRUE (sameBits (a.dampState, b.dampState, Engine::kNumLines)) << "damping";
    EXPECT_TRUE (sameBits (a.lowCutState, b.lowCutState, 4)) << "low-cut";
    EXPECT_TRUE (sameBits (a.modPhase, b.modPhase, Engine::kNumLines)) << "modulator phases";
    EXPECT_TRUE (sameBits (a.modulation.from, b.modulation.from, Engine::kNumLines)
                 && sameBits (a.modulation.slope, b.modulation.slope, Engine::kNumLines) && a.modulation.step == b.modulation.step)
        << "modulator ramp";
    const float smoothersA[] = { a.inputGain, a.smoothedPredelay, a.smoothedOutputGain, a.smoothedMix, a.smoothedWidth, a.onLevel };
    const float smoothersB[] = { b.inputGain, b.smoothedPredelay, b.smoothedOutputGain, b.smoothedMix, b.smoothedWidth, b.onLevel };
    EXPECT_TRUE (sameBits (smoothersA, smoothersB, 6)) << "smoothers";
}

struct Width
{
    const char* name;
    kelvo::simd::Width width;
    const lines::Stages& (*stages)();
    bool available;
};

std::vector<Width> widths()
{
    using kelvo::simd::runsHere;
    return { { "four lanes", kelvo::simd::Width::fourLanes, lines::stagesSse2, runsHere (kelvo::simd::Width::fourLanes) },
             { "eight lanes", kelvo::simd::Width::eightLanes, lines::stagesAvx2, runsHere (kelvo::simd::Width::eightLanes) } };
}

} // namespace

// The whole reverb from each case and signal, in blocks of changing sizes
// (one sample up to more than a chunk), with the input switched off for a
// stretch and a mono stretch: output and state match the one-sample form.
// render (width, reverb) at every width that runs here gives the one-sample
// form's output, and leaves the reverb in the same state.
template <typename Render>
void expectEveryWidthAsOneSample (Render&& render)
{
    Engine reference;
    const std::vector<float> expected = render (kelvo::simd::Width::oneByOne, reference);
    for (const Width& width : widths())
    {
        if (! width.available)
            continue;
        SCOPED_TRACE (width.name);
        Engine reverb;
        EXPECT_TRUE (sameBits (render (width.width, reverb), expected));
        expectSameState (reverb, reference);
    }
}

TEST (ReverbWidths, everyWidthGivesTheOneSampleFormsSamples)
{
    const int sizes[] = { 1, 7, 64, 256, 13, 700, 32, 5 };
    for (const Case& c : cases)
    {
        const int n = (int) (0.25f * c.sampleRate);
        for (const Signal& signal : signals (n))
        {
            SCOPED_TRACE (std::string (c.name) + ", " + signal.name);
            const auto render = [&] (kelvo::simd::Width width, Engine& reverb)
            {
                reverb.prepare (c.sampleRate, 512);
                reverb.width = width;
                reverb.modPhase[0] = c.lineZeroPhase;
                std::vector<float> left = signal.left, right = signal.right;
                for (int offset = 0, k = 0; offset < n; ++k)
                {
                    const int size = std::min (sizes[k % 8], n - offset);
                    Params p = paramsFor (c);
                    p.enabled = offset < n / 3 || offset > n / 2;
                    const bool mono = offset > 3 * n / 4;
                    reverb.run (left.data() + offset, mono ? nullptr : right.data() + offset, size, p);
                    offset += size;
                }
                left.insert (left.end(), right.begin(), right.end());
                return left;
            };
            expectEveryWidthAsOneSample (render);
        }
    }
}

// Each stage on its own, from the same engine state and piece at every
// width: the reverb first runs a stretch of noise (so every buffer holds
// signal), then each stage of a piece runs at each width and in the
// one-sample form from the one-sample form's result of the stage before.
// Pieces of a whole number of vectors and of a few samples less, with the
// smoothers moving and settled.
TEST (ReverbWidths, eachStageGivesTheOneSampleFormsSamples)
{
    for (const Case& c : cases)
        for (const Signal& signal : signals (Piece::kMaxLength))
            for (const int n : { Piece::kMaxLength, 61, 3 })
                for (const bool settled : { false, true })
                {
                    SCOPED_TRACE (std::string (c.name) + ", " + signal.name + ", " + std::to_string (n) + " samples"
                                  + (settled ? ", settled" : ", moving"));
                    const Params p = paramsFor (c);
                    Engine reference;
                    reference.prepare (c.sampleRate, 512);
                    reference.width = kelvo::simd::Width::oneByOne;
                    reference.modPhase[0] = c.lineZeroPhase;
                    std::vector<float> warmL = noise (4000, 7, signal.level), warmR = noise (4000, 8, signal.level);
                    reference.run (warmL.data(), warmR.data(), 4000, p);

                    ChunkSettings s = reference.chunkSettings (p);
                    s.settled = settled;
                    if (n > lines::longestPiece (s, reference.lines[0].length()))
                        continue; // the network takes shorter pieces at these settings

                    std::vector<float> outL = signal.left, outR = signal.right;
                    Piece piece{};
                    piece.n = n;
                    piece.outL = outL.data();
                    piece.outR = outR.data();
                    for (int i = 0; i < n; ++i)
                    {
                        piece.inL[i] = signal.left[(size_t) i];
                        piece.inR[i] = signal.right[(size_t) i];
                        piece.distance[i] = ashgrove::limitReadDistance (s.predelayTarget, reference.predelayL.length());
                    }
                    for (int i = n; i < Piece::kPadded; ++i)
                        piece.distance[i] = piece.distance[n - 1];

                    const auto stageOf = [] (const lines::Stages& stages, int index)
                    {
                        const lines::Stages::Stage all[] = { stages.preDelay, stages.readAndDamp, stages.diffuse, stages.mixAndWrite, stages.outputMix };
                        return all[index];
                    };
                    const char* const names[] = { "pre-delay", "reads and damping", "diffusion", "mixing", "output" };
                    for (int stage = 0; stage < 5; ++stage)
                    {
                        SCOPED_TRACE (names[stage]);
                        const Engine before = reference;
                        const Piece input = piece;
                        std::vector<float> outputL = outL, outputR = outR;
                        stageOf (lines::stagesOneSample(), stage) (reference, s, piece);
                        for (const Width& width : widths())
                        {
                            if (! width.available)
                                continue;
                            SCOPED_TRACE (width.name);
                            Engine reverb = before;
                            Piece lanes = input;
                            std::vector<float> laneOutL = outputL, laneOutR = outputR;
                            lanes.outL = laneOutL.data();
                            lanes.outR = laneOutR.data();
                            stageOf (width.stages(), stage) (reverb, s, lanes);
                            expectSameState (reverb, reference);
                            EXPECT_TRUE (sameBits (lanes.dL, piece.dL, (size_t) n) && sameBits (lanes.dR, piece.dR, (size_t) n)) << "input path";
                            EXPECT_TRUE (sameBits (lanes.wetL, piece.wetL, (size_t) n) && sameBits (lanes.wetR, piece.wetR, (size_t) n)) << "wet taps";
                            // The mixing writes the lines' inputs straight into the
                            // lines where it can, so y is then scratch.
                            const bool yIsScratch = stage == 3;
                            for (int k = 0; k < Engine::kNumLines; ++k)
                                EXPECT_TRUE (sameBits (lanes.swing[k], piece.swing[k], (size_t) n)
                                             && (yIsScratch || sameBits (lanes.y[k], piece.y[k], (size_t) n))
                                             && sameBits (lanes.u[k], piece.u[k], (size_t) n))
                                    << "line " << k;
                            EXPECT_TRUE (sameBits (laneOutL, outL) && sameBits (laneOutR, outR)) << "output";
                        }
                    }
                }
}

// The soft limit looks at a sample's eight line inputs together. A NaN on
// some of them (here the left input, injected into the even lines) must not
// hide a hot odd line from it: every width limits line 1 as the one-sample
// form does.
TEST (ReverbWidths, aNaNLineDoesNotHideAHotLineFromTheSoftLimit)
{
    Params p;
    p.enabled = true;
    Engine reference;
    reference.prepare (48000.0f, 512);
    const ChunkSettings s = reference.chunkSettings (p);
    Piece piece{};
    piece.n = 16;
    for (int i = 0; i < Piece::kPadded; ++i)
    {
        piece.dL[i] = std::numeric_limits<float>::quiet_NaN();
        piece.dR[i] = 0.0f;
        for (int k = 0; k < Engine::kNumLines; ++k)
            piece.u[k][i] = k % 2 == 0 ? 8.0f : -8.0f; // line 1's input is 22.6 before the limit
    }
    const Engine before = reference;
    Piece referencePiece = piece;
    lines::stagesOneSample().mixAndWrite (reference, s, referencePiece);
    const float limited = reference.lines[1].data[(size_t) before.lines[1].write];
    EXPECT_GT (limited, 1.5f);
    EXPECT_LE (limited, 2.0f);
    for (const Width& width : widths())
    {
        if (! width.available)
            continue;
        SCOPED_TRACE (width.name);
        Engine reverb = before;
        Piece lanes = piece;
        width.stages().mixAndWrite (reverb, s, lanes);
        expectSameState (reverb, reference);
    }
}

// Random settings changed at every block, random block sizes and
// capacities, sample rates across the range, mono and stereo calls, input
// quiet or hot enough for the soft limit, and swings from still to
// reaching down near the write index: every width keeps to the one-sample
// form's samples and state.
TEST (ReverbWidths, randomSettingsAndBlocksKeepToTheOneSampleForm)
{
    std::mt19937 rng (9043u);
    const auto uniform = [&rng] (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (rng); };
    const auto integer = [&rng] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); };
    const auto chance = [&rng] (double p) { return std::bernoulli_distribution (p) (rng); };

    for (int trial = 0; trial < 12; ++trial)
    {
        SCOPED_TRACE (trial);
        const float sampleRate = trial == 0 ? 22050.0f : trial == 1 ? 192000.0f : uniform (22050.0f, 192000.0f);
        const bool mono = trial % 3 == 2;
        const float level = trial % 4 == 3 ? 8.0f : 1.0f; // into the soft limit
        // Beyond the knob's range, line 0's reads come within 2 samples of
        // the write index once its modulator passes phase 0.653, about 0.1 s
        // after the start here, whatever the sample rate.
        const bool nearReads = trial % 4 == 1;
        const int n = (int) (0.2f * sampleRate);
        const std::vector<float> inL = noise (n, 100u + (unsigned) trial, level), inR = noise (n, 200u + (unsigned) trial, level);

        const int capacity = integer (1, 600);
        float phases[Engine::kNumLines];
        for (int k = 0; k < Engine::kNumLines; ++k)
            phases[k] = k == 0 && nearReads ? uniform (0.62f, 0.63f) : uniform (0.0f, 1.0f);
        std::vector<int> sizes;
        std::vector<Params> settings;
        for (int offset = 0; offset < n;)
        {
            sizes.push_back (std::min (integer (1, 700), n - offset));
            offset += sizes.back();
            Params p;
            p.decay = uniform (0.2f, 20.0f);
            p.predelayMs = chance (0.3) ? uniform (0.0f, 2.0f) : uniform (0.0f, 250.0f);
            p.tone = uniform (0.0f, 1.0f);
            p.modDepth = nearReads ? 40.0f : uniform (0.0f, 1.0f);
            p.lowCutHz = uniform (20.0f, 600.0f);
            p.width = uniform (0.0f, 1.5f);
            p.mix = uniform (0.0f, 1.0f);
            p.gainDb = uniform (-36.0f, 12.0f);
            p.freeze = chance (0.15);
            p.enabled = ! chance (0.15);
            settings.push_back (p);
        }

        const auto render = [&] (kelvo::simd::Width width, Engine& reverb)
        {
            reverb.prepare (sampleRate, capacity);
            reverb.width = width;
            std::copy (phases, phases + Engine::kNumLines, reverb.modPhase);
            std::vector<float> left = inL, right = inR;
            for (size_t b = 0, offset = 0; b < sizes.size(); offset += (size_t) sizes[b], ++b)
                reverb.run (left.data() + offset, mono ? nullptr : right.data() + offset, sizes[b], settings[b]);
            left.insert (left.end(), right.begin(), right.end());
            return left;
        };
        expectEveryWidthAsOneSample (render);
    }
}
