#pragma once

// The output stage written once for any lane type. Included by
// OutputStage.cpp (one sample and four lanes) and OutputStageAvx2.cpp (eight
// lanes, after the AVX2 target switch, with the eight-lane types already
// included); file-local in each.
//
// A Lanes type names the vector and the few operations whose form depends
// on the width:
//   Float, kLanes          the vector and how many samples it holds
//   load (p), store (x, p) unaligned
//   softClip (x)           softClip (SoftClip.h), operation for operation
//   select (mask, a, b)    mask ? a : b, lane by lane
//   abs (x)
//   largest (x)            the largest lane
// OneSample is the form for float, VectorLanes the one for simd::Float4 and
// simd::Float8.

#include "SoftClip.h"
#include "SoftClipLanes.h"

#include <algorithm>
#include <cmath>

namespace kelvo
{
namespace
{

// Gain and soft clip on whole vectors of one channel, in place, and the
// largest magnitude written (a peak per lane, merged at the end: the order
// of maxima does not matter, and a NaN never wins, as with std::max).
// Returns how many samples it took.
template <typename Lanes>
int clipChannel (float* channel, int numSamples, float gain, float& peak)
{
    using Float = typename Lanes::Float;
    int s = 0;
    Float lanePeak = 0.0f;
    for (; s + Lanes::kLanes <= numSamples; s += Lanes::kLanes)
    {
        const Float y = Lanes::softClip (Lanes::load (channel + s) * gain);
        Lanes::store (y, channel + s);
        const Float magnitude = Lanes::abs (y);
        lanePeak = Lanes::select (lanePeak < magnitude, magnitude, lanePeak);
    }
    const float largest = Lanes::largest (lanePeak);
    peak = peak < largest ? largest : peak;
    return s;
}

struct OneSample
{
    using Float = float;
    static constexpr int kLanes = 1;
    static float load (const float* p) { return *p; }
    static void store (float x, float* p) { *p = x; }
    static float softClip (float x) { return kelvo::softClip (x); }
    static float select (bool mask, float a, float b) { return mask ? a : b; }
    static float abs (float x) { return std::abs (x); }
    static float largest (float x) { return x; }
};

template <typename Vector>
struct VectorLanes
{
    using Float = Vector;
    static constexpr int kLanes = Vector::kLanes;
    static Float load (const float* p) { return Float::loadUnaligned (p); }
    static void store (Float x, float* p) { x.storeUnaligned (p); }
    static Float softClip (Float x) { return softClipLanes (x); }
    static Float select (Float mask, Float a, Float b) { return simd::select (mask, a, b); }
    static Float abs (Float x) { return simd::abs (x); }
    static float largest (Float x)
    {
        alignas (32) float lanes[kLanes];
        x.store (lanes);
        float most = lanes[0];
        for (float lane : lanes)
            most = most < lane ? lane : most;
        return most;
    }
};

// Both channels; the samples that fill no whole vector one at a time.
template <typename Lanes>
float runOutputStage (float* left, float* right, int numSamples, float gain)
{
    float peak = 0.0f;
    for (float* channel : { left, right })
    {
        const int done = clipChannel<Lanes> (channel, numSamples, gain, peak);
        clipChannel<OneSample> (channel + done, numSamples - done, gain, peak);
    }
    return peak;
}

} // namespace
} // namespace kelvo
