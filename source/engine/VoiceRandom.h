#pragma once

#include <cstdint>

namespace kelvo
{

// Each voice owns a xorshift32 generator (shifts 13, 17, 5). It supplies the
// noise, the sample-and-hold input, the per-note random value and the
// seeded start phases, so two voices never share a noise stream.
inline uint32_t xorshift32 (uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Advances the generator once: a value in [-1, 1) (the top few states round
// to exactly 1.0f in single precision).
inline float bipolarDraw (uint32_t& state)
{
    return (float) xorshift32 (state) * 0x1p-31f - 1.0f;
}

// Advances the generator once: a value in [0, 1] (the top few states round to
// exactly 1.0f).
inline float unitDraw (uint32_t& state)
{
    return (float) xorshift32 (state) * 0x1p-32f;
}

} // namespace kelvo
