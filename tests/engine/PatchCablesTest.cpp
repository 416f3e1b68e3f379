#include "engine/PatchCables.h"
#include "engine/VoiceRandom.h"

#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using namespace kelvo;
using enginetest::setCable;

struct CableParams
{
    float params[kNumParams] = {};

    CableParams() = default;
    CableParams& cable (int n, float src, float dst, float amount)
    {
        params[param::cableSource (n)] = src;
        params[param::cableDest (n)] = dst;
        params[param::cableAmount (n)] = amount;
        return *this;
    }
    PatchCables decoded() const
    {
        PatchCables cables;
        cables.decode (params);
        return cables;
    }
};

struct AmountCase
{
    const char* name;
    float amount;
    float shaped;
};

TEST (PatchCables, AmountIsASignedSquare)
{
    const AmountCase cases[] = {
        { "half adds a quarter", 0.5f, 0.25f },
        { "full scale", 1.0f, 1.0f },
        { "inverted full scale", -1.0f, -1.0f },
        { "inverted half", -0.5f, -0.25f },
        { "zero", 0.0f, 0.0f },
        { "fine near zero", 0.1f, 0.01f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto cables = CableParams().cable (3, source::lfo1, dest::cutoff, c.amount).decoded();
        ASSERT_EQ (cables.numActive, 1);
        EXPECT_FLOAT_EQ (cables.active[0].amount, c.shaped);
    }
}

struct IndexCase
{
    const char* name;
    float src, dst;
    bool active;
    int source, dest;
};

TEST (PatchCables, ACableNeedsBothEnds)
{
    const IndexCase cases[] = {
        { "both ends", source::lfo2, dest::pan, true, source::lfo2, dest::pan },
        { "destination OFF", source::lfo2, dest::off, false, 0, 0 },
        { "source OFF", source::off, dest::pan, false, 0, 0 },
        { "fractions truncate", 3.9f, 6.99f, true, 3, 6 },
        { "below 1 is OFF", 0.99f, 6.0f, false, 0, 0 },
        { "beyond the list is the last entry", 40.0f, 13.0f, true, source::random, dest::noise },
        { "negative is OFF", -2.0f, 6.0f, false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto cables = CableParams().cable (5, c.src, c.dst, 1.0f).decoded();
        ASSERT_EQ (cables.numActive, c.active ? 1 : 0);
        if (c.active)
        {
            EXPECT_EQ (cables.active[0].source, c.source);
            EXPECT_EQ (cables.active[0].dest, c.dest);
        }
    }
}

TEST (PatchCables, CablesOnOneDestinationAddAndOppositeOnesCancel)
{
    float sources[kNumPatchPoints] = {};
    sources[source::lfo1] = 0.8f;
    sources[source::env2] = 0.5f;

    const auto opposite = CableParams().cable (0, source::lfo1, dest::cutoff, 1.0f).cable (7, source::lfo1, dest::cutoff, -1.0f).decoded();
    float dests[kNumPatchPoints] = {};
    opposite.accumulate (sources, dests);
    EXPECT_EQ (dests[dest::cutoff], 0.0f);

    const auto adding = CableParams().cable (0, source::lfo1, dest::cutoff, 0.5f).cable (1, source::env2, dest::cutoff, 1.0f).cable (2, source::env2, dest::reso, -0.5f).decoded();
    float sums[kNumPatchPoints] = {};
    adding.accumulate (sources, sums);
    EXPECT_FLOAT_EQ (sums[dest::cutoff], 0.8f * 0.25f + 0.5f);
    EXPECT_FLOAT_EQ (sums[dest::reso], -0.125f);
    EXPECT_EQ (sums[dest::off], 0.0f);
}

TEST (PatchCables, OppositeCablesLeaveTheSoundBitForBitUnchanged)
{
    auto plain = enginetest::makeDryEngine();
    auto patched = enginetest::makeDryEngine();
    enginetest::clearCables (*plain);
    enginetest::clearCables (*patched);
    setCable (*patched, 2, source::lfo1, dest::cutoff, 1.0f);
    setCable (*patched, 6, source::lfo1, dest::cutoff, -1.0f);
    for (auto* e : { plain.get(), patched.get() })
    {
        e->noteOn (48, 1.0f);
        e->noteOn (55, 0.7f);
    }
    const auto a = enginetest::render (*plain, 4800);
    const auto b = enginetest::render (*patched, 4800);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

// Each per-voice source arrives in the destination vector of the sample it
// was computed in (and acts in the next one).
TEST (PatchCables, SourcesCarryTheVoicesValues)
{
    struct SourceCase
    {
        const char* name;
        int source;
        float (*expected) (const Engine&, uint32_t rngBefore);
    };
    const SourceCase cases[] = {
        { "VELO", source::velocity, [] (const Engine&, uint32_t) { return 0.6f; } },
        { "KEY at note 84", source::key, [] (const Engine&, uint32_t) { return 0.5f; } },
        { "WHEEL", source::wheel, [] (const Engine&, uint32_t) { return 0.3f; } },
        { "RANDOM", source::random, [] (const Engine& e, uint32_t) { return e.voices[0].perNoteRandom; } },
        { "ENV 1 after its step", source::env1, [] (const Engine& e, uint32_t) { return (float) e.voices[0].env1.level; } },
        { "NOISE drawn this sample", source::noise, [] (const Engine&, uint32_t rng) { return bipolarDraw (rng); } },
        { "VCO 1 of the previous sample", source::vco1, [] (const Engine&, uint32_t) { return 0.0f; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto engine = enginetest::makeDryEngine();
        enginetest::clearCables (*engine);
        setCable (*engine, 4, c.source, dest::lfo2Rate, 1.0f);
        engine->modWheel = 0.3f;
        engine->noteOn (84, 0.6f);
        const uint32_t rngBefore = engine->voices[0].rng;
        enginetest::renderOne (*engine);
        EXPECT_FLOAT_EQ (engine->voices[0].mod[dest::lfo2Rate], c.expected (*engine, rngBefore));
    }
}

// The table's default patch, ENV 2 into CUTOFF at 50 %, opens the filter by
// 5 x 0.25 = 1.25 octaves at the envelope's peak.
TEST (PatchCables, DefaultPatchOpensTheFilter1_25OctavesAtTheEnv2Peak)
{
    auto engine = enginetest::makeDryEngine();
    engine->noteOn (60, 1.0f);
    auto& voice = engine->voices[0];
    int guard = 0;
    while (voice.env2.stage == Envelope::attack && ++guard < 10000)
        enginetest::renderOne (*engine);
    ASSERT_EQ (voice.env2.level, 1.0);
    EXPECT_FLOAT_EQ (5.0f * voice.mod[dest::cutoff], 1.25f);
}

} // namespace
