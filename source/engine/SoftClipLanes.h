#pragma once

// softClip (SoftClip.h) on a vector of lanes, operation for operation, for
// any lane type. File-local wherever it is included; in a source compiled
// for AVX2 it comes after the target switch, with the lane code it serves
// (see VoiceLanesAvx2.cpp).

namespace kelvo
{
namespace
{
template <typename Float>
Float softClipLanes (Float x)
{
    using simd::select;
    const Float x2 = x * x;
    Float y = x * (27.0f + x2) / (27.0f + 9.0f * x2);
    y = simd::clamp (y, -1.0f, 1.0f); // y > 1 ? 1 : (y < -1 ? -1 : y), NaN kept
    return select (x > 3.0f, 1.0f, select (x < -3.0f, -1.0f, y));
}
} // namespace
} // namespace kelvo
