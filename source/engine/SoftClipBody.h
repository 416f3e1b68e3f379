// Rational soft saturation, a cheap tanh look-alike: x (27 + x²) / (27 + 9 x²)
// meets ±1 with zero slope at x = ±3, so holding the rail beyond keeps the
// curve smooth. Unity gain near zero. Shared by the drive stage and the
// output stage.
//
// Written once for float and every lane type. This file has no include
// guard and opens no namespace: SoftClip.h includes it in a namespace of
// its own (the baseline copy, for float and four lanes), SoftClipLanes.h in
// a file-local one, so that a source compiled for AVX2 keeps its eight-lane
// instances to itself. The includer makes select (mask, a, b) and
// clamp (x, lo, hi) for float visible; the lane types' are found through
// their arguments.
template <typename F>
inline F softClipOf (F x)
{
    const F x2 = x * x;
    F y = x * (27.0f + x2) / (27.0f + 9.0f * x2);
    // |y| <= 1 holds exactly, but single-precision rounding just inside ±3
    // can land one ulp outside; the rails are promised to the host. NaN
    // stays NaN.
    y = clamp (y, F (-1.0f), F (1.0f));
    return select (x > 3.0f, F (1.0f), select (x < -3.0f, F (-1.0f), y));
}
