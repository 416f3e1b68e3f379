#include "engine/Envelope.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using kelvo::Envelope;

// Samples the envelope needs, from its current level, to leave `stage`.
int samplesInStage (Envelope& env, int stage, int limit = 50'000'000)
{
    int n = 0;
    while (env.stage == stage && n < limit)
    {
        env.step();
        ++n;
    }
    return n;
}

Envelope makeEnvelope (float sampleRate, float attack, float decay, float sustain, float release)
{
    Envelope env;
    env.prepare (sampleRate);
    env.setParameters (attack, decay, sustain, release);
    return env;
}

// Time to fall from level L to a target T below it when aiming 0.0001 past
// T, as a fraction of the whole 1-to-0 segment time.
double exponentialFraction (double distance)
{
    return std::log (1.0 + 10000.0 * distance) / std::log (10001.0);
}

struct AttackCase
{
    const char* name;
    float sampleRate;
    float attackSeconds;
    int samples; // attack time x sample rate, a whole number
};

TEST (Envelope, AttackFromZeroReachesOneInExactlyTheAttackTime)
{
    const AttackCase cases[] = {
        { "minimum 1 ms at 48 kHz", 48000.0f, 0.001f, 48 },
        { "5 ms at 48 kHz", 48000.0f, 0.005f, 240 },
        { "10 ms at 44.1 kHz", 44100.0f, 0.01f, 441 },
        { "300 ms at 48 kHz", 48000.0f, 0.3f, 14400 },
        { "2 s at 96 kHz", 96000.0f, 2.0f, 192000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto env = makeEnvelope (c.sampleRate, c.attackSeconds, 1.0f, 0.0f, 1.0f);
        env.enterAttack();
        EXPECT_EQ (samplesInStage (env, Envelope::attack), c.samples);
        EXPECT_EQ (env.level, 1.0);
        EXPECT_EQ (env.stage, Envelope::decay);
        // The decay begins in the very next sample.
        env.step();
        EXPECT_LT (env.level, 1.0);
    }
}

TEST (Envelope, AttackCurveIsTheApproachTo1_3)
{
    // Halfway through the attack time the level is 1.3 (1 - (0.3/1.3)^0.5).
    auto env = makeEnvelope (48000.0f, 0.1f, 1.0f, 0.5f, 1.0f);
    env.enterAttack();
    for (int i = 0; i < 2400; ++i)
        env.step();
    EXPECT_NEAR (env.level, 1.3 * (1.0 - std::sqrt (0.3 / 1.3)), 1e-6);
}

struct DecayCase
{
    const char* name;
    float decaySeconds;
    float sustain;
};

// The decay from 1 must enter the sustain stage at
// D * ln (1 + 10000 (1 - S)) / ln (10001), to within a sample, including long
// decays to a high sustain, which stall short of it in single precision.
TEST (Envelope, DecayArrivesAtSustainOnTime)
{
    const DecayCase cases[] = {
        { "2 s to 0.8 (stalls at 0.80031 in single precision)", 2.0f, 0.8f },
        { "10 s to 0.9", 10.0f, 0.9f },
        { "1 s to 0.5", 1.0f, 0.5f },
        { "0.5 s to 0.7", 0.5f, 0.7f },
        { "0.4 s to 0 lasts the whole decay time", 0.4f, 0.0f },
        { "10 s to 0.999", 10.0f, 0.999f },
    };
    const float sampleRate = 48000.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto env = makeEnvelope (sampleRate, 0.001f, c.decaySeconds, c.sustain, 1.0f);
        env.enterAttack();
        samplesInStage (env, Envelope::attack);

        const double expected = c.decaySeconds * sampleRate * exponentialFraction (1.0 - c.sustain);
        const int samples = samplesInStage (env, Envelope::decay, (int) (3 * expected) + 10);
        EXPECT_EQ (env.stage, Envelope::sustainStage);
        EXPECT_NEAR (samples, expected, 1.0);
        EXPECT_EQ ((float) env.level, c.sustain);
    }
}

TEST (Envelope, SustainOneHoldsTheLevelAtOne)
{
    auto env = makeEnvelope (48000.0f, 0.001f, 0.5f, 1.0f, 1.0f);
    env.enterAttack();
    samplesInStage (env, Envelope::attack);
    EXPECT_EQ (samplesInStage (env, Envelope::decay), 1);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ (env.step(), 1.0f);
}

TEST (Envelope, SustainChangedWhileHeldIsFollowedWithA500SampleTimeConstant)
{
    auto env = makeEnvelope (48000.0f, 0.001f, 0.01f, 0.8f, 1.0f);
    env.enterAttack();
    samplesInStage (env, Envelope::attack);
    samplesInStage (env, Envelope::decay);
    ASSERT_EQ (env.stage, Envelope::sustainStage);

    env.setParameters (0.001f, 0.01f, 0.3f, 1.0f);
    for (int n : { 1, 500, 2000 })
    {
        SCOPED_TRACE (n);
        auto copy = env;
        for (int i = 0; i < n; ++i)
            copy.step();
        // Distance to the new target shrinks by (1 - 0.002) per sample.
        EXPECT_NEAR (copy.level, 0.3 + (0.8 - 0.3) * std::pow (0.998, n), 1e-6);
        EXPECT_EQ (copy.stage, Envelope::sustainStage);
    }
}

