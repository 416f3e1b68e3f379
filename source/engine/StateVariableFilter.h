#pragma once

#include "../dsp/OneLane.h"

namespace kelvo::svf
{

// Trapezoidal-integration (topology-preserving) state-variable filter, two
// integrators: ic1 holds the band-pass state, ic2 the low-pass state.
// g = tan (pi fc / fs) is the prewarped integrator gain, k the damping (2 = no
// resonance, 1/Q in general).
using namespace onelane;
#include "StateVariableFilterBody.h"

using Coefficients = CoefficientsOf<float>;
using Outputs = OutputsOf<float>;

inline Coefficients makeCoefficients (float g, float k)
{
    Coefficients c;
    c.a1 = 1.0f / (1.0f + g * (g + k));
    c.a2 = g * c.a1;
    c.a3 = g * c.a2;
    return c;
}

} // namespace kelvo::svf
