#pragma once

namespace kelvo::outputstage
{
// The output gain and soft clip on both channels in place, eight samples at
// a time on AVX2, bit for bit what Engine::process's four-lane loop gives;
// returns the largest magnitude written. Only where avx2Available() says so.
bool avx2Available();
float runAvx2 (float* left, float* right, int numSamples, float gain);
} // namespace kelvo::outputstage
