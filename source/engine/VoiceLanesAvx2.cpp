// The eight-lane voices, compiled for AVX2 while the rest of Kelvo stays on
// the x86-64 baseline. Everything shared is included first, under the
// baseline target, so that no inline function of a shared header is ever
// compiled for AVX2 here and then picked by the linker for code that runs
// everywhere; only what follows the target switch (the lane types and the
// lane code, all file-local) uses AVX2, and it runs only after
// simd::runsHere said the width runs.

#include "VoiceLanes.h"

#include "../dsp/Simd.h"
#include "../dsp/SimdWidth.h"
#include "Engine.h"
#include "VoiceBlock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#if KELVO_SIMD_EIGHT_LANES

#pragma GCC push_options
#pragma GCC target("avx2")

#include "../dsp/SimdAvx2.h"
#include "VoiceLanesImpl.h"

namespace kelvo
{
namespace
{
struct Avx2Lanes : VectorLaneTypes<simd::Lanes8, simd::Xorshift8>
{
    // Four voices' outputs summed in pairs, (v0 + v1) + (v2 + v3), on both
    // halves at once, then the halves added: the left sum in lane 0, the
    // right in 1.
    static __m128 sumInPairs (Float left, Float right)
    {
        const __m256 even = _mm256_shuffle_ps (left.v, right.v, _MM_SHUFFLE (2, 0, 2, 0));
        const __m256 odd = _mm256_shuffle_ps (left.v, right.v, _MM_SHUFFLE (3, 1, 3, 1));
        const __m256 pairs = _mm256_add_ps (even, odd);
        const __m256 quads = _mm256_add_ps (_mm256_shuffle_ps (pairs, pairs, _MM_SHUFFLE (2, 0, 2, 0)),
                                            _mm256_shuffle_ps (pairs, pairs, _MM_SHUFFLE (3, 1, 3, 1)));
        return _mm_add_ps (_mm256_castps256_ps128 (quads), _mm256_extractf128_ps (quads, 1));
    }

    // One vector from the lanes' values, formed in a register.
    static Float fromLanes (const float (&values)[kLanes])
    {
        return _mm256_setr_ps (values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7]);
    }
};
} // namespace

int voicelanes::renderAvx2 (Engine::Voice* voices, int numVoices, const VoiceLaneInputs& inputs, float* left, float* right, int numSamples)
{
    VoiceLanes<Avx2Lanes> lanes;
    return lanes.render (voices, numVoices, inputs, left, right, numSamples);
}

} // namespace kelvo

#pragma GCC pop_options

#else

namespace kelvo
{
int voicelanes::renderAvx2 (Engine::Voice*, int, const VoiceLaneInputs&, float*, float*, int) { return 0; }
} // namespace kelvo

#endif
