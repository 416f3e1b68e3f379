#pragma once

// The xorshift32 generator (Marsaglia's shift triple 13, 17, 5) that gives
// every voice its noise, and the scaling of its states into draws: shared
// by the one-voice form (engine/VoiceRandom.h) and the lanes' generators
// (Xorshift in VectorLanesBody.h), which must draw the same sequence.

#include <cstdint>

namespace kelvo::xorshift
{

// state ^= state << kShiftLeft1; state ^= state >> kShiftRight;
// state ^= state << kShiftLeft2.
constexpr int kShiftLeft1 = 13;
constexpr int kShiftRight = 17;
constexpr int kShiftLeft2 = 5;

// A bipolar draw is state * kBipolarScale - 1, in [-1, 1) (the top few
// states round to exactly 1.0f in single precision); a unit draw is
// state * kUnitScale, in [0, 1].
constexpr float kBipolarScale = 0x1p-31f;
constexpr float kUnitScale = 0x1p-32f;

// xorshiftStep (state): the next state of one generator.
using LaneUInt = uint32_t;
#include "XorshiftBody.h"

} // namespace kelvo::xorshift
