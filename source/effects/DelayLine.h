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

// Keeps a read distance (samples back from the write index; the newest
// sample is 1 back) where the four-point read below stays inside the
// buffer's history: at most length - 4 back and at least 1. A non-finite
// distance lands on 1.
inline float limitReadDistance (float distance, int32_t length) noexcept
{
    const float longest = (float)(length - 4);
    if (distance > longest)
        distance = longest;
    if (! (distance >= 1.0f))
        distance = 1.0f;
    return distance;
}

// Four-point Catmull-Rom (cubic Hermite) read `distance` samples behind the
// write index, the distance from limitReadDistance. The read point then lies
// within one length of the buffer's range, so a single wrap of the base
// index is enough. Below 2 samples back the newest tap would land on the
// write index, which holds the oldest sample in the buffer; the newest
// sample stands in for it there.
inline float readCatmullRom (const float* buffer, int32_t length, int32_t write, float distance) noexcept
{
    const float position = (float)write - distance;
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
    const float y2 = distance >= 2.0f ? buffer[i2] : y1;

    const float c1 = 0.5f * (y1 - ym1);
    const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
    return ((c3 * f + c2) * f + c1) * f + y0;
}

} // namespace ashgrove
