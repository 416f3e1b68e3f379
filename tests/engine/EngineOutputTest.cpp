/*
 * Runs whole engines through process() and checks both the rendered samples and the engine's
 * internal state, which the tests read and write directly. The usual path is to build an engine
 * with makeDryEngine, set parameters or cables, start notes, render a buffer and measure it with
 * peakOf or rmsOf. Parameters are written after prepare, so the tests rely on the engine reading
 * them when it processes a block. Exact comparisons between two engines work because prepare gives
 * every engine the same start phases and random state.
 */
#include "engine/SoftClip.h"

#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

using namespace kelvo;
using enginetest::render;

// Returns the largest magnitude from index `from` onwards, and 0 for an empty range. A NaN sample
// leaves the running peak unchanged, because std::max keeps its first argument when the comparison
// is false, so finiteness has to be asserted separately.
float peakOf (const std::vector<float>& x, size_t from = 0)
{
    float peak = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

// Needs `from` below x.size(): an equal value divides by zero and a larger one wraps the unsigned
// difference. Callers pass half the rendered length, so that the onset of the note does not count.
// A NaN in the range carries through to the result and fails either comparison, greater or less.
double rmsOf (const std::vector<float>& x, size_t from = 0)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (x.size() - from));
}

TEST (EngineOutput, PrepareSeedsEveryVoiceWithItsOwnStartPhases)
{
    auto engine = enginetest::makeDryEngine();
    const auto& first = engine->voices[0];
    // The expected phases are written to four decimals, hence the 1e-4 tolerance, while the
    // integer generator state has to match bit for bit.
    EXPECT_NEAR (first.vco1Phase, 0.6189f, 1e-4f);
    EXPECT_NEAR (first.vco2Phase, 0.5385f, 1e-4f);
    EXPECT_NEAR (first.lfo1Phase, 0.7663f, 1e-4f);
    EXPECT_NEAR (first.lfo2Phase, 0.9890f, 1e-4f);
    EXPECT_EQ (first.rng, 0xFD2D1D04u);

    // Starting b at a + 1 compares each pair of voices once and no voice with itself.
    for (int a = 0; a < Engine::kNumVoices; ++a)
        for (int b = a + 1; b < Engine::kNumVoices; ++b)
        {
            EXPECT_NE (engine->voices[a].vco1Phase, engine->voices[b].vco1Phase);
            EXPECT_NE (engine->voices[a].lfo1Phase, engine->voices[b].lfo1Phase);
        }

    // A second prepare starts from the same seeds: every run sounds the same.
    engine->noteOn (60, 1.0f);
    // Playing moves the phases and the generator on, so the second prepare has something to undo.
    // It also has to end the note that is still sounding.
    render (*engine, 1000);
    engine->prepare (48000.0, 512);
    EXPECT_EQ (engine->voices[0].vco1Phase, first.vco1Phase);
    EXPECT_EQ (engine->voices[0].rng, 0xFD2D1D04u);
    EXPECT_FALSE (engine->voices[0].active);
}

struct ClipCase
{
    const char* name;
    float x;
    float expected;
};

