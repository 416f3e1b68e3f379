#pragma once

// softClip (SoftClip.h) on a vector of lanes: the same body, SoftClipBody.h,
// in a copy of this file's own, and on float softClip itself, so that a body
// over any sample type calls softClipLanes. File-local wherever it is
// included; in a source compiled for AVX2 it comes after the target switch,
// with the lane code it serves (see VoiceLanesAvx2.cpp).

#include "SoftClip.h"

namespace kelvo
{
namespace
{
namespace softcliplanes
{
#include "SoftClipBody.h"
} // namespace softcliplanes

template <typename Float>
Float softClipLanes (Float x)
{
    return softcliplanes::softClipOf (x);
}

inline float softClipLanes (float x) { return softClip (x); }
} // namespace
} // namespace kelvo
