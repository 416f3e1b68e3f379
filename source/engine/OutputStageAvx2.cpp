// The output stage on eight lanes, compiled for AVX2 while the rest of Kelvo
// stays on the x86-64 baseline. Everything shared is included first, under
// the baseline target, and only the code after the target switch uses AVX2
// (the reasons are in VoiceLanesAvx2.cpp's preamble).

#include "OutputStage.h"

#include "../dsp/CpuFeatures.h"
#include "../dsp/Simd.h"
#include "SoftClip.h"

#include <algorithm>
#include <cmath>

// The target switch is GCC's; other compilers keep the four-lane loop.
#if KELVO_FASTMATH_SSE2 && defined(__GNUC__) && ! defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
#define KELVO_OUTPUT_STAGE_AVX2 1
#else
#define KELVO_OUTPUT_STAGE_AVX2 0
#endif

#if KELVO_OUTPUT_STAGE_AVX2

namespace kelvo
{
bool outputstage::avx2Available() { return simd::hasAvx2(); }
} // namespace kelvo

#pragma GCC push_options
#pragma GCC target("avx2")

#include "../dsp/SimdAvx2.h"
#include "SoftClipLanes.h"

namespace kelvo
{
float outputstage::runAvx2 (float* left, float* right, int numSamples, float gain)
{
    using simd::Float8;
    float peak = 0.0f;
    for (float* channel : { left, right })
    {
        // A peak per lane, merged afterwards (the order of maxima does not
        // matter); the last few samples one at a time.
        int s = 0;
        Float8 lanePeak = 0.0f;
        for (; s + 8 <= numSamples; s += 8)
        {
            const Float8 y = softClipLanes (Float8::loadUnaligned (channel + s) * gain);
            y.storeUnaligned (channel + s);
            const Float8 magnitude = simd::abs (y);
            lanePeak = simd::select (lanePeak < magnitude, magnitude, lanePeak);
        }
        alignas (32) float lanePeaks[8];
        lanePeak.store (lanePeaks);
        for (float lanePeakValue : lanePeaks)
            peak = std::max (peak, lanePeakValue);
        for (; s < numSamples; ++s)
        {
            const float y = softClip (channel[s] * gain);
            channel[s] = y;
            peak = std::max (peak, std::abs (y));
        }
    }
    return peak;
}
} // namespace kelvo

#pragma GCC pop_options

#else

namespace kelvo
{
bool outputstage::avx2Available() { return false; }
float outputstage::runAvx2 (float*, float*, int, float) { return 0.0f; }
} // namespace kelvo

#endif
