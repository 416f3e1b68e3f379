#pragma once

#include <algorithm>
#include <cmath>

#include "../dsp/FastMath.h"
#include "../dsp/OneLane.h"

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

using namespace onelane;
#include "OscillatorBody.h"

using PhaseRead = PhaseReadOf<float>;

} // namespace kelvo::osc