TEST (EngineOutput, SoftClipCurve)
{
    // The expected values follow x (27 + x²) / (27 + 9 x²): 1 gives 28/36, -2 gives -2 · 31/63,
    // and 3 gives 3 · 36/108 = 1. The gap to the rail is (3 - x)³ / (27 + 9 x²), about 1e-11 at
    // 2.999, so the curve meets the held value without a step.
    const ClipCase cases[] = {
        { "zero", 0.0f, 0.0f },
        { "unity gain near zero", 0.001f, 0.001f },
        { "one", 1.0f, 28.0f / 36.0f },
        { "minus two", -2.0f, -2.0f * 31.0f / 63.0f },
        { "exactly 3 meets the rail", 3.0f, 1.0f },
        { "just below 3 is continuous", 2.999f, 1.0f },
        { "4 is held", 4.0f, 1.0f },
        { "-10 is held", -10.0f, -1.0f },
        { "-3", -3.0f, -1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (softClip (c.x), c.expected, 1e-6f);
    }
    // Near -3 and 3 the curve is almost flat, so neighbouring results can differ by rounding
    // alone; the 1e-6 slack absorbs that.
    for (float x = -3.0f; x < 3.0f; x += 0.01f)
        ASSERT_LE (softClip (x), softClip (x + 0.01f) + 1e-6f) << "monotonic at " << x;
}

TEST (EngineOutput, LoudOutputIsClippedAndMetered)
{
    auto engine = enginetest::makeDryEngine();
    engine->params[param::volume] = 12.0f;
    engine->params[param::fdrive] = 1.0f;
    engine->params[param::m1] = 1.0f;
    engine->params[param::m2] = 1.0f;
    engine->params[param::reso] = 1.0f;
    // Eight notes, 36 to 43, at full velocity add up to a level that pushes the output stage to
    // its limit.
    for (int n = 36; n < 44; ++n)
        engine->noteOn (n, 1.0f);
    // A block size equal to the length makes this a single process() call. With smaller blocks an
    // early peak would have decayed in the meter by the end, and the exact comparison with the
    // buffer's peak would not hold.
    const auto out = render (*engine, 9600, 9600);
    const float peak = std::max (peakOf (out.left), peakOf (out.right));
    EXPECT_LE (peak, 1.0f);
    // Without this lower bound a quiet patch would meet the limit of 1 without ever reaching the
    // clipper.
    EXPECT_GT (peak, 0.9f);
    EXPECT_EQ (engine->outputPeak, peak) << "one block: the peak of its output";
}

TEST (EngineOutput, EmptyBlockOnlyDecaysTheMeter)
{
    auto engine = enginetest::makeDryEngine();
    engine->noteOn (60, 1.0f);
    render (*engine, 4800);
    const float peak = engine->outputPeak;
    ASSERT_GT (peak, 0.0f);

    // Clipped output cannot exceed 1, so 5 and 7 show up any write to the buffers, and the
    // different values also reveal a swap of the channels.
    float left[4] = { 5.0f, 5.0f, 5.0f, 5.0f };
    float right[4] = { 7.0f, 7.0f, 7.0f, 7.0f };
    engine->process (left, right, 0);
    EXPECT_FLOAT_EQ (engine->outputPeak, 0.9f * peak);
    // A negative count behaves like zero: nothing is written and the meter falls once more, 0.9 ·
    // 0.9 = 0.81 of the first peak.
    engine->process (left, right, -3);
    EXPECT_FLOAT_EQ (engine->outputPeak, 0.81f * peak);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (left[i], 5.0f);
        EXPECT_EQ (right[i], 7.0f);
    }
}

TEST (EngineOutput, MeterFallsByTenPercentPerSilentBlock)
{
    auto engine = enginetest::makeDryEngine();
    engine->outputPeak = 0.5f;
    // No note is playing, so the block is silent, and it has to be one block: 0.5 · 0.9 = 0.45,
    // where two blocks would give 0.405.
    render (*engine, 64, 64);
    EXPECT_FLOAT_EQ (engine->outputPeak, 0.45f);
}

TEST (EngineOutput, CentredVoiceIsEqualOnBothSidesAndAPanCableMovesIt)
{
    for (float amount : { 0.0f, 1.0f, -1.0f })
    {
        SCOPED_TRACE (amount);
        auto engine = enginetest::makeDryEngine();
        // With every cable off, velocity is the only source that can reach the pan, and at
        // velocity 1 the cable amount alone sets the deflection.
        enginetest::clearCables (*engine);
        if (amount != 0.0f)
            enginetest::setCable (*engine, 0, source::velocity, dest::pan, amount);
        engine->noteOn (60, 1.0f);
        const auto out = render (*engine, 4800);
        // The first sample of a fresh voice carries no modulation yet.
        const float left = peakOf (out.left, 1), right = peakOf (out.right, 1);
        if (amount == 0.0f)
        {
            EXPECT_EQ (out.left, out.right);
            EXPECT_GT (left, 0.01f);
        }
        else if (amount > 0.0f)
        {
            // Full deflection has to mute the far side completely, so this is an exact zero and
            // not a small bound.
            EXPECT_EQ (left, 0.0f);
            EXPECT_GT (right, 0.01f);
        }
        else
        {
            EXPECT_GT (left, 0.01f);
            EXPECT_EQ (right, 0.0f);
        }
    }
}

