#include "VoiceLanes.h"

#include "../dsp/Simd.h"

#if KELVO_FASTMATH_SSE2 && ! KELVO_EXACT_MATH

#include "VoiceLanesImpl.h"

namespace kelvo
{
namespace
{
struct Sse2Lanes
{
    using Float = simd::Float4;
    using Double = simd::Double2;
    using Random = simd::Xorshift4;
    static constexpr int kLanes = 4;
    static constexpr int kDoubleLanes = 2;

    static Float allOnes() { return simd::allOnes(); }

    static __m128 addInVoiceOrder (__m128 sums, Float left, Float right)
    {
        // Each add takes one voice's left and right together.
        const __m128 voices01 = _mm_unpacklo_ps (left.v, right.v); // L0 R0 L1 R1
        const __m128 voices23 = _mm_unpackhi_ps (left.v, right.v); // L2 R2 L3 R3
        sums = _mm_add_ps (sums, voices01);
        sums = _mm_add_ps (sums, _mm_movehl_ps (voices01, voices01));
        sums = _mm_add_ps (sums, voices23);
        return _mm_add_ps (sums, _mm_movehl_ps (voices23, voices23));
    }
};
} // namespace

bool voicelanes::sse2Available() { return true; }

int voicelanes::renderSse2 (Engine::Voice* voices, int numVoices, const VoiceLaneInputs& inputs, float* left, float* right, int numSamples)
{
    VoiceLanes<Sse2Lanes> lanes;
    return lanes.render (voices, numVoices, inputs, left, right, numSamples);
}

} // namespace kelvo

#else

namespace kelvo
{
bool voicelanes::sse2Available() { return false; }
int voicelanes::renderSse2 (Engine::Voice*, int, const VoiceLaneInputs&, float*, float*, int) { return 0; }
} // namespace kelvo

#endif
