#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace ashgrove
{

// A circular buffer with its write index: the sample written last sits at
// write - 1. Sized and cleared by prepare(), the only allocating call.
struct CircularBuffer
{
    std::vector<float> data;
    int32_t write = 0;

    void prepare (int32_t length)
    {
        data.assign ((size_t)(length > 0 ? length : 1), 0.0f);
        write = 0;
    }

    int32_t length() const noexcept { return (int32_t)data.size(); }

    void push (float x) noexcept
    {
        data[(size_t)write] = x;
        if (++write >= (int32_t)data.size())
            write = 0;
    }
};

// Keeps a read distance (samples back from the write index) where the
// four-point read below stays inside written history: at most length - 4
// back, and at least 1 so the newest tap (one past the read point) never
// reaches the write index. A non-finite distance lands on 1.
inline float limitReadDistance (float distance, int32_t length) noexcept
{
    const float longest = (float)(length - 4);
    if (distance > longest)
        distance = longest;
    if (! (distance >= 1.0f))
        distance = 1.0f;
    return distance;
}

// Four-point Catmull-Rom (cubic Hermite) read at a fractional position of a
// circular buffer. The position is write - distance with the distance from
// limitReadDistance, so it lies within one length of the buffer's range and
// a single wrap of the base index is enough.
inline float readCatmullRom (const float* buffer, int32_t length, float position) noexcept
{
    const float base = std::floor (position);
    const float f = position - base;

    int32_t i0 = (int32_t)base;
    if (i0 < 0)
        i0 += length;
    else if (i0 >= length)
        i0 -= length;

    const int32_t im1 = i0 == 0 ? length - 1 : i0 - 1;
    int32_t i1 = i0 + 1;
    if (i1 >= length)
        i1 -= length;
    int32_t i2 = i1 + 1;
    if (i2 >= length)
        i2 -= length;

    const float ym1 = buffer[im1];
    const float y0 = buffer[i0];
    const float y1 = buffer[i1];
    const float y2 = buffer[i2];

    const float c1 = 0.5f * (y1 - ym1);
    const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
    return ((c3 * f + c2) * f + c1) * f + y0;
}

} // namespace ashgrove