TEST (EngineOutput, VoiceEndsWhenEnv1GoesIdle)
{
    auto engine = enginetest::makeDryEngine();
    engine->params[param::e1r] = 0.01f;
    // With a 10 s release ENV 2 would still be far from its end when ENV 1 finishes, so finding it
    // idle shows that the end of the voice stopped it.
    engine->params[param::e2r] = 10.0f;
    // This gives the voice's modulation values something to hold, so the zero check at the end
    // means something.
    enginetest::setCable (*engine, 1, source::lfo1, dest::pan, 0.3f);
    engine->noteOn (60, 1.0f);
    render (*engine, 4800);
    auto& voice = engine->voices[0];
    // Read before noteOff, because the length of the release depends on the level it starts from.
    const double releasedFrom = voice.env1.level;
    engine->noteOff (60);

    int samples = 0;
    // One-sample blocks make the count exact, and the 48000 cap ends the loop if the voice never
    // stops.
    while (voice.active && samples < 48000)
    {
        enginetest::renderOne (*engine);
        ++samples;
    }
    // A release from level L takes R ln (1 + 10000 L) / ln (10001). With R = 480 samples, a level
    // of 1 takes all 480 and a level of 0.5 about 444.
    EXPECT_NEAR (samples, 0.01 * 48000 * std::log (1.0 + 10000.0 * releasedFrom) / std::log (10001.0), 1.0);
    EXPECT_EQ (voice.env1.stage, Envelope::idle);
    EXPECT_EQ (voice.env2.stage, Envelope::idle) << "ENV 2 is cut with the voice";
    EXPECT_EQ (voice.env2.level, 0.0);
    for (float m : voice.mod)
        EXPECT_EQ (m, 0.0f);
    EXPECT_EQ (voice.svf1[0], 0.0f);
    EXPECT_EQ (voice.svf1[1], 0.0f);
    EXPECT_EQ (voice.svf2[1], 0.0f);
}

TEST (EngineOutput, DroneSoundsAtVcaLevelWhateverEnv1Does)
{
    auto makeVoice = [] (float vcaMode) {
        auto engine = enginetest::makeDryEngine();
        engine->params[param::vcamode] = vcaMode;
        engine->params[param::e1a] = 10.0f; // ENV 1 stays near 0 for the whole test
        engine->params[param::vcalvl] = 0.5f;
        engine->noteOn (57, 1.0f);
        return engine;
    };
    auto drone = makeVoice (1.0f);
    auto gated = makeVoice (0.0f);
    const auto droneOut = render (*drone, 9600);
    const auto gatedOut = render (*gated, 9600);
    EXPECT_GT (rmsOf (droneOut.left, 4800), 0.02);
    // The render covers 0.2 s of the 10 s attack, where ENV 1 has reached only 1.3 (1 -
    // (0.3/1.3)^0.02), about 0.04. The drone ignores that envelope and is far louder.
    EXPECT_LT (rmsOf (gatedOut.left, 4800), 0.05 * rmsOf (droneOut.left, 4800));

    // Doubling the VCA level doubles the drone (the output stage is nearly
    // linear at this level).
    auto louder = makeVoice (1.0f);
    louder->params[param::vcalvl] = 1.0f;
    const auto louderOut = render (*louder, 9600);
    EXPECT_NEAR (rmsOf (louderOut.left, 4800) / rmsOf (droneOut.left, 4800), 2.0, 0.1);
}

TEST (EngineOutput, DroneVoiceLivesWhileGatedAndEndsAfterItsRelease)
{
    auto engine = enginetest::makeDryEngine();
    engine->params[param::vcamode] = 1.0f;
    engine->params[param::e1d] = 0.01f;
    engine->params[param::e1s] = 0.0f;
    engine->params[param::e1r] = 0.01f;
    engine->noteOn (60, 1.0f);
    const auto held = render (*engine, 48000);
    EXPECT_TRUE (engine->voices[0].active) << "ENV 1 at zero sustain does not end a gated drone";
    // ENV 1 has decayed to zero within the first few hundredths of a second, so the sound in the
    // second half comes from the held gate alone.
    EXPECT_GT (rmsOf (held.left, 24000), 0.02);

    engine->noteOff (60);
    // A 0.01 s release lasts at most 480 samples, so 2400 leave ample room for the voice to end.
    render (*engine, 2400);
    EXPECT_FALSE (engine->voices[0].active);
}

