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

struct Sse2Isa : VectorIsa<simd::Lanes4>
{
    static void splitQuads (Float l, Float r, Pair* quads)
    {
        quads[0] = _mm_unpacklo_ps (l.v, r.v); // L0 R0 L1 R1
        quads[1] = _mm_unpackhi_ps (l.v, r.v); // L2 R2 L3 R3
    }
    static void joinQuads (const Pair* quads, Float& l, Float& r)
    {
        l = _mm_shuffle_ps (quads[0].v, quads[1].v, _MM_SHUFFLE (2, 0, 2, 0));
        r = _mm_shuffle_ps (quads[0].v, quads[1].v, _MM_SHUFFLE (3, 1, 3, 1));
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
        Sse2Isa::storeUnaligned (simd::tanh (Sse2Isa::loadUnaligned (x + i)), out + i);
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
