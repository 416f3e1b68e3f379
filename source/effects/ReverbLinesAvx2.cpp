// The reverb's signal path eight samples per vector, compiled for AVX2
// while the rest of Kelvo stays on the x86-64 baseline. Everything shared is
// included first, under the baseline target, so that no inline function of a
// shared header is ever compiled for AVX2 here and then picked by the linker
// for code that runs everywhere; only what follows the target switch (the
// lane type and the signal path, all file-local but the entry points) uses
// AVX2, and it runs only where kelvo::simd::runsHere says so.

#include "ReverbLines.h"

#include "../dsp/FastMath.h"
#include "../dsp/Simd.h"
#include "../dsp/SimdWidth.h"
#include "DelayLine.h"
#include "Reverb.h"
#include "WetDryMix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if KELVO_SIMD_EIGHT_LANES

#pragma GCC push_options
#pragma GCC target("avx2")

#include "../dsp/SimdAvx2.h"
#include "ReverbLinesImpl.h"

#include <immintrin.h>

namespace ashgrove::reverb
{
namespace
{
struct Avx2Lanes : VectorLanes<kelvo::simd::Lanes8>
{
    static Float floorOfReadPoint (Float x) { return floor (x); }

    // Neighbouring read points, the usual case, take each tap as one run of
    // eight samples (the last up to two guard copies past the end); others
    // gather them. Gathering every tap would take the reverb
    // about three times as long.
    KELVO_ALWAYS_INLINE static CatmullRomTaps<Float> taps (const float* data, int32_t length, Float base)
    {
        const __m256i b = _mm256_cvttps_epi32 (base.v);
        const int32_t first = _mm256_cvtsi256_si32 (b);
        if (first >= 1 && kelvo::simd::all (base == Float ((float) first) + iota()))
        {
            const float* t = data + first - 1;
            return { Float::loadUnaligned (t), Float::loadUnaligned (t + 1), Float::loadUnaligned (t + 2), Float::loadUnaligned (t + 3) };
        }
        // Each read's run of four taps starts one before its base, or at
        // the last sample for base 0.
        const __m256i atZero = _mm256_cmpeq_epi32 (b, _mm256_setzero_si256());
        const __m256i start = _mm256_add_epi32 (_mm256_sub_epi32 (b, _mm256_set1_epi32 (1)), _mm256_and_si256 (atZero, _mm256_set1_epi32 (length)));
        return { _mm256_i32gather_ps (data, start, 4),
                 _mm256_i32gather_ps (data, _mm256_add_epi32 (start, _mm256_set1_epi32 (1)), 4),
                 _mm256_i32gather_ps (data, _mm256_add_epi32 (start, _mm256_set1_epi32 (2)), 4),
                 _mm256_i32gather_ps (data, _mm256_add_epi32 (start, _mm256_set1_epi32 (3)), 4) };
    }

    // Rows become columns: r[m] lane j takes r[j] lane m.
    KELVO_ALWAYS_INLINE static void transpose (Float (&r)[kLanes])
    {
        const __m256 t0 = _mm256_unpacklo_ps (r[0].v, r[1].v), t1 = _mm256_unpackhi_ps (r[0].v, r[1].v);
        const __m256 t2 = _mm256_unpacklo_ps (r[2].v, r[3].v), t3 = _mm256_unpackhi_ps (r[2].v, r[3].v);
        const __m256 t4 = _mm256_unpacklo_ps (r[4].v, r[5].v), t5 = _mm256_unpackhi_ps (r[4].v, r[5].v);
        const __m256 t6 = _mm256_unpacklo_ps (r[6].v, r[7].v), t7 = _mm256_unpackhi_ps (r[6].v, r[7].v);
        const __m256 s0 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0)), s1 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
        const __m256 s2 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0)), s3 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
        const __m256 s4 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (1, 0, 1, 0)), s5 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (3, 2, 3, 2));
        const __m256 s6 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (1, 0, 1, 0)), s7 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (3, 2, 3, 2));
        r[0] = _mm256_permute2f128_ps (s0, s4, 0x20);
        r[1] = _mm256_permute2f128_ps (s1, s5, 0x20);
        r[2] = _mm256_permute2f128_ps (s2, s6, 0x20);
        r[3] = _mm256_permute2f128_ps (s3, s7, 0x20);
        r[4] = _mm256_permute2f128_ps (s0, s4, 0x31);
        r[5] = _mm256_permute2f128_ps (s1, s5, 0x31);
        r[6] = _mm256_permute2f128_ps (s2, s6, 0x31);
        r[7] = _mm256_permute2f128_ps (s3, s7, 0x31);
    }
};
} // namespace

void lines::renderAvx2 (Engine& engine, float* left, float* right, int numSamples, const ChunkSettings& settings)
{
    renderChunk<Avx2Lanes> (engine, left, right, numSamples, settings);
}

const lines::Stages& lines::stagesAvx2() { return stagesOf<Avx2Lanes>(); }

void lines::stepPhasesAvx2 (Engine& engine, const float* increments, int numSamples) { stepPhases<Avx2Lanes> (engine, increments, numSamples); }

} // namespace ashgrove::reverb

#pragma GCC pop_options

#else

namespace ashgrove::reverb
{
void lines::renderAvx2 (Engine&, float*, float*, int, const ChunkSettings&) {}
const lines::Stages& lines::stagesAvx2() { return lines::stagesOneSample(); }
void lines::stepPhasesAvx2 (Engine&, const float*, int) {}
} // namespace ashgrove::reverb

#endif
