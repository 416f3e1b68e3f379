#pragma once

// The output stage written once for any width of the lane vocabulary
// (OneLane.h): Lanes is onelane::Lanes, simd::Lanes4 or simd::Lanes8, and
// the body calls the values' free functions (abs, select, largest) and
// softClipLanes unqualified. Included by OutputStage.cpp (one sample and
// four lanes) and OutputStageAvx2.cpp (eight lanes, after the AVX2 target
// switch, with the eight-lane types already included); file-local in each.

#include "../dsp/OneLane.h"
#include "SoftClip.h"
#include "SoftClipLanes.h"

namespace kelvo
{
namespace
{
using namespace onelane;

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
        const Float y = softClipLanes (Lanes::loadUnaligned (channel + s) * gain);
        Lanes::storeUnaligned (y, channel + s);
        const Float magnitude = abs (y);
        lanePeak = select (lanePeak < magnitude, magnitude, lanePeak);
    }
    const float most = largest (lanePeak);
    peak = peak < most ? most : peak;
    return s;
}

// Both channels; the samples that fill no whole vector one at a time.
template <typename Lanes>
float runOutputStage (float* left, float* right, int numSamples, float gain)
{
    float peak = 0.0f;
    for (float* channel : { left, right })
    {
        const int done = clipChannel<Lanes> (channel, numSamples, gain, peak);
        clipChannel<onelane::Lanes> (channel + done, numSamples - done, gain, peak);
    }
    return peak;
}

} // namespace
} // namespace kelvo