TEST (EngineOutput, NonFiniteSampleResetsAllVoicesAndOutputsSilence)
{
    auto engine = enginetest::makeDryEngine();
    engine->params[param::vmode] = 1.0f;
    engine->noteOn (60, 1.0f);
    engine->noteOn (64, 1.0f);
    // The pedal and the two held notes give the reset some playing state to clear besides the
    // voices.
    engine->setSustainPedal (true);
    render (*engine, 480);

    // Only one voice is damaged, yet the reset has to cover the whole engine, because the NaN
    // would spread through the mix to both channels.
    engine->voices[0].vco1Phase = std::numeric_limits<float>::quiet_NaN();
    const auto out = render (*engine, 64);
    EXPECT_EQ (out.left[0], 0.0f);
    EXPECT_EQ (out.right[0], 0.0f);
    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_TRUE (std::isfinite (out.left[i]));
    EXPECT_FALSE (engine->voices[0].active);
    EXPECT_TRUE (engine->heldNotes.empty());
    EXPECT_FALSE (engine->sustainPedal);

    // The broken phase does not outlive the reset: the next note sounds.
    engine->noteOn (60, 1.0f);
    const auto after = render (*engine, 4800);
    EXPECT_TRUE (engine->voices[0].active);
    EXPECT_GT (rmsOf (after.left, 2400), 0.01);
}

TEST (EngineOutput, NonFiniteOrOutOfRangeParametersDoNotBreakTheEngine)
{
    auto engine = enginetest::makeDryEngine();
    engine->noteOn (60, 1.0f);
    render (*engine, 480);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The bad values cover NaN, both infinities and a huge finite number, and pitchBend adds an
    // input that is not in the parameter array.
    engine->params[param::cutoff] = nan;
    engine->params[param::volume] = inf;
    engine->params[param::l1rate] = 1.0e30f;
    engine->params[param::c1amt] = -inf;
    engine->pitchBend = nan;
    const auto bad = render (*engine, 480);
    for (float x : bad.left)
        ASSERT_TRUE (std::isfinite (x));

    // Back to sane values: sound again, smoothers recovered.
    Engine defaults;
    std::copy (std::begin (defaults.params), std::end (defaults.params), engine->params);
    // The copy overwrites the reverb level that makeDryEngine had set, so it is zeroed again.
    engine->params[param::rmix] = 0.0f;
    engine->pitchBend = 0.0f;
    const auto good = render (*engine, 4800);
    // A smoother feeds its last value into the next one, so a NaN that got in would stay there
    // even after the parameters are restored.
    EXPECT_TRUE (std::isfinite (engine->smoothedLogCutoff));
    EXPECT_TRUE (std::isfinite (engine->smoothedGain));
    EXPECT_TRUE (std::isfinite (engine->smoothedBend));
    EXPECT_GT (rmsOf (good.left, 2400), 0.01);
}

// The echo and reverb levels are held to their table range (0..1), a
// non-finite one read as its default, like every other parameter: a level
// outside the range sounds exactly as the range's end does.
TEST (EngineOutput, EffectLevelsAreHeldToTheirRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        int index;
        float given, heldTo;
    };
    const Case cases[] = {
        { "echo above", param::dmix, 7.0f, 1.0f },
        { "echo below", param::dmix, -3.0f, 0.0f },
        { "echo not a number", param::dmix, nan, paramTable()[param::dmix].def },
        { "reverb above", param::rmix, 40.0f, 1.0f },
        { "reverb below", param::rmix, -0.5f, 0.0f },
        { "reverb not a number", param::rmix, nan, paramTable()[param::rmix].def },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        enginetest::Stereo outputs[2];
        // Run 0 uses the raw value and run 1 the value it should be held to; everything else is
        // identical, including the start phases. For example, an echo level of 7 has to render the
        // same samples as 1.
        for (int run = 0; run < 2; ++run)
        {
            auto engine = enginetest::makeDryEngine();
            engine->params[param::dmix] = 0.5f;
            engine->params[param::rmix] = 0.5f;
            engine->params[c.index] = run == 0 ? c.given : c.heldTo;
            engine->noteOn (60, 1.0f);
            outputs[run] = render (*engine, 12000);
            engine->noteOff (60);
        }
        for (size_t i = 0; i < outputs[0].left.size(); ++i)
        {
            // Equality also rules out NaN in the output, since NaN never equals itself.
            ASSERT_EQ (outputs[0].left[i], outputs[1].left[i]) << "sample " << i;
            ASSERT_EQ (outputs[0].right[i], outputs[1].right[i]) << "sample " << i;
        }
    }
}

} // namespace
