#pragma once

#include <cmath>

namespace ashgrove
{

// Coefficient k of the one-pole recursion s += (x - s) * k.

// For a smoother with the time constant tauSeconds (63 % of a step).
inline float smoothingCoefficient (float tauSeconds, float sampleRate) noexcept
{
    return 1.0f - std::exp (-1.0f / (tauSeconds * sampleRate));
}

// For a filter with its corner at cornerHz (impulse-invariant one-pole).
inline float cornerCoefficient (float cornerHz, float sampleRate) noexcept
{
    constexpr float twoPi = 6.28318531f;
    return 1.0f - std::exp (-twoPi * cornerHz / sampleRate);
}

} // namespace ashgrove
