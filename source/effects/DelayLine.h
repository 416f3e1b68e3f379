#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace ashgrove
{

// A circular buffer with its write index: the sample written last sits at
// write - 1. Sized and cleared by prepare(), the only allocating call.
// push() also keeps copies of the first kGuard samples after the last one,
// so the four taps of a read starting anywhere lie side by side in memory
// (readCatmullRomTaps); code that writes data[] directly leaves the copies
// stale and must read with readCatmullRom.
struct CircularBuffer
{
    static constexpr int32_t kGuard = 3;

    std::vector<float> data; // length() samples, then the guard copies
    int32_t write = 0;
    int32_t size = 1;

    void prepare (int32_t length)
    {
        size = length > 0 ? length : 1;
        data.assign ((size_t) (size + kGuard), 0.0f);
        write = 0;
    }

    int32_t length() const noexcept { return size; }

    void push (float x) noexcept
    {
        data[(size_t) write] = x;
        if (write < kGuard)
            data[(size_t) (size + write)] = x;
        if (++write >= size)
            write = 0;
    }
};

// Keeps a read distance (samples back from the write index; the newest
// sample is 1 back) where the four-point read below stays inside the
// buffer's history: at most length - 4 back and at least 1. A non-finite
// distance lands on 1.
inline float limitReadDistance (float distance, int32_t length) noexcept
{
    const float longest = (float) (length - 4);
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
    const float position = (float) write - distance;
    const float base = std::floor (position);
    const float f = position - base;

    int32_t i0 = (int32_t) base;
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

// The same read from a CircularBuffer filled by push(), the read point
// already split into its whole part and fraction (position = write -
// distance, base = floor (position) reduced into the buffer, f = position -
// floor (position)). The taps base - 1 .. base + 2 are one contiguous run
// thanks to the guard copies. Gives bit for bit what readCatmullRom gives.
struct CatmullRomTaps
{
    float ym1, y0, y1, y2;
};

// Where the run of four taps around base starts.
inline const float* tapStart (const CircularBuffer& buffer, int32_t base) noexcept
{
    return buffer.data.data() + (base == 0 ? buffer.size - 1 : base - 1);
}

inline CatmullRomTaps tapsAt (const CircularBuffer& buffer, int32_t base) noexcept
{
    const float* t = tapStart (buffer, base);
    return { t[0], t[1], t[2], t[3] };
}

inline float interpolateCatmullRom (CatmullRomTaps t, float f, float distance) noexcept
{
    const float y2 = distance >= 2.0f ? t.y2 : t.y1;
    const float c1 = 0.5f * (t.y1 - t.ym1);
    const float c2 = t.ym1 - 2.5f * t.y0 + 2.0f * t.y1 - 0.5f * y2;
    const float c3 = 0.5f * (y2 - t.ym1) + 1.5f * (t.y0 - t.y1);
    return ((c3 * f + c2) * f + c1) * f + t.y0;
}

} // namespace ashgrove
