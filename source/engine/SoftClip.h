#pragma once

namespace kelvo
{

// Rational soft saturation, a cheap tanh look-alike: x (27 + x²) / (27 + 9 x²)
// meets ±1 with zero slope at x = ±3, so holding the rail beyond keeps the
// curve smooth. Unity gain near zero. Shared by the drive stage and the
// output stage.
inline float softClip (float x)
{
    if (x > 3.0f)
        return 1.0f;
    if (x < -3.0f)
        return -1.0f;
    const float x2 = x * x;
    const float y = x * (27.0f + x2) / (27.0f + 9.0f * x2);
    // |y| <= 1 holds exactly, but single-precision rounding just inside ±3
    // can land one ulp outside; the rails are promised to the host.
    return y > 1.0f ? 1.0f : (y < -1.0f ? -1.0f : y);
}

} // namespace kelvo
