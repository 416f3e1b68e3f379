#include "OutputStage.h"

#include "../dsp/Simd.h"
#include "OutputStageImpl.h"

namespace kelvo
{
namespace
{
#if KELVO_SIMD_FOUR_LANES
struct FourLanes
{
    using Float = simd::Float4;
    static constexpr int kLanes = 4;
    static Float load (const float* p) { return Float::loadUnaligned (p); }
    static void store (Float x, float* p) { x.storeUnaligned (p); }
    static Float softClip (Float x) { return kelvo::softClip (x); }
    static Float select (Float mask, Float a, Float b) { return simd::select (mask, a, b); }
    static Float abs (Float x) { return simd::abs (x); }
    static float largest (Float x)
    {
        alignas (16) float lanes[kLanes];
        x.store (lanes);
        float most = lanes[0];
        for (float lane : lanes)
            most = most < lane ? lane : most;
        return most;
    }
};
#endif
} // namespace

float outputstage::runOneByOne (float* left, float* right, int numSamples, float gain)
{
    return runOutputStage<OneSample> (left, right, numSamples, gain);
}

#if KELVO_SIMD_FOUR_LANES
float outputstage::runSse2 (float* left, float* right, int numSamples, float gain)
{
    return runOutputStage<FourLanes> (left, right, numSamples, gain);
}
#else
float outputstage::runSse2 (float*, float*, int, float) { return 0.0f; }
#endif

float outputstage::run (simd::Width width, float* left, float* right, int numSamples, float gain)
{
    static constexpr simd::PerWidth<float (*) (float*, float*, int, float)> widths { runOneByOne, runSse2, runAvx2 };
    return widths[width](left, right, numSamples, gain);
}

} // namespace kelvo
