// The voices rendered side by side in SIMD lanes against the one-voice-at-a-
// time reference loop: the same random patches and the same playing through
// both must give the same samples bit for bit and leave the same voice state.

#include "../SameBits.h"
#include "EngineTestHelpers.h"
#include "engine/VoiceLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#if KELVO_FASTMATH_SSE2
namespace
{

using namespace kelvo;

using kelvo::test::sameBits;

// The state a voice carries from one block to the next.
::testing::AssertionResult sameVoice (const Engine::Voice& a, const Engine::Voice& b)
{
    const std::pair<const char*, std::pair<float, float>> floats[] = {
        { "currentPitch", { a.currentPitch, b.currentPitch } },
        { "vco1Phase", { a.vco1Phase, b.vco1Phase } },
        { "vco2Phase", { a.vco2Phase, b.vco2Phase } },
        { "lfo1Phase", { a.lfo1Phase, b.lfo1Phase } },
        { "lfo2Phase", { a.lfo2Phase, b.lfo2Phase } },
        { "sampleHold", { a.sampleHold, b.sampleHold } },
        { "vco1Out", { a.vco1Out, b.vco1Out } },
        { "vco2Out", { a.vco2Out, b.vco2Out } },
        { "svf1 band", { a.svf1[0], b.svf1[0] } },
        { "svf1 low", { a.svf1[1], b.svf1[1] } },
        { "svf2 band", { a.svf2[0], b.svf2[0] } },
        { "svf2 low", { a.svf2[1], b.svf2[1] } },
        { "noteBend", { a.noteBend, b.noteBend } },
        { "pressure", { a.pressure, b.pressure } },
        { "slide", { a.slide, b.slide } },
    };
    for (const auto& [name, values] : floats)
        if (! sameBits (values.first, values.second))
            return ::testing::AssertionFailure() << name << ": " << values.first << " vs " << values.second;
    for (int d = 0; d < kNumPatchPoints; ++d)
        if (! sameBits (a.mod[d], b.mod[d]))
            return ::testing::AssertionFailure() << "mod[" << d << "]: " << a.mod[d] << " vs " << b.mod[d];
    if (a.active != b.active || a.rng != b.rng)
        return ::testing::AssertionFailure() << "active or noise generator differ";
    if (! sameBits (a.env1.level, b.env1.level) || a.env1.stage != b.env1.stage || ! sameBits (a.env2.level, b.env2.level) || a.env2.stage != b.env2.stage)
        return ::testing::AssertionFailure() << "envelopes: " << a.env1.level << "/" << a.env1.stage << " vs " << b.env1.level
                                             << "/" << b.env1.stage << ", " << a.env2.level << " vs " << b.env2.level;
    return ::testing::AssertionSuccess();
}

// Run once with four lanes and once with eight (skipped where the processor
// lacks AVX2).
class VoiceLanesAgainstReference : public ::testing::TestWithParam<simd::Width>
{
protected:
    void SetUp() override
    {
        if (GetParam() == simd::Width::eightLanes && ! simd::runsHere (simd::Width::eightLanes))
            GTEST_SKIP() << "no AVX2 on this processor";
    }

    std::mt19937 rng{ 7741u };

    float uniform (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (rng); }
    int integer (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); }
    bool chance (double p) { return std::bernoulli_distribution (p) (rng); }

    void randomiseParam (Engine& engine, int index)
    {
        const ParamInfo& row = paramTable()[index];
        if (index == param::dmix || index == param::rmix)
            engine.params[index] = 0.0f; // the effects run after the voices either way
        else if (row.isChoice())
            engine.params[index] = (float) integer ((int) row.min, (int) row.max);
        else if (chance (0.1))
            engine.params[index] = row.min; // the ends of the ranges: zero times, zero shapes
        else
            engine.params[index] = uniform (row.min, row.max);
    }

    void randomisePatch (Engine& engine)
    {
        for (int i = 0; i < kNumParams; ++i)
            randomiseParam (engine, i);
        // Short envelopes now and then, so voices end inside blocks.
        if (chance (0.5))
            for (int i : { param::e1a, param::e1d, param::e1r, param::e2r })
                engine.params[i] = uniform (0.0f, 0.02f);
        for (int cable = 0; cable < kNumCables; ++cable)
            if (chance (0.7))
                enginetest::setCable (engine, cable, integer (1, 12), integer (1, 12), uniform (-1.0f, 1.0f));
            else
                enginetest::setCable (engine, cable, source::off, dest::off, 0.0f);
    }

    // One random event, applied to both engines alike.
    void randomEvent (Engine& a, Engine& b)
    {
        const int kind = integer (0, 99);
        const int note = integer (24, 108);
        const float value = uniform (0.0f, 1.0f);
        for (Engine* e : { &a, &b })
        {
            if (kind < 40)
                e->noteOn (note, value);
            else if (kind < 75)
                e->noteOff (note);
            else if (kind < 80)
                e->setSustainPedal (value < 0.5f);
            else if (kind < 85)
                e->pitchBend = 2.0f * value - 1.0f;
            else if (kind < 88)
                e->modWheel = value;
            else if (kind < 90)
                e->params[param::vmode] = value < 0.5f ? 0.0f : 1.0f;
            else if (kind < 91)
                e->allNotesOff();
        }
        if (kind >= 91)
        {
            const int index = integer (0, kNumParams - 1);
            randomiseParam (a, index);
            b.params[index] = a.params[index];
        }
    }

