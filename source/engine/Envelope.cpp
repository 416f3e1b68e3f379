/*
 * Turns segment times into the per-sample coefficients used by step(). They depend on the sample
 * rate, but only a changed time recomputes them, so prepare resets the remembered times.
 */
#include "Envelope.h"

#include <algorithm>
#include <cmath>

namespace kelvo
{

void Envelope::prepare (float newSampleRate)
{
    sampleRate = newSampleRate;
    silence();
    sustain = 1.0f;
    lastAttack = -1.0f;
    lastDecay = -1.0f;
    lastRelease = -1.0f;
}

void Envelope::setParameters (float attackSeconds, float decaySeconds, float sustainLevel, float releaseSeconds)
{
    // The floors only matter below the parameters' ranges; they keep the
    // exponents finite.
    if (attackSeconds != lastAttack)
    {
        lastAttack = attackSeconds;
        const double samples = (double) sampleRate * (double) std::max (attackSeconds, 0.0005f);
        // The distance to 1.3 shrinks by this factor per sample: 0.01 s at 48 kHz takes 480
        // samples to go from 1.3 to 0.3, which is level 1.
        attackCoef = std::exp (-envelope::kAttackLogRatio / samples);
        attackStep = (1.0 - attackCoef) * envelope::kAttackTarget;
    }
    if (decaySeconds != lastDecay)
    {
        lastDecay = decaySeconds;
        const double samples = (double) sampleRate * (double) std::max (decaySeconds, 0.001f);
        decayCoef = std::exp (-envelope::kDecayLogRatio / samples);
    }
    if (releaseSeconds != lastRelease)
    {
        lastRelease = releaseSeconds;
        const double samples = (double) sampleRate * (double) std::max (releaseSeconds, 0.001f);
        releaseCoef = std::exp (-envelope::kDecayLogRatio / samples);
    }
    // Needs no exponential, so it is stored on every call.
    sustain = sustainLevel;
}

} // namespace kelvo
