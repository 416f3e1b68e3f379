#include "OutputStage.h"

#include "../dsp/Simd.h"
#include "OutputStageImpl.h"

namespace kelvo
{

float outputstage::runOneByOne (float* left, float* right, int numSamples, float gain)
{
    return runOutputStage<onelane::Lanes> (left, right, numSamples, gain);
}

#if KELVO_SIMD_FOUR_LANES
float outputstage::runSse2 (float* left, float* right, int numSamples, float gain)
{
    return runOutputStage<simd::Lanes4> (left, right, numSamples, gain);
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
