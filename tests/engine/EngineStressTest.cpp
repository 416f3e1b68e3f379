/*
 * Feeds engines random patches, events and out-of-range values, and checks that the output stays
 * finite and that playing can recover or end. The fixture owns one random generator, and its
 * helpers draw from it in turn to fill parameters, patch cables and send events. One test plays
 * and then releases everything at several sample rates; the other puts a set of extreme values
 * into one parameter after another at 48 kHz. Both reuse the same pair of buffers from block to
 * block, so samples have to be checked before the next process() call overwrites them.
 */
#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{

using namespace kelvo;

// Random patches, random cables and dense random playing over the supported
// sample rates: the engine must never output a non-finite sample, and every
// voice must end once all notes are released.
class EngineStress : public ::testing::TestWithParam<double>
{
protected:
    // The fixed seed lets a failure be repeated with the same build. GoogleTest makes a new
    // fixture for each test, so every sample rate starts from the same point in the sequence.
    // Adding or removing a single draw changes all the values drawn after it.
    std::mt19937 rng { 20240611u };

    float uniform (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (rng); }
    // Both ends are included, so integer (0, 6) has seven outcomes; the real-valued version above
    // is defined to exclude its upper end.
    int integer (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); }
    bool chance (double p) { return std::bernoulli_distribution (p) (rng); }

    // Something a misbehaving host or a corrupted automation lane might send.
    float wildValue (const ParamInfo& row)
    {
        // Scaling by the span puts the first two cases outside the range whatever its size: for 0
        // to 1 they give -1 and 11.
        const float span = row.max - row.min;
        switch (integer (0, 6))
        {
            case 0: return row.min - span;
            case 1: return row.max + 10.0f * span;
            case 2: return std::numeric_limits<float>::quiet_NaN();
            case 3: return std::numeric_limits<float>::infinity();
            case 4: return -std::numeric_limits<float>::infinity();
            case 5: return 1.0e30f;
            default: return -1.0e30f;
        }
    }

    void randomiseParam (Engine& engine, int index, bool allowWild)
    {
        const ParamInfo& row = paramTable()[index];
        // The effect levels belong to the effects' own contract; they stay in range.
        const bool effectLevel = index == param::dmix || index == param::rmix;
        // The chance is drawn only when wild values are allowed for this parameter, so the flag
        // also changes the random sequence that follows. Otherwise a choice gets a whole number,
        // both ends included, and a continuous parameter any value in its range.
        if (allowWild && ! effectLevel && chance (0.04))
            engine.params[index] = wildValue (row);
        else if (row.isChoice())
            engine.params[index] = (float) integer ((int) row.min, (int) row.max);
        else
            engine.params[index] = uniform (row.min, row.max);
    }

    void randomisePatch (Engine& engine, bool allowWild)
    {
        // Cables are stored in the same parameter array, so they are patched after this loop. The
        // other order would overwrite the chosen connections, and as it stands a patched cable
        // also loses any wild value it was given here.
        for (int i = 0; i < kNumParams; ++i)
            randomiseParam (engine, i, allowWild);
        // Most cables patched, so the modulation paths are exercised.
        for (int cable = 0; cable < kNumCables; ++cable)
            if (chance (0.75))
                enginetest::setCable (engine, cable, integer (1, 12), integer (1, 12), uniform (-1.0f, 1.0f));
    }

    void randomEvent (Engine& engine)
    {
        // The limits are cumulative percentages: 45 % note-on, 40 % note-off, 4 % pedal, 4 % pitch
        // bend, 3 % mod wheel, and 1 % each for tempo, vmode, allNotesOff and allSoundOff.
        // Note-offs pick any note, so many have no matching note-on. The upper bend limit is that
        // of a 14-bit MIDI value, (16383 - 8192) / 8192.
        const int kind = integer (0, 99);
        if (kind < 45)
            engine.noteOn (integer (0, 127), uniform (0.0f, 1.0f));
        else if (kind < 85)
            engine.noteOff (integer (0, 127));
        else if (kind < 89)
            engine.setSustainPedal (chance (0.5));
        else if (kind < 93)
            engine.pitchBend = uniform (-1.0f, 8191.0f / 8192.0f);
        else if (kind < 96)
            engine.modWheel = uniform (0.0f, 1.0f);
        else if (kind < 97)
            engine.bpm = uniform (20.0f, 400.0f);
        else if (kind < 98)
            engine.params[param::vmode] = 1.0f - engine.params[param::vmode];
        else if (kind < 99)
            engine.allNotesOff();
        else
            engine.allSoundOff();
    }

    static int activeVoices (const Engine& engine)
    {
        int n = 0;
        for (const auto& v : engine.voices)
            n += v.active ? 1 : 0;
        return n;
    }
};

