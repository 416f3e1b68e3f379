#pragma once

#include <algorithm>
#include <cmath>

#include "../dsp/FastMath.h"
#include "../dsp/OneLane.h"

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

using namespace onelane;
#include "LfoBody.h"

} // namespace kelvo::lfo
