#pragma once

#include "SoftClip.h"
#include "StateVariableFilter.h"
#include "../dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace kelvo::vcf
{

// Choice order of the filter mode parameter.
enum class Mode
{
    lp24,
    lp12,
    bandPass,
    highPass
};

// The choice index truncated; anything beyond the list acts as the high-pass.
inline Mode modeFromChoice (float choice)
{
    switch ((int) choice)
    {
        case 0: return Mode::lp24;
        case 1: return Mode::lp12;
        case 2: return Mode::bandPass;
        default: return Mode::highPass;
    }
}

// The drive stage's output gain, 2 / (1 + 1.5 a): the voice loops take it
// once per block instead of dividing every sample.
inline float driveOutputGain (float amount) { return 2.0f / (1.0f + 1.5f * amount); }

// Saturation into the filter, 2 softClip ((1 + 5 a) x) / (1 + 1.5 a). Even at
// drive 0 the stage has a small-signal gain of 2 and a ceiling of 2; at
// drive 1 the gain is 4.8 and the ceiling 0.8, so more drive means more
// distortion at a similar loudness.
inline float drive (float x, float amount)
{
    return softClip ((1.0f + 5.0f * amount) * x) * driveOutputGain (amount);
}

// Per-voice cutoff in log2 Hz: key follow centred on note 60 (pitch in
// semitones, glided, without the bend), five octaves per unit of cable
// modulation.
inline float logCutoff (float knobLogCutoff, float keyFollow, float pitch, float cutoffMod)
{
    return knobLogCutoff + keyFollow * (pitch - 60.0f) * (1.0f / 12.0f) + 5.0f * cutoffMod;
}

// Cutoff in Hz from log2 Hz, kept between 16 Hz and 0.45 fs so the
// prewarped gain stays finite and positive.
inline float cutoffHz (float logCutoff, float sampleRate)
{
    const float hz = fastmath::exp2Float (logCutoff);
    if (hz < 16.0f)
        return 16.0f;
    return std::min (hz, 0.45f * sampleRate);
}

inline float prewarpedGain (float cutoffHz, float sampleRate)
{
    // tan (pi fc / fs): fc up to 0.45 fs keeps the argument within 1.4138,
    // where the fast tangent is within 2e-6 relative.
    return fastmath::tan (3.14159265f * cutoffHz / sampleRate);
}

// Damping from resonance 0..1: k = 2 - 1.96 r gives a quality factor of up
// to 25 in the first stage; the second LP24 stage is damped more (down to
// k2 = 0.8).
inline float firstStageDamping (float resonance) { return 2.0f - 1.96f * resonance; }
inline float secondStageDamping (float resonance) { return 2.0f - 1.2f * resonance; }

// Both stages' coefficients for one prewarped gain and resonance; a voice
// keeps them while its cutoff and resonance stay put.
struct Coefficients
{
    svf::Coefficients first, second;
    float k; // first stage damping
};

inline Coefficients makeCoefficients (float g, float resonance)
{
    const float k = firstStageDamping (resonance);
    return { svf::makeCoefficients (g, k), svf::makeCoefficients (g, secondStageDamping (resonance)), k };
}

// makeCoefficients (prewarpedGain (cutoffHz, sampleRate), resonance) with
// one division where that takes four: a cutoff under audio-rate modulation
// computes this every sample. With g = tan w = s / c,
//   a1 = 1 / (1 + g (g + k)) = c^2 / D,  a2 = g a1 = s c / D,  a3 = g a2 = s^2 / D,
// where D = c^2 + s^2 + k s c, and both stages' 1 / D come from 1 / (D1 D2).
// A few ulps from the direct form; the exact-maths build keeps that.
inline Coefficients coefficientsForCutoff (float cutoffHz, float sampleRate, float inverseSampleRate, float resonance)
{
    if constexpr (fastmath::kExact)
        return makeCoefficients (prewarpedGain (cutoffHz, sampleRate), resonance);

    const fastmath::SineCosine sc = fastmath::sinCosForTan (3.14159265f * cutoffHz * inverseSampleRate);
    const float k1 = firstStageDamping (resonance);
    const float k2 = secondStageDamping (resonance);
    const float cc = sc.cosine * sc.cosine;
    const float ss = sc.sine * sc.sine;
    const float cs = sc.sine * sc.cosine;
    const float d1 = cc + ss + k1 * cs;
    const float d2 = cc + ss + k2 * cs;
    const float r = 1.0f / (d1 * d2);
    const float i1 = d2 * r;
    const float i2 = d1 * r;
    return { { cc * i1, cs * i1, ss * i1 }, { cc * i2, cs * i2, ss * i2 }, k1 };
}

// One sample of the multimode filter. The first stage always runs; the
// second stage (states in stage2) only in LP24, so switching back into LP24
// resumes it where it was left.
inline float process (Mode mode, float input, const Coefficients& c, float* stage1, float* stage2)
{
    const float k = c.k;
    const auto first = svf::step (input, c.first, stage1[0], stage1[1]);

    switch (mode)
    {
        case Mode::lp24:
            return svf::step (first.low, c.second, stage2[0], stage2[1]).low;
        case Mode::lp12:
            return first.low;
        case Mode::bandPass:
            // Scaled 1.5 x at no resonance down to 0.52 x at full resonance.
            return (0.5f + 0.5f * k) * first.band;
        case Mode::highPass:
        default:
            return input - k * first.band - first.low;
    }
}

inline float process (Mode mode, float input, float g, float resonance, float* stage1, float* stage2)
{
    return process (mode, input, makeCoefficients (g, resonance), stage1, stage2);
}

} // namespace kelvo::vcf
