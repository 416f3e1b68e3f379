#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace ashgrove
{

// A circular buffer with its write index: the sample written last sits at
// write - 1. Sized and cleared by prepare(), the only allocating call.
// push() also keeps copies of the first kGuard samples after the last one,
// so the four Catmull-Rom taps (CatmullRomLanes.h) of a read starting
// anywhere lie side by side in memory; code that writes data[] directly
// must keep the copies too.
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
// sample is 1 back) where a four-point Catmull-Rom read stays inside the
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

} // namespace ashgrove
