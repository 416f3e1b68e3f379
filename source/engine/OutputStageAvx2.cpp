// The output stage on eight lanes, compiled for AVX2 while the rest of Kelvo
// stays on the x86-64 baseline. Everything shared is included first, under
// the baseline target, and only the code after the target switch uses AVX2
// (the reasons are in VoiceLanesAvx2.cpp's preamble).

#include "OutputStage.h"

#include "../dsp/Simd.h"
#include "SoftClip.h"

#include <algorithm>
#include <cmath>

#if KELVO_SIMD_EIGHT_LANES

#pragma GCC push_options
#pragma GCC target("avx2")

#include "../dsp/SimdAvx2.h"
#include "OutputStageImpl.h"
#include "SoftClipLanes.h"

namespace kelvo
{
namespace
{
struct EightLanes
{
    using Float = simd::Float8;
    static constexpr int kLanes = 8;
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
} // namespace

float outputstage::runAvx2 (float* left, float* right, int numSamples, float gain)
{
    return runOutputStage<EightLanes> (left, right, numSamples, gain);
}
} // namespace kelvo

#pragma GCC pop_options

#else

namespace kelvo
{
float outputstage::runAvx2 (float*, float*, int, float) { return 0.0f; }
} // namespace kelvo

#endif