struct ReleaseCase
{
    const char* name;
    int attackSamples; // how far into a 0.1 s attack the release starts; 0: from the sustain level
    float sustain;
};

// A release from level L lasts R ln (1 + 10000 L) / ln (10001): from 1 the
// whole release time, from mid-attack (about 0.4) about 0.9 R.
TEST (Envelope, ReleaseFromAnyLevelLastsTheExponentialTime)
{
    const ReleaseCase cases[] = {
        { "from sustain 1", 0, 1.0f },
        { "from sustain 0.25", 0, 0.25f },
        { "from mid-attack at about 0.4", 1204, 0.5f },
        { "from early attack", 50, 0.5f },
    };
    const float sampleRate = 48000.0f;
    const float releaseSeconds = 0.7f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto env = makeEnvelope (sampleRate, c.attackSamples > 0 ? 0.1f : 0.001f, 0.01f, c.sustain, releaseSeconds);
        env.enterAttack();
        if (c.attackSamples > 0)
        {
            for (int i = 0; i < c.attackSamples; ++i)
                env.step();
            ASSERT_EQ (env.stage, Envelope::attack);
        }
        else
        {
            samplesInStage (env, Envelope::attack);
            samplesInStage (env, Envelope::decay);
        }

        const double from = env.level;
        env.enterRelease();
        EXPECT_EQ (env.level, from) << "the release starts where the envelope was";
        const double expected = releaseSeconds * sampleRate * exponentialFraction (from);
        EXPECT_NEAR (samplesInStage (env, Envelope::release), expected, 1.0);
        EXPECT_EQ (env.stage, Envelope::idle);
        EXPECT_EQ (env.level, 0.0);
    }
}

TEST (Envelope, NoteOnRestartsTheAttackFromTheCurrentLevel)
{
    auto env = makeEnvelope (48000.0f, 0.01f, 0.1f, 0.5f, 0.5f);
    env.enterAttack();
    samplesInStage (env, Envelope::attack);
    env.enterRelease();
    for (int i = 0; i < 2000; ++i)
        env.step();
    const double releasing = env.level;
    ASSERT_GT (releasing, 0.0);

    env.enterAttack();
    EXPECT_EQ (env.level, releasing);
    const float next = env.step();
    EXPECT_GT (next, (float) releasing);
    EXPECT_NEAR (next, releasing * env.attackCoef + env.attackStep, 1e-7);
}

TEST (Envelope, IdleStaysAtZeroAndReleaseFromIdleDoesNothing)
{
    auto env = makeEnvelope (48000.0f, 0.01f, 0.1f, 0.5f, 0.5f);
    env.enterRelease();
    EXPECT_EQ (env.stage, Envelope::idle);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (env.step(), 0.0f);
}

// Exponentials are evaluated only for the times that changed: a coefficient
// that was tampered with survives a block with the same time.
TEST (Envelope, CoefficientsAreRecomputedOnlyWhenTheirTimeChanges)
{
    auto env = makeEnvelope (48000.0f, 0.01f, 0.1f, 0.5f, 0.2f);
    const Envelope computed = env;
    env.attackCoef = env.decayCoef = env.releaseCoef = -7.0;

    env.setParameters (0.01f, 0.1f, 0.6f, 0.2f);
    EXPECT_EQ (env.attackCoef, -7.0);
    EXPECT_EQ (env.decayCoef, -7.0);
    EXPECT_EQ (env.releaseCoef, -7.0);
    EXPECT_EQ (env.sustain, 0.6f) << "sustain is copied every block";

    env.setParameters (0.01f, 0.3f, 0.6f, 0.2f);
    EXPECT_EQ (env.attackCoef, -7.0);
    EXPECT_LT (computed.decayCoef, env.decayCoef) << "a longer decay falls more slowly per sample";
    EXPECT_EQ (env.releaseCoef, -7.0);

    env.prepare (48000.0f);
    env.setParameters (0.01f, 0.3f, 0.6f, 0.2f);
    EXPECT_EQ (env.attackCoef, computed.attackCoef) << "prepare forces a computation";
    EXPECT_EQ (env.releaseCoef, computed.releaseCoef);
}

TEST (Envelope, TimesBelowTheRangeAreFloored)
{
    // Zero and negative times must not make the exponents infinite.
    auto env = makeEnvelope (48000.0f, 0.0f, -1.0f, 0.5f, 0.0f);
    EXPECT_TRUE (std::isfinite (env.attackCoef));
    EXPECT_TRUE (std::isfinite (env.decayCoef));
    EXPECT_TRUE (std::isfinite (env.releaseCoef));
    env.enterAttack();
    EXPECT_EQ (samplesInStage (env, Envelope::attack), 24) << "0.5 ms floor at 48 kHz";
}

} // namespace