TEST_P (EngineStress, RandomPatchesAndPlayingStayFiniteAndEveryVoiceEnds)
{
    const double sampleRate = GetParam();
    const int maxBlock = 512;
    std::vector<float> left ((size_t) maxBlock), right ((size_t) maxBlock);

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (::testing::Message() << "round " << round);
        Engine engine;
        // The patch is set before prepare, so the engine may have to start up with wild values
        // already in place. The generator runs on between rounds, which gives each round a
        // different patch.
        randomisePatch (engine, true);
        engine.prepare (sampleRate, maxBlock);

        // Dense playing with parameters moving between blocks.
        const int playSamples = (int) (0.5 * sampleRate);
        for (int done = 0; done < playSamples;)
        {
            // Several events, or none, can fall between two blocks, so a note may start and stop
            // without a sample in between.
            const int events = integer (0, 4);
            for (int e = 0; e < events; ++e)
                randomEvent (engine);
            // About one block in five is preceded by changes to one to six parameters, and the
            // same parameter may be drawn twice.
            if (chance (0.2))
                for (int k = integer (1, 6); k > 0; --k)
                    randomiseParam (engine, integer (0, kNumParams - 1), true);

            // Block lengths vary from 1 to 512, and the cap makes the last block end exactly at
            // playSamples, so `done` cannot overshoot.
            const int n = std::min (integer (1, maxBlock), playSamples - done);
            engine.process (left.data(), right.data(), n);
            for (int i = 0; i < n; ++i)
            {
                ASSERT_TRUE (std::isfinite (left[(size_t) i]) && std::isfinite (right[(size_t) i]))
                    << "sample " << done + i << " at " << sampleRate << " Hz";
                ASSERT_LE (std::abs (left[(size_t) i]), 1.0f);
                ASSERT_LE (std::abs (right[(size_t) i]), 1.0f);
            }
            ASSERT_TRUE (std::isfinite (engine.outputPeak));
            done += n;
        }

        // Release everything, in either VCA mode, and wait out the longest
        // possible release (10 s) plus a margin.
        randomisePatch (engine, false);
        // Rounds 0 and 2 run with the VCA gated and round 1 as a drone, because a voice ends
        // differently in the two modes. This has to follow randomisePatch, which sets vcamode too.
        engine.params[param::vcamode] = (float) (round % 2);
        // The random playing keeps no list of sounding notes, so all 128 are released. The pedal
        // is lifted as well, since it could keep released notes sounding.
        for (int note = 0; note < 128; ++note)
            engine.noteOff (note);
        engine.setSustainPedal (false);

        // At 48 kHz this is 484800 samples. The loop advances in whole blocks, so `rendered` can
        // pass the limit by up to 511 samples, and a voice that never ends fails the check below
        // instead of hanging the test.
        const long limit = (long) (10.1 * sampleRate);
        long rendered = 0;
        while (activeVoices (engine) > 0 && rendered < limit)
        {
            engine.process (left.data(), right.data(), maxBlock);
            for (int i = 0; i < maxBlock; ++i)
                ASSERT_TRUE (std::isfinite (left[(size_t) i]) && std::isfinite (right[(size_t) i]));
            rendered += maxBlock;
        }
        EXPECT_EQ (activeVoices (engine), 0) << "after " << rendered << " samples";
    }
}

// Every parameter in turn takes every kind of hostile value for a block
// while notes sound and all cables are patched; the output stays finite and
// the instrument plays normally once the values are sane again.
TEST_F (EngineStress, HostileValuesInAnyParameterAreSurvived)
{
    // This is a plain TEST_F on a parameterised fixture, so GetParam() has no value here and the
    // sample rate is fixed.
    Engine engine;
    randomisePatch (engine, false);
    for (int cable = 0; cable < kNumCables; ++cable)
        enginetest::setCable (engine, cable, integer (1, 12), integer (1, 12), uniform (-1.0f, 1.0f));
    engine.params[param::rmix] = 0.0f;
    engine.params[param::dmix] = 0.0f;
    engine.prepare (48000.0, 64);
    // The snapshot supplies the values to restore, both one at a time in the loop and all together
    // at the end.
    const Engine sane = engine;

    std::vector<float> left (64), right (64);
    for (int index = 0; index < kNumParams; ++index)
    {
        if (index == param::dmix || index == param::rmix)
            continue;
        for (float wild : { -1.0e30f, 1.0e30f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
        {
            SCOPED_TRACE (::testing::Message() << paramTable()[index].id << " = " << wild);
            // The notes are struck again for every value, because an earlier one may have silenced
            // the voices, as the reset after a non-finite sample does.
            for (int note : { 36, 60, 61, 84 })
                engine.noteOn (note, 1.0f);
            engine.params[index] = wild;
            engine.process (left.data(), right.data(), 64);
            // Each value stays in place for exactly one block, so the parameters are tested one by
            // one and their effects do not pile up in the patch.
            engine.params[index] = sane.params[index];
            engine.process (left.data(), right.data(), 64);
            for (size_t i = 0; i < left.size(); ++i)
                ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i]));
        }
    }

    std::copy (std::begin (sane.params), std::end (sane.params), engine.params);
    engine.params[param::vcamode] = 1.0f; // DRONE: sound whatever the envelope settings
    engine.params[param::vcalvl] = 1.0f;
    engine.params[param::volume] = 0.0f;
    // A random cable could still turn the level or the pitch of the final note far down, so all of
    // them are disconnected.
    for (int cable = 0; cable < kNumCables; ++cable)
        enginetest::setCable (engine, cable, source::off, dest::off, 0.0f);
    // Voices left over from the loop are stopped first, so the energy measured below can only come
    // from the new note.
    engine.allSoundOff();
    engine.noteOn (48, 1.0f);
    const auto out = enginetest::render (engine, 4800, 64);
    double energy = 0.0;
    for (size_t i = 2400; i < out.left.size(); ++i)
        energy += (double) out.left[i] * out.left[i];
    // The rest of the patch is random, so no particular level can be expected, only some sound. A
    // NaN in the sum would fail this comparison too.
    EXPECT_GT (energy, 0.0);
    EXPECT_TRUE (std::isfinite (engine.smoothedGain) && std::isfinite (engine.smoothedLogCutoff) && std::isfinite (engine.smoothedBend));
}

// Test names may not contain a dot, so the rate is cut to an integer first, giving names such as
// 22050Hz. Rates that differ only after the decimal point would get the same name, which
// GoogleTest rejects.
INSTANTIATE_TEST_SUITE_P (SampleRates, EngineStress, ::testing::Values (22050.0, 44100.0, 48000.0, 96000.0, 192000.0),
                          [] (const ::testing::TestParamInfo<double>& info) { return std::to_string ((int) info.param) + "Hz"; });

} // namespace
