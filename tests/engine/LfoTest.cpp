#include "engine/Lfo.h"
#include "engine/PatchCables.h"
#include "engine/VoiceLanes.h"
#include "engine/VoiceRandom.h"

#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using namespace kelvo;

struct WaveCase
{
    const char* name;
    float choice;
    float phase;
    float expected;
};

TEST (Lfo, WaveformsInTheirOwnChoiceOrder)
{
    const WaveCase cases[] = {
        { "SIN quarter", 0.0f, 0.25f, 1.0f },
        { "SIN start", 0.0f, 0.0f, 0.0f },
        { "TRI starts at -1", 1.0f, 0.0f, -1.0f },
        { "TRI mid-cycle +1", 1.0f, 0.5f, 1.0f },
        { "TRI quarter", 1.0f, 0.25f, 0.0f },
        { "SAW falls from +1", 2.0f, 0.0f, 1.0f },
        { "SAW three quarters", 2.0f, 0.75f, -0.5f },
        { "SQR first half", 3.0f, 0.49f, 1.0f },
        { "SQR second half", 3.0f, 0.5f, -1.0f },
        { "beyond the list is SQR", 6.0f, 0.2f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (lfo::output (lfo::waveFromChoice (c.choice), c.phase), c.expected, 1e-6f);
    }
}

struct RateCase
{
    const char* name;
    float rateHz;
    float sync;
    float bpm;
    float expectedHz;
};

TEST (Lfo, TempoSyncSetsTheRate)
{
    const RateCase cases[] = {
        { "free runs at the knob", 3.0f, 0.0f, 120.0f, 3.0f },
        { "1/4 at 120 BPM is 2 Hz whatever the knob", 17.0f, 3.0f, 120.0f, 2.0f },
        { "1/1 at 120 BPM", 3.0f, 1.0f, 120.0f, 0.5f },
        { "1/2 at 60 BPM", 3.0f, 2.0f, 60.0f, 0.5f },
        { "1/8 at 150 BPM", 3.0f, 4.0f, 150.0f, 5.0f },
        { "1/16 at 90 BPM", 3.0f, 5.0f, 90.0f, 6.0f },
        { "beyond the list is 1/16", 3.0f, 9.0f, 90.0f, 6.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FLOAT_EQ (lfo::rateHz (c.rateHz, c.sync, c.bpm), c.expectedHz);
    }
}

TEST (Lfo, SyncedLfoCompletesTwoCyclesPerSecondAt120Bpm)
{
    auto engine = enginetest::makeDryEngine();
    engine->params[param::l1sync] = 3.0f;
    engine->params[param::l1rate] = 0.02f;
    engine->noteOn (60, 1.0f);
    auto& voice = engine->voices[0];
    const float start = voice.lfo1Phase;

    enginetest::render (*engine, 12000); // a quarter second: half a cycle
    EXPECT_NEAR (voice.lfo1Phase, start + 0.5f - (start + 0.5f >= 1.0f ? 1.0f : 0.0f), 1e-4f);
    enginetest::render (*engine, 12000);
    EXPECT_NEAR (voice.lfo1Phase, start, 1e-4f);
}

// The sample-and-hold takes the noise value of exactly the samples in which
// LFO 2 wraps, and holds it in between.
TEST (Lfo, SampleAndHoldLatchesNoiseOnLfo2Wraps)
{
    auto engine = enginetest::makeDryEngine();
    engine->params[param::l2rate] = 40.0f;
    enginetest::setCable (*engine, 1, source::sampleHold, dest::pan, 0.1f); // someone listens
    engine->noteOn (60, 1.0f);
    auto& voice = engine->voices[0];
    int wraps = 0;
    for (int i = 0; i < 48000; ++i)
    {
        const float phaseBefore = voice.lfo2Phase;
        const float heldBefore = voice.sampleHold;
        uint32_t rng = voice.rng;
        const float noise = bipolarDraw (rng);

        enginetest::renderOne (*engine);
        if (voice.lfo2Phase < phaseBefore)
        {
            ++wraps;
            ASSERT_EQ (voice.sampleHold, noise) << i;
        }
        else
        {
            ASSERT_EQ (voice.sampleHold, heldBefore) << i;
        }
    }
    EXPECT_EQ (wraps, 40);
}

// The voice generator draws once per sample while its voice is active,
// and LFO 2's wraps latch the sample-and-hold, whatever the patch: nothing
// listening to the noise changes neither the sequence nor the held value.
TEST (Lfo, NoiseDrawsEverySampleWhateverThePatch)
{
    struct Case
    {
        const char* name;
        float noiseLevel;
        int source, dest;
    };
    const Case cases[] = {
        { "ENV 2 into CUTOFF only", 0.0f, source::env2, dest::cutoff },
        { "noise in the mixer", 0.3f, source::env2, dest::cutoff },
        { "a cable into NOISE", 0.0f, source::env2, dest::noise },
        { "a cable from NOISE", 0.0f, source::noise, dest::pan },
        { "a cable from S&H", 0.0f, source::sampleHold, dest::pan },
    };
    constexpr int kSamples = 4800; // 4 LFO 2 wraps at least; the note holds
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto engine = enginetest::makeDryEngine();
        enginetest::clearCables (*engine);
        enginetest::setCable (*engine, 0, c.source, c.dest, 0.5f);
        engine->params[param::mnoise] = c.noiseLevel;
        engine->params[param::l2rate] = 40.0f;
        engine->noteOn (60, 1.0f);
        const Engine::Voice& voice = engine->voices[0];
        uint32_t expectedRng = voice.rng;
        float phase = voice.lfo2Phase;
        float expectedHold = voice.sampleHold;
        const float increment = 40.0f * (1.0f / 48000.0f);
        for (int s = 0; s < kSamples; ++s)
        {
            const float noise = bipolarDraw (expectedRng);
            if (lfo::advance (phase, increment))
                expectedHold = noise;
        }
        enginetest::render (*engine, kSamples);
        EXPECT_EQ (voice.rng, expectedRng);
        EXPECT_EQ (voice.sampleHold, expectedHold);
    }
}

// How the voice lanes run beside the reference: a note alone takes the
// one-voice loop; a held companion on another voice keeps two voices
// active, so the lanes render (where the width is built and supported).
struct Rendering
{
    const char* name;
    simd::Width rendering;
    bool companion;
};

std::vector<Rendering> renderingsToTry()
{
    std::vector<Rendering> list{ { "one voice alone", simd::Width::oneByOne, false },
                                 { "reference loop with a companion", simd::Width::oneByOne, true } };
    if (simd::runsHere (simd::Width::fourLanes))
        list.push_back ({ "four lanes with a companion", simd::Width::fourLanes, true });
    if (simd::runsHere (simd::Width::eightLanes))
        list.push_back ({ "eight lanes with a companion", simd::Width::eightLanes, true });
    return list;
}

// The number of samples a voice stays active for a note held for
// heldSamples then released: ENV 1 stepped alone until it is idle, the
// sample in which it gets there counting.
int activeSamples (const Engine& engine, int heldSamples)
{
    Envelope env;
    env.prepare (48000.0f);
    const float* p = engine.params;
    env.setParameters (p[param::e1a], p[param::e1d], p[param::e1s], p[param::e1r]);
    env.enterAttack();
    int count = 0;
    for (; count < heldSamples; ++count)
        env.step();
    env.enterRelease();
    do
    {
        env.step();
        ++count;
    } while (! env.isIdle());
    return count;
}

// RANDOM into PAN: the second note's RANDOM value is the draw that follows
// one draw per sample of the first note's whole life, although nothing
// listened to the noise while it played.
TEST (Lfo, RandomOfALaterNoteFollowsThePerSampleDraws)
{
    for (const Rendering& r : renderingsToTry())
    {
        SCOPED_TRACE (r.name);
        auto engine = enginetest::makeDryEngine();
        engine->simdWidth = r.rendering;
        enginetest::clearCables (*engine);
        enginetest::setCable (*engine, 1, source::random, dest::pan, 1.0f);
        engine->params[param::mnoise] = 0.0f;
        engine->params[param::e1r] = 0.01f;
        const int lifetime = activeSamples (*engine, 4800);
        ASSERT_LT (lifetime, 9600) << "the first note must end before the second";

        uint32_t expectedRng = engine->voices[0].rng;
        bipolarDraw (expectedRng); // the first note's RANDOM value
        for (int s = 0; s < lifetime; ++s)
            bipolarDraw (expectedRng);
        const float expectedRandom = bipolarDraw (expectedRng);

        engine->noteOn (60, 0.8f);
        if (r.companion)
            engine->noteOn (36, 0.8f); // voice 1, held throughout
        enginetest::render (*engine, 4800);
        engine->noteOff (60);
        enginetest::render (*engine, 4800);
        ASSERT_FALSE (engine->voices[0].active);
        engine->noteOn (60, 0.8f);
        EXPECT_EQ (engine->voices[0].perNoteRandom, expectedRandom);
        enginetest::render (*engine, 2);
        EXPECT_EQ (engine->voices[0].mod[dest::pan], expectedRandom) << "the pan the second note plays at";
    }
}

// LFO 1 at 40 Hz, read by no cable while the first note plays and ends
// inside a block: it steps once per sample of the note's life and stands
// still after, so the cable patched for the second note starts from that
// phase.
TEST (Lfo, UnreadLfoStepsOnlyWhileItsVoiceIsActive)
{
    for (const Rendering& r : renderingsToTry())
    {
        SCOPED_TRACE (r.name);
        auto engine = enginetest::makeDryEngine();
        engine->simdWidth = r.rendering;
        enginetest::clearCables (*engine);
        engine->params[param::l1rate] = 40.0f;
        engine->params[param::e1r] = 0.01f;
        const int lifetime = activeSamples (*engine, 2560);
        ASSERT_NE (lifetime % 256, 0) << "the note must end inside a block";

        const float increment = 40.0f * (1.0f / 48000.0f);
        float expectedPhase = engine->voices[0].lfo1Phase;
        for (int s = 0; s < lifetime; ++s)
            lfo::advance (expectedPhase, increment);

        engine->noteOn (60, 0.8f);
        if (r.companion)
            engine->noteOn (36, 0.8f);
        enginetest::render (*engine, 2560);
        engine->noteOff (60);
        enginetest::render (*engine, 2560);
        ASSERT_FALSE (engine->voices[0].active);
        EXPECT_EQ (engine->voices[0].lfo1Phase, expectedPhase);

        enginetest::setCable (*engine, 1, source::lfo1, dest::cutoff, 0.8f);
        engine->noteOn (60, 0.8f);
        enginetest::renderOne (*engine);
        lfo::advance (expectedPhase, increment);
        const float lfo = lfo::output (lfo::waveFromChoice (engine->params[param::l1wave]), expectedPhase);
        EXPECT_EQ (engine->voices[0].mod[dest::cutoff], 0.0f + lfo * PatchCables::shapedAmount (0.8f)) << "the modulation's first value";
    }
}

// LFO 1 as a square into LFO2 RATE at full amount: LFO 2 (and the S&H
// clock) alternates between 6 x 16 and 6 / 16 Hz, one sample after LFO 1.
TEST (Lfo, RateCableMovesFourOctavesPerUnit)
{
    auto engine = enginetest::makeDryEngine();
    enginetest::clearCables (*engine);
    enginetest::setCable (*engine, 0, source::lfo1, dest::lfo2Rate, 1.0f);
    engine->params[param::l1wave] = 3.0f;
    engine->params[param::l1rate] = 2.0f;
    engine->params[param::l2rate] = 6.0f;
    engine->noteOn (60, 1.0f);
    auto& voice = engine->voices[0];
    enginetest::renderOne (*engine);

    int fast = 0, slow = 0;
    for (int i = 0; i < 48000; ++i)
    {
        const float lfo1 = voice.mod[dest::lfo2Rate];
        const float before = voice.lfo2Phase;
        enginetest::renderOne (*engine);
        float step = voice.lfo2Phase - before;
        if (step < 0.0f)
            step += 1.0f;
        const float expectedHz = lfo1 > 0.0f ? 96.0f : 0.375f;
        // The phase near 1 resolves steps only to 6e-8 cycles (0.003 Hz here).
        ASSERT_NEAR (step * 48000.0f, expectedHz, expectedHz * 1e-3f + 0.006f) << i;
        (lfo1 > 0.0f ? fast : slow)++;
    }
    EXPECT_NEAR (fast, 24000, 2);
    EXPECT_NEAR (slow, 24000, 2);
}

} // namespace
