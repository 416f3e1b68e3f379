// The echo's lines eight samples at a time, compiled for AVX2 while the
// rest of Kelvo stays on the x86-64 baseline. Everything shared is included
// first, under the baseline target, so that no inline function of a shared
// header is ever compiled for AVX2 here and then picked by the linker for
// code that runs everywhere; only what follows the target switch (the lane
// types and the lane body, all file-local) uses AVX2, and it runs only
// where kelvo::simd::runsHere says so.

#include "AnalogEchoLanes.h"

#include "../dsp/FastMath.h"
#include "../dsp/Simd.h"
#include "../dsp/SimdWidth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if KELVO_SIMD_EIGHT_LANES

#pragma GCC push_options
#pragma GCC target("avx2")

#include "../dsp/SimdAvx2.h"
#include "AnalogEchoLanesImpl.h"

namespace ashgrove::echo
{
namespace
{
namespace simd = kelvo::simd;

struct Avx2Isa : VectorIsa<simd::Lanes8>
{
    static void splitQuads (Float l, Float r, Pair* quads)
    {
        const __m256 low = _mm256_unpacklo_ps (l.v, r.v);  // L0 R0 L1 R1 | L4 R4 L5 R5
        const __m256 high = _mm256_unpackhi_ps (l.v, r.v); // L2 R2 L3 R3 | L6 R6 L7 R7
        quads[0] = _mm256_castps256_ps128 (low);
        quads[1] = _mm256_castps256_ps128 (high);
        quads[2] = _mm256_extractf128_ps (low, 1);
        quads[3] = _mm256_extractf128_ps (high, 1);
    }
    static void joinQuads (const Pair* quads, Float& l, Float& r)
    {
        const __m256 low = _mm256_set_m128 (quads[2].v, quads[0].v);
        const __m256 high = _mm256_set_m128 (quads[3].v, quads[1].v);
        l = _mm256_shuffle_ps (low, high, _MM_SHUFFLE (2, 0, 2, 0));
        r = _mm256_shuffle_ps (low, high, _MM_SHUFFLE (3, 1, 3, 1));
    }
};
} // namespace

void lanes::runPieceAvx2 (const Piece& piece, Lines& lines, float* left, float* right)
{
    EchoLanes<Avx2Isa>::runGroups (piece, lines, left, right);
}

const lanes::Stages& lanes::stagesAvx2() { return stagesOf<Avx2Isa>(); }

void lanes::tanhAvx2 (const float* x, float* out, int n)
{
    for (int i = 0; i + 8 <= n; i += 8)
        Avx2Isa::storeUnaligned (simd::tanh (Avx2Isa::loadUnaligned (x + i)), out + i);
}

} // namespace ashgrove::echo

#pragma GCC pop_options

#else

namespace ashgrove::echo
{
void lanes::runPieceAvx2 (const Piece&, Lines&, float*, float*) {}
void lanes::tanhAvx2 (const float*, float*, int) {}
const lanes::Stages& lanes::stagesAvx2() { return lanes::stagesOneByOne(); }
} // namespace ashgrove::echo

#endif
