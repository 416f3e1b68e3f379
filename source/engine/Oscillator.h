#pragma once

#include <algorithm>
#include <cmath>

#include "../dsp/FastMath.h"

namespace kelvo::osc
{

// Choice order of the oscillator waveform parameter.
enum class Wave
{
    saw,
    square,
    triangle,
    sine
};

// The choice index truncated; anything beyond the list selects the sine.
inline Wave waveFromChoice (float choice)
{
    switch ((int) choice)
    {
        case 0: return Wave::saw;
        case 1: return Wave::square;
        case 2: return Wave::triangle;
        default: return Wave::sine;
    }
}

// Highest phase increment in cycles per sample, whatever the pitch modulation.
constexpr float kMaxIncrement = 0.45f;

inline float increment (float frequencyHz, float inverseSampleRate)
{
    return std::min (frequencyHz * inverseSampleRate, kMaxIncrement);
}

inline float frac (float x) { return x - std::floor (x); }

// Two-sample polynomial band-limited step (polyBLEP): the residual around a
// discontinuity at phase 0, dt cycles wide on each side. Added where the
// waveform jumps up by 2, subtracted where it jumps down by 2. With dt above
// 0.5 (strong phase modulation) the two branches overlap and the first wins.
inline float transitionCorrection (float t, float dt)
{
    if (t < dt)
    {
        const float u = t / dt;
        return 2.0f * u - u * u - 1.0f;
    }
    if (t > 1.0f - dt)
    {
        const float u = (t - 1.0f) / dt;
        return u * u + 2.0f * u + 1.0f;
    }
    return 0.0f;
}

// Rising ramp from -1 to +1; shape has no effect.
inline float saw (float phase, float dt)
{
    return 2.0f * phase - 1.0f - transitionCorrection (phase, dt);
}

// Pulse from 50 % (shape 0) down to 5 % (shape 1). The pulse's average
// (2w - 1) is removed, so every width sits centred on zero and a swept width
// does not move the filter's operating point.
inline float square (float phase, float dt, float shape)
{
    const float width = 0.5f - 0.45f * shape;
    const float naive = phase < width ? 1.0f : -1.0f;
    return naive + transitionCorrection (phase, dt)
         - transitionCorrection (frac (phase - width), dt)
         - (2.0f * width - 1.0f);
}

// Triangle with a gain of 1 to 4, folded back at the ±1 rails (two
// reflections always suffice at gain 4; four are allowed).
inline float triangle (float phase, float shape)
{
    float y = (1.0f + 3.0f * shape) * (1.0f - 4.0f * std::abs (phase - 0.5f));
    for (int i = 0; i < 4 && (y > 1.0f || y < -1.0f); ++i)
        y = y > 1.0f ? 2.0f - y : -2.0f - y;
    return y;
}

// Sine, or a sine-shaped fold of it: sin (pi/2 (1 + 4 s) sin (2 pi r)). The
// fold takes over at shape 0.001, where it is already audibly rounder and
// squarer than the plain sine.
inline float sine (float phase, float shape)
{
    const float v = fastmath::sin2pi (phase); // sin (2 pi phase)
    if (shape < 0.001f)
        return v;
    return fastmath::sin (1.57079633f * (1.0f + 4.0f * shape) * v); // |argument| <= 5 pi / 2
}

inline float wave (Wave type, float phase, float dt, float shape)
{
    switch (type)
    {
        case Wave::saw: return saw (phase, dt);
        case Wave::square: return square (phase, dt, shape);
        case Wave::triangle: return triangle (phase, shape);
        case Wave::sine:
        default: return sine (phase, shape);
    }
}

// Where VCO 1 is read under phase modulation fm (cycles), and the width of
// its corrections. fm moves the read point, never the stored phase; any
// nonzero amount widens the corrections by 1 + 4 |fm|, since the modulated
// waveform's jumps move faster than the phase does.
struct PhaseRead
{
    float phase;
    float width;
};

inline PhaseRead phaseModulatedRead (float phase, float inc, float fm)
{
    if (fm == 0.0f)
        return { phase, inc };
    return { frac (phase + fm), inc * (1.0f + 4.0f * std::abs (fm)) };
}

// Advances both phases one sample. With hard sync, VCO 2 restarts whenever
// VCO 1 wraps, at the sub-sample moment of that wrap: VCO 1's overshoot past
// 1, converted into VCO 2 cycles. The restarted phase lies below inc2, so the
// square and saw corrections treat it like an ordinary wrap.
inline void advancePhases (float& phase1, float& phase2, float inc1, float inc2, bool hardSync)
{
    phase1 += inc1;
    const bool wrapped = phase1 >= 1.0f;
    if (wrapped)
        phase1 -= 1.0f;

    float next = phase2 + inc2;
    if (hardSync && wrapped)
        next = phase1 * (inc2 / inc1);
    if (next >= 1.0f)
        next -= std::floor (next);
    phase2 = next;
}

} // namespace kelvo::osc
