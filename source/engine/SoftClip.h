#pragma once

#include "../dsp/FastMath.h"

namespace kelvo
{
namespace softclip
{
using fastmath::detail::clamp;
using fastmath::detail::select;
#include "SoftClipBody.h"
} // namespace softclip

// The soft saturation of SoftClipBody.h on one sample.
inline float softClip (float x) { return softclip::softClipOf (x); }

} // namespace kelvo
