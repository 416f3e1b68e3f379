#pragma once

#include <algorithm>
#include <cmath>

#include "../dsp/FastMath.h"

namespace kelvo::lfo
{

// Choice order of the LFO waveform parameter (not the oscillators' order).
enum class Wave
{
    sine,
    triangle,
    saw,
    square
};

// The choice index truncated; anything beyond the list acts as the square.
inline Wave waveFromChoice (float choice)
{
    switch ((int) choice)
    {
        case 0: return Wave::sine;
        case 1: return Wave::triangle;
        case 2: return Wave::saw;
        default: return Wave::square;
    }
}

// Not band-limited: these are control signals. Range -1..+1.
inline float output (Wave wave, float phase)
{
    switch (wave)
    {
        case Wave::sine: return fastmath::sin2pi (phase); // sin (2 pi phase)
        case Wave::triangle: return 1.0f - 4.0f * std::abs (phase - 0.5f); // -1 at the cycle start
        case Wave::saw: return 1.0f - 2.0f * phase;                        // falling ramp
        case Wave::square:
        default: return phase < 0.5f ? 1.0f : -1.0f;
    }
}

// Length of one cycle in beats for each tempo-sync choice: FREE (unused),
// 1/1, 1/2, 1/4, 1/8, 1/16.
inline float syncBeats (int syncChoice)
{
    static constexpr float lbeats[] = { 0.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.25f };
    return lbeats[std::clamp (syncChoice, 0, 5)];
}

// Free-running rate, or one cycle per sync length at the tempo.
inline float rateHz (float rateParamHz, float syncChoice, float bpm)
{
    const int sync = (int) syncChoice;
    if (sync > 0)
        return (bpm / 60.0f) / syncBeats (sync);
    return rateParamHz;
}

// Advances a phase in cycles; returns true when it wrapped.
inline bool advance (float& phase, float increment)
{
    phase += increment;
    if (phase >= 1.0f)
    {
        phase -= std::floor (phase);
        return true;
    }
    return false;
}

} // namespace kelvo::lfo