    // One random event of per-note expression: notes on their channels and
    // each channel's values, or now and then one of the events above.
    void randomExpressionEvent (Engine& a, Engine& b)
    {
        const int kind = integer (0, 99);
        const int channel = integer (0, 15);
        const int note = integer (36, 96);
        const float value = uniform (-1.0f, 1.0f);
        for (Engine* e : { &a, &b })
        {
            if (kind < 25)
                e->noteOn (channel, note, std::abs (value));
            else if (kind < 45)
                e->noteOff (channel, note);
            else if (kind < 60)
                e->setChannelBend (channel, 48.0f * value);
            else if (kind < 72)
                e->setChannelPressure (channel, std::abs (value));
            else if (kind < 84)
                e->setChannelSlide (channel, value);
            else if (kind < 90)
                e->setKeyPressure (channel, note, std::abs (value));
        }
        if (kind >= 90)
            randomEvent (a, b);
    }

    // Renders both with the same block sizes; reports the first sample
    // that differs in its bits.
    ::testing::AssertionResult renderAlike (Engine& lanes, Engine& reference, int numSamples)
    {
        std::vector<float> l1 ((size_t) numSamples), r1 ((size_t) numSamples), l2 ((size_t) numSamples), r2 ((size_t) numSamples);
        lanes.process (l1.data(), r1.data(), numSamples);
        reference.process (l2.data(), r2.data(), numSamples);
        for (size_t i = 0; i < (size_t) numSamples; ++i)
            if (! sameBits (l1[i], l2[i]) || ! sameBits (r1[i], r2[i]))
                return ::testing::AssertionFailure() << "sample " << i << ": " << l1[i] << ", " << r1[i] << " vs " << l2[i] << ", " << r2[i];
        for (int v = 0; v < Engine::kNumVoices; ++v)
            if (auto same = sameVoice (lanes.voices[v], reference.voices[v]); ! same)
                return same << " (voice " << v << ")";
        return ::testing::AssertionSuccess();
    }

    // Two engines from one patch, differing only in how the voices run.
    std::pair<Engine, Engine> makePair (const Engine& patch)
    {
        Engine lanes = patch;
        Engine reference = patch;
        lanes.simdWidth = GetParam();
        reference.simdWidth = simd::Width::oneByOne;
        return { lanes, reference };
    }
};

TEST_P (VoiceLanesAgainstReference, RandomPatchesAndPlayingGiveTheSameBits)
{
    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE (::testing::Message() << "round " << round);
        Engine patch;
        randomisePatch (patch);
        patch.prepare (round % 3 == 0 ? 44100.0 : 48000.0, 512);
        auto [lanes, reference] = makePair (patch);

        for (int block = 0; block < 60; ++block)
        {
            for (int e = integer (0, 3); e > 0; --e)
                randomEvent (lanes, reference);
            ASSERT_TRUE (renderAlike (lanes, reference, integer (1, 512))) << "block " << block;
        }
        // Release everything and let the voices end.
        for (Engine* e : { &lanes, &reference })
        {
            e->setSustainPedal (false);
            e->allNotesOff();
        }
        for (int block = 0; block < 10; ++block)
            ASSERT_TRUE (renderAlike (lanes, reference, 512)) << "release block " << block;
    }
}

TEST_P (VoiceLanesAgainstReference, PerNoteExpressionGivesTheSameBits)
{
    for (int round = 0; round < 24; ++round)
    {
        SCOPED_TRACE (::testing::Message() << "round " << round);
        Engine patch;
        randomisePatch (patch);
        // Notes by channel in most rounds; the routes, one or both off now and then.
        patch.setNotesByChannel (round % 4 != 3);
        patch.expressionRoutes = { { integer (0, 12), uniform (-1.0f, 1.0f) }, { integer (0, 12), uniform (-1.0f, 1.0f) } };
        patch.prepare (48000.0, 512);
        auto [lanes, reference] = makePair (patch);

        for (int block = 0; block < 60; ++block)
        {
            for (int e = integer (0, 4); e > 0; --e)
                randomExpressionEvent (lanes, reference);
            ASSERT_TRUE (renderAlike (lanes, reference, integer (1, 512))) << "block " << block;
        }
    }
}

