#pragma once

// interpolateCatmullRom's polynomial on every lane of a vector, for any
// vector width (simd::Float4, simd::Float8). Included after the vector types
// by the sources that read delay lines in SIMD lanes, each under its own
// instruction set; file-local to each of them. The operations and their
// order are the scalar form's, so every width gives the scalar samples.

namespace ashgrove
{
namespace
{

// Taps y_-1 .. y_2 and the fraction f between y_0 and y_1.
template <typename Float>
Float catmullRom (Float ym1, Float y0, Float y1, Float y2, Float f)
{
    const Float c1 = 0.5f * (y1 - ym1);
    const Float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const Float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
    return ((c3 * f + c2) * f + c1) * f + y0;
}

} // namespace
} // namespace ashgrove
