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

    static __m128 sumInPairs (Float left, Float right) { return sumFourInPairs (left.v, right.v); }

    // One vector from the lanes' values, formed in a register.
    static Float fromLanes (const float (&values)[kLanes]) { return _mm_setr_ps (values[0], values[1], values[2], values[3]); }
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
