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

} // namespace kelvo::svf
