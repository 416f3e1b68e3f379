// The echo's lines four samples at a time on SSE2, the x86-64 baseline.

#include "AnalogEchoLanes.h"

#include "../dsp/Simd.h"
#include "../dsp/SimdWidth.h"

#if KELVO_SIMD_FOUR_LANES

#include "AnalogEchoLanesImpl.h"

namespace ashgrove::echo
{
namespace
{
namespace simd = kelvo::simd;

struct Sse2Isa : VectorIsa<simd::Float4>
{
    static Float laneOffsets() { return _mm_setr_ps (0.0f, 1.0f, 2.0f, 3.0f); }
    static float firstLane (Float x) { return _mm_cvtss_f32 (x.v); }
    static void interleave (Float l, Float r, float* pairs)
    {
        _mm_store_ps (pairs, _mm_unpacklo_ps (l.v, r.v));
        _mm_store_ps (pairs + 4, _mm_unpackhi_ps (l.v, r.v));
    }
    static void deinterleave (const float* pairs, Float& l, Float& r)
    {
        const __m128 a = _mm_load_ps (pairs), b = _mm_load_ps (pairs + 4);
        l = _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
        r = _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
    }
};
} // namespace

void lanes::runPieceSse2 (const Piece& piece, Lines& lines, float* left, float* right)
{
    EchoLanes<Sse2Isa>::runGroups (piece, lines, left, right);
}

const lanes::Stages& lanes::stagesSse2() { return stagesOf<Sse2Isa>(); }

void lanes::tanhSse2 (const float* x, float* out, int n)
{
    for (int i = 0; i + 4 <= n; i += 4)
        Sse2Isa::tanh (Sse2Isa::loadUnaligned (x + i)).storeUnaligned (out + i);
}

} // namespace ashgrove::echo

#else

namespace ashgrove::echo
{
void lanes::runPieceSse2 (const Piece&, Lines&, float*, float*) {}
void lanes::tanhSse2 (const float*, float*, int) {}
const lanes::Stages& lanes::stagesSse2() { return lanes::stagesOneByOne(); }
} // namespace ashgrove::echo

#endif
