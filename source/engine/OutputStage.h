#pragma once

#include "../dsp/SimdWidth.h"

namespace kelvo::outputstage
{
// The output gain and soft clip on both channels in place; returns the
// largest magnitude written. Every width gives the same samples and peak.
float run (simd::Width width, float* left, float* right, int numSamples, float gain);

// The widths' entry points: one sample at a time and four lanes in
// OutputStage.cpp, eight lanes (AVX2) in OutputStageAvx2.cpp.
float runOneByOne (float* left, float* right, int numSamples, float gain);
float runSse2 (float* left, float* right, int numSamples, float gain);
float runAvx2 (float* left, float* right, int numSamples, float gain);
} // namespace kelvo::outputstage