// Fewer voices than lanes (a whole group idle, a group partly idle) and
// DRONE voices that outlive their envelope: the idle lanes must not move.
// (A single voice, as in MONO, takes the reference loop.)
TEST_P (VoiceLanesAgainstReference, IdleLanesStandStill)
{
    struct Case
    {
        const char* name;
        float voiceMode;
        float vcaMode;
        int notes;
    };
    const Case cases[] = {
        { "poly, three notes", 0.0f, 0.0f, 3 },
        { "poly, two notes", 0.0f, 0.0f, 2 },
        { "poly drone, five notes", 0.0f, 1.0f, 5 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        Engine patch;
        randomisePatch (patch);
        patch.params[param::vmode] = c.voiceMode;
        patch.params[param::vcamode] = c.vcaMode;
        patch.params[param::e1a] = 0.001f;
        patch.params[param::e1d] = 0.002f;
        patch.params[param::e1s] = 0.0f;
        patch.prepare (48000.0, 512);
        auto [lanes, reference] = makePair (patch);
        const Engine before = lanes;

        for (int n = 0; n < c.notes; ++n)
            for (Engine* e : { &lanes, &reference })
                e->noteOn (48 + 7 * n, 0.9f);
        ASSERT_TRUE (renderAlike (lanes, reference, 300));
        const int firstIdle = c.voiceMode > 0.5f ? 1 : c.notes;
        for (int v = firstIdle; v < Engine::kNumVoices; ++v)
            EXPECT_TRUE (sameVoice (lanes.voices[v], before.voices[v])) << "voice " << v;
    }
}

// A chord held into sustain, where the envelopes stop moving and their
// steps are skipped: the two paths still agree while it holds, when one
// note is released and another struck in the middle of the hold, and
// through the release. Both envelopes are patched so their levels reach
// the sound. With fewer notes than lanes, the idle lanes beside the held
// ones must not keep the held lanes from counting as steady, nor change
// their samples.
TEST_P (VoiceLanesAgainstReference, HeldChordThroughSustainGivesTheSameBits)
{
    struct Case
    {
        const char* name;
        float sustain1, sustain2;
        int numNotes;
    };
    const Case cases[] = { { "both sustains open", 0.7f, 0.3f, 8 },
                           { "second sustain closed", 0.8f, 0.0f, 8 },
                           { "three notes beside idle lanes", 0.7f, 0.3f, 3 },
                           { "one note", 0.6f, 0.2f, 1 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        Engine patch;
        randomisePatch (patch);
        patch.params[param::vmode] = 0.0f;
        patch.params[param::vcamode] = 0.0f;
        for (int i : { param::e1a, param::e1d, param::e2a, param::e2d })
            patch.params[i] = 0.003f;
        patch.params[param::e1s] = c.sustain1;
        patch.params[param::e2s] = c.sustain2;
        enginetest::setCable (patch, 0, source::env1, dest::pan, 0.5f);
        enginetest::setCable (patch, 1, source::env2, dest::cutoff, 0.4f);
        patch.prepare (48000.0, 512);
        auto [lanes, reference] = makePair (patch);

        const int chord[] = { 48, 52, 55, 58, 60, 64, 67, 71 };
        for (Engine* e : { &lanes, &reference })
            for (int n = 0; n < c.numNotes; ++n)
                e->noteOn (chord[n], 0.8f);
        for (int block = 0; block < 20; ++block)
            ASSERT_TRUE (renderAlike (lanes, reference, 480)) << "hold block " << block;
        for (Engine* e : { &lanes, &reference })
        {
            e->noteOff (55);
            e->noteOn (74, 0.5f);
        }
        for (int block = 0; block < 20; ++block)
            ASSERT_TRUE (renderAlike (lanes, reference, 480)) << "changed block " << block;
        for (Engine* e : { &lanes, &reference })
            e->allNotesOff();
        for (int block = 0; block < 40; ++block)
            ASSERT_TRUE (renderAlike (lanes, reference, 480)) << "release block " << block;
    }
}

// A voice whose state turned non-finite silences everything at that sample
// (the guard's hard reset inside a block); the two paths agree before,
// during and after.
TEST_P (VoiceLanesAgainstReference, NonFiniteGuardInsideABlock)
{
    Engine patch;
    randomisePatch (patch);
    patch.params[param::vcamode] = 1.0f;
    patch.prepare (48000.0, 512);
    auto [lanes, reference] = makePair (patch);
    for (int note : { 40, 52, 64, 76, 88 })
        for (Engine* e : { &lanes, &reference })
            e->noteOn (note, 1.0f);
    ASSERT_TRUE (renderAlike (lanes, reference, 100));
    for (Engine* e : { &lanes, &reference })
        e->voices[3].svf1[0] = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE (renderAlike (lanes, reference, 200));
    for (const Engine::Voice& voice : lanes.voices)
        EXPECT_FALSE (voice.active);
    for (Engine* e : { &lanes, &reference })
        e->noteOn (60, 0.5f);
    ASSERT_TRUE (renderAlike (lanes, reference, 400));
}

INSTANTIATE_TEST_SUITE_P (Widths, VoiceLanesAgainstReference,
                          ::testing::Values (simd::Width::fourLanes, simd::Width::eightLanes),
                          [] (const auto& info) { return info.param == simd::Width::fourLanes ? "FourLanes" : "EightLanes"; });

} // namespace
#endif
