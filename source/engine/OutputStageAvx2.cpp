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

namespace kelvo
{

float outputstage::runAvx2 (float* left, float* right, int numSamples, float gain)
{
    return runOutputStage<simd::Lanes8> (left, right, numSamples, gain);
}
} // namespace kelvo

#pragma GCC pop_options

#else

namespace kelvo
{
float outputstage::runAvx2 (float*, float*, int, float) { return 0.0f; }
} // namespace kelvo

#endif
