#pragma once

namespace kelvo::svf
{

// Trapezoidal-integration (topology-preserving) state-variable filter, two
// integrators: ic1 holds the band-pass state, ic2 the low-pass state.
// g = tan (pi fc / fs) is the prewarped integrator gain, k the damping (2 = no
// resonance, 1/Q in general).
struct Coefficients
{
    float a1 = 1.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
};

inline Coefficients makeCoefficients (float g, float k)
{
    Coefficients c;
    c.a1 = 1.0f / (1.0f + g * (g + k));
    c.a2 = g * c.a1;
    c.a3 = g * c.a2;
    return c;
}

struct Outputs
{
    float band;
    float low;
};

inline Outputs step (float input, const Coefficients& c, float& ic1, float& ic2)
{
    const float t = input - ic2;
    const float band = c.a1 * ic1 + c.a2 * t;
    const float low = ic2 + c.a2 * ic1 + c.a3 * t;
    ic1 = 2.0f * band - ic1;
    ic2 = 2.0f * low - ic2;
    return { band, low };
}

} // namespace kelvo::svf
