#pragma once

#include "../dsp/Xorshift.h"

#include <cstdint>

namespace kelvo
{

// Each voice owns a xorshift32 generator (dsp/Xorshift.h). It supplies the
// noise, the sample-and-hold input, the per-note random value and the
// seeded start phases, so two voices never share a noise stream.
inline uint32_t xorshift32 (uint32_t& state)
{
    state = xorshift::xorshiftStep (state);
    return state;
}

// Advances the generator once: a value in [-1, 1) (the top few states round
// to exactly 1.0f in single precision).
inline float bipolarDraw (uint32_t& state)
{
    return (float) xorshift32 (state) * xorshift::kBipolarScale - 1.0f;
}

// Advances the generator once: a value in [0, 1] (the top few states round to
// exactly 1.0f).
inline float unitDraw (uint32_t& state)
{
    return (float) xorshift32 (state) * xorshift::kUnitScale;
}

} // namespace kelvo
