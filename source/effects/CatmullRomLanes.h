#pragma once

// The four-point Catmull-Rom (cubic Hermite) read of a delay line, for any
// width of the lane vocabulary (float, simd::Float4, simd::Float8): the one
// home of its polynomial. Included after the vector types by the sources
// that read delay lines, each under its own instruction set; file-local to
// each of them.

#include "../dsp/OneLane.h"

namespace ashgrove
{
namespace
{
using namespace kelvo::onelane; // float's lane functions; the vectors' are found through their arguments

// Taps y_-1 .. y_2 around a read point, the point between y_0 and y_1.
template <typename Float>
struct CatmullRomTaps
{
    Float ym1, y0, y1, y2;
};

// The interpolation at fraction f between y_0 and y_1.
template <typename Float>
KELVO_ALWAYS_INLINE Float catmullRom (CatmullRomTaps<Float> t, Float f)
{
    const Float c1 = 0.5f * (t.y1 - t.ym1);
    const Float c2 = t.ym1 - 2.5f * t.y0 + 2.0f * t.y1 - 0.5f * t.y2;
    const Float c3 = 0.5f * (t.y2 - t.ym1) + 1.5f * (t.y0 - t.y1);
    return ((c3 * f + c2) * f + c1) * f + t.y0;
}

// The taps of a read distance samples behind the write index. Below 2
// samples back the newest tap, y_2, would land on the write index, which
// holds the oldest sample in the buffer; the newest sample stands in for it
// there. A read known to lie 2 or more back can skip this.
template <typename Float>
KELVO_ALWAYS_INLINE CatmullRomTaps<Float> tapsWithinHistory (CatmullRomTaps<Float> t, Float distance)
{
    t.y2 = select (distance >= 2.0f, t.y2, t.y1);
    return t;
}

} // namespace
} // namespace ashgrove
