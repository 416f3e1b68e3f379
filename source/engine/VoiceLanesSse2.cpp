#include "VoiceLanes.h"

#include "../dsp/Simd.h"
#include "../dsp/SimdWidth.h"

#if KELVO_SIMD_FOUR_LANES

#include "VoiceLanesImpl.h"

namespace kelvo
{
namespace
{
struct Sse2Lanes : LaneTypes<simd::Float4, simd::Double2, simd::Xorshift4>
{
    static Float allOnes() { return simd::allOnes(); }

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
