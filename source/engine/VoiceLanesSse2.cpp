#include "VoiceLanes.h"

#include "../dsp/Simd.h"
#include "../dsp/SimdWidth.h"

#if KELVO_SIMD_FOUR_LANES

#include "VoiceLanesImpl.h"

namespace kelvo
{
namespace
{
// Sums four voices' left and right outputs in pairs, (v0 + v1) + (v2 + v3),
// as Engine::sumInVoicePairs does: the left sum in lane 0, the right in 1.
inline __m128 sumFourInPairs (__m128 left, __m128 right)
{
    const __m128 even = _mm_shuffle_ps (left, right, _MM_SHUFFLE (2, 0, 2, 0)); // L0 L2 R0 R2
    const __m128 odd = _mm_shuffle_ps (left, right, _MM_SHUFFLE (3, 1, 3, 1));  // L1 L3 R1 R3
    const __m128 pairs = _mm_add_ps (even, odd);                                 // L01 L23 R01 R23
    return _mm_add_ps (_mm_shuffle_ps (pairs, pairs, _MM_SHUFFLE (2, 0, 2, 0)),  // L01 R01
                       _mm_shuffle_ps (pairs, pairs, _MM_SHUFFLE (3, 1, 3, 1))); // L23 R23
}

struct Sse2Lanes : VectorLaneTypes<simd::Lanes4, simd::Xorshift4>
{
    static __m128 sumInPairs (Float left, Float right) { return sumFourInPairs (left.v, right.v); }

    // One vector from the lanes' values, formed in a register.
    static Float fromLanes (const float (&values)[kLanes]) { return _mm_setr_ps (values[0], values[1], values[2], values[3]); }
};
} // namespace

int voicelanes::renderSse2 (Engine::Voice* voices, int numVoices, const VoiceLaneInputs& inputs, float* left, float* right, int numSamples)
{
    VoiceLanes<Sse2Lanes> lanes;
    return lanes.render (voices, numVoices, inputs, left, right, numSamples);
}

} // namespace kelvo

#else

namespace kelvo
{
int voicelanes::renderSse2 (Engine::Voice*, int, const VoiceLaneInputs&, float*, float*, int) { return 0; }
} // namespace kelvo

#endif
