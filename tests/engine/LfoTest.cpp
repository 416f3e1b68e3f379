#include "engine/Lfo.h"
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

// The noise generator draws only while its samples can reach something,
// and the sample-and-hold latches only while a cable reads it (its clock,
// LFO 2, then moves once per block): otherwise they stand still.
TEST (Lfo, NoiseDrawsOnlyWhileSomethingListens)
{
    struct Case
    {
        const char* name;
        float noiseLevel;
        int source, dest;
        bool draws, latches;
    };
    const Case cases[] = {
        { "ENV 2 into CUTOFF only", 0.0f, source::env2, dest::cutoff, false, false },
        { "noise in the mixer", 0.3f, source::env2, dest::cutoff, true, false },
        { "a cable into NOISE", 0.0f, source::env2, dest::noise, true, false },
        { "a cable from NOISE", 0.0f, source::noise, dest::pan, true, false },
        { "a cable from S&H", 0.0f, source::sampleHold, dest::pan, true, true },
    };
    for (const Case& c : cases)
    {
        auto engine = enginetest::makeDryEngine();
        enginetest::clearCables (*engine);
        enginetest::setCable (*engine, 0, c.source, c.dest, 0.5f);
        engine->params[param::mnoise] = c.noiseLevel;
        engine->params[param::l2rate] = 40.0f;
        engine->noteOn (60, 1.0f);
        const uint32_t before = engine->voices[0].rng;
        const float heldBefore = engine->voices[0].sampleHold;
        std::vector<float> left (4800), right (4800); // 4 LFO 2 wraps at least
        engine->process (left.data(), right.data(), (int) left.size());
        EXPECT_EQ (engine->voices[0].rng != before, c.draws) << c.name;
        EXPECT_EQ (engine->voices[0].sampleHold != heldBefore, c.latches) << c.name;
    }
}

// An LFO nobody hears moves on once per block by the block's steps; patched,
// it steps every sample. Either way it ends a block about where the other
// would, so a cable patched later finds it in its place.
TEST (Lfo, UnheardLfoMovesOnceForTheWholeBlock)
{
    for (const bool heard : { false, true })
    {
        auto engine = enginetest::makeDryEngine();
        enginetest::clearCables (*engine);
        if (heard)
            enginetest::setCable (*engine, 0, source::lfo1, dest::pan, 0.1f);
        engine->params[param::l1rate] = 3.0f;
        engine->noteOn (60, 1.0f);
        const float start = engine->voices[0].lfo1Phase;
        std::vector<float> left (300), right (300);
        engine->process (left.data(), right.data(), (int) left.size());
        const double expected = std::fmod ((double) start + 300.0 * 3.0 / 48000.0, 1.0);
        EXPECT_NEAR (engine->voices[0].lfo1Phase, expected, 1e-5) << (heard ? "heard" : "unheard");
        if (! heard)
        {
            float once = start;
            lfo::advanceBlock (once, 3.0f * (1.0f / 48000.0f), 300);
            EXPECT_EQ (engine->voices[0].lfo1Phase, once) << "one step for the block";
        }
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
