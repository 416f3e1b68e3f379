#pragma once

#include "../dsp/OneLane.h"

#include <cstdint>

namespace kelvo
{

// ADSR with exponential segments aimed past their end points (the attack at
// 1.3, decay and release 0.0001 below their targets), so every segment ends
// in finite time with an analog-like curve: from 0 the attack reaches 1 in
// exactly the attack time, from 1 the release reaches 0 in exactly the
// release time.
//
// Level and recursion coefficients are double precision; only the output is
// converted to float. In single precision a long decay towards a high
// sustain stalls a fraction of an ulp above the target (2 s to 0.8 at 48 kHz
// settles at 0.80031) and never enters the sustain stage.
struct Envelope
{
    enum Stage : int32_t
    {
        idle = 0,
        attack = 1,
        decay = 2,
        sustainStage = 3,
        release = 4
    };

    double level = 0.0;
    int32_t stage = idle;
    float sampleRate = 48000.0f;
    float sustain = 1.0f;
    // Parameter values the coefficients were computed from; -1 forces a
    // computation.
    float lastAttack = -1.0f;
    float lastDecay = -1.0f;
    float lastRelease = -1.0f;
    double attackCoef = 0.0;
    double attackStep = 0.0; // per-sample increment towards 1.3
    double decayCoef = 0.0;
    double releaseCoef = 0.0;

    // Idle at level 0, coefficients invalidated.
    void prepare (float newSampleRate);

    // Once per block. Exponentials are only evaluated for a time that changed.
    void setParameters (float attackSeconds, float decaySeconds, float sustainLevel, float releaseSeconds);

    // A note-on restarts the attack from the current level, so retriggers do
    // not click.
    void enterAttack() { stage = attack; }
    void enterRelease()
    {
        if (stage != idle)
            stage = release;
    }
    void silence()
    {
        level = 0.0;
        stage = idle;
    }
    bool isIdle() const { return stage == idle; }

    // The stage that follows one whose end point was reached.
    static constexpr int32_t nextStageAfter (int32_t ended)
    {
        return ended == attack ? decay : ended == decay ? sustainStage
                                                        : idle;
    }

    // Advances one sample and returns the new level.
    inline float step();
};

namespace envelope
{
// The attack is aimed at 1.3 and must end on 1.
constexpr double kAttackTarget = 1.3;
// ln (1.3 / 0.3): from 0, an approach to 1.3 reaches 1 after one time unit.
constexpr double kAttackLogRatio = 1.4663370687934272;
// ln (10001): from 1, an approach to -0.0001 reaches 0 after one time unit.
constexpr double kDecayLogRatio = 9.210440366976517;

using namespace onelane;
#include "EnvelopeBody.h"
} // namespace envelope

inline float Envelope::step()
{
    bool ends = false;
    switch (stage)
    {
        case attack: level = envelope::stepAttack (level, attackCoef, attackStep, ends); break;
        case decay: level = envelope::stepDecay (level, decayCoef, (double) sustain, ends); break;
        case sustainStage: level = envelope::stepSustain (level, (double) sustain); break;
        case release: level = envelope::stepRelease (level, releaseCoef, ends); break;
        default: break;
    }
    if (ends)
        stage = nextStageAfter (stage);
    return (float) level;
}

} // namespace kelvo
