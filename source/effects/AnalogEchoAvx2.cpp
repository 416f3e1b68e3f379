// The echo's piece stages eight samples per vector, compiled for AVX2 while
// the rest of Kelvo stays on the x86-64 baseline. Everything shared is
// included first, under the baseline target, so that no inline function of
// a shared header is ever compiled for AVX2 here and then picked by the
// linker for code that runs everywhere; only what follows the target switch
// (all file-local but the entry points) uses AVX2, and it runs only after
// piecesAvx2Available() said yes.
//
// Each stage is the four-lane one in Engine::runPieces (AnalogEcho.cpp) on
// twice the lanes, with the same IEEE operations in the same order and no
// fused multiply-add, so both give the same samples bit for bit.

#include "AnalogEchoLanes.h"

#include "../dsp/CpuFeatures.h"
#include "../dsp/FastMath.h"
#include "../dsp/Simd.h"

#include <cstdint>

// The target switch is GCC's; other compilers keep the four SSE2 lanes. The
// exact-maths build keeps them too: its sine and tanh are the standard
// library's, lane by lane.
#if KELVO_FASTMATH_SSE2 && ! KELVO_EXACT_MATH && defined(__GNUC__) && ! defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
#define KELVO_ECHO_PIECES_AVX2 1
#else
#define KELVO_ECHO_PIECES_AVX2 0
#endif

#if KELVO_ECHO_PIECES_AVX2

namespace ashgrove::echo
{
bool piecesAvx2Available() { return kelvo::simd::hasAvx2(); }
} // namespace ashgrove::echo

#pragma GCC push_options
#pragma GCC target("avx2")

#include "../dsp/SimdAvx2.h"
#include "CatmullRomLanes.h"

namespace ashgrove::echo
{
namespace
{
using kelvo::simd::avx2::Double4;
using kelvo::simd::avx2::Float8;

// fastmath::tanh on eight lanes: tanh4's operations (the scalar form's, in
// double precision) on both halves.
inline Float8 tanh8 (Float8 x)
{
    namespace s = kelvo::simd::avx2;
    const Float8 a = s::abs (x);
    const Float8 limited = s::select (a < Float8 (10.0f), a, Float8 (10.0f));
    const auto half = [] (Double4 magnitude)
    {
        const Double4 e2x = Double4 (2.8853900817779268) * magnitude; // 2 |x| log2 e
        const Double4 n = s::detail8::roundToInteger (e2x);
        const __m128i power = _mm_slli_epi32 (_mm_add_epi32 (_mm256_cvttpd_epi32 (n.v), _mm_set1_epi32 (127)), 23);
        const Double4 e = s::detail8::exp2Reduced (e2x - n) * Double4 (_mm256_cvtps_pd (_mm_castsi128_ps (power)));
        return Double4 (1.0) - Double4 (_mm256_div_pd (_mm256_set1_pd (2.0), (e + 1.0).v));
    };
    const Float8 magnitude = s::narrow (half (s::lowHalf (limited)), half (s::highHalf (limited)));
    const Float8 signed_ = s::select (x < Float8 (0.0f), Float8 (_mm256_xor_ps (magnitude.v, _mm256_set1_ps (-0.0f))), magnitude);
    // Below 1e-4 in magnitude (or NaN) x itself.
    return s::select (a >= Float8 (1.0e-4f), signed_, x);
}

// Eight consecutive samples' read points (as readCatmullRom finds them).
struct ReadPoint8
{
    __m256i base;
    __m256 fraction;
};

inline ReadPoint8 readPoint8 (int32_t length, __m256i write, __m256 distance)
{
    const __m256 position = _mm256_sub_ps (_mm256_cvtepi32_ps (write), distance);
    const __m256 truncated = _mm256_cvtepi32_ps (_mm256_cvttps_epi32 (position));
    const __m256 whole = _mm256_sub_ps (truncated, _mm256_and_ps (_mm256_cmp_ps (truncated, position, _CMP_GT_OQ), _mm256_set1_ps (1.0f)));
    const __m256i b = _mm256_cvttps_epi32 (whole);
    return { _mm256_add_epi32 (b, _mm256_and_si256 (_mm256_cmpgt_epi32 (_mm256_setzero_si256(), b), _mm256_set1_epi32 (length))),
             _mm256_sub_ps (position, whole) };
}

// The eight Catmull-Rom reads (readCatmullRom's arithmetic) at those points
// of a line without guard copies.
inline __m256 readLine8 (const float* line, int32_t length, ReadPoint8 point, __m256 distance)
{
    const __m256i base = point.base;
    const __m256 f = point.fraction;

    __m256 ym1, y0, y1, y2;
    const int32_t first = _mm256_cvtsi256_si32 (base);
    const __m256i expected = _mm256_add_epi32 (_mm256_set1_epi32 (first), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
    if (first >= 1 && first + 9 < length && _mm256_movemask_epi8 (_mm256_cmpeq_epi32 (base, expected)) == -1)
    {
        // Eight neighbouring read points: each tap of the eight reads is one
        // run of eight samples.
        const float* t = line + first - 1;
        ym1 = _mm256_loadu_ps (t);
        y0 = _mm256_loadu_ps (t + 1);
        y1 = _mm256_loadu_ps (t + 2);
        y2 = _mm256_loadu_ps (t + 3);
    }
    else
    {
        // Each tap's index wrapped into the line on its own.
        const __m256i lengths = _mm256_set1_epi32 (length), one = _mm256_set1_epi32 (1);
        const auto next = [lengths, one] (__m256i i)
        {
            const __m256i up = _mm256_add_epi32 (i, one);
            return _mm256_sub_epi32 (up, _mm256_andnot_si256 (_mm256_cmpgt_epi32 (lengths, up), lengths));
        };
        const __m256i im1 = _mm256_add_epi32 (_mm256_sub_epi32 (base, one), _mm256_and_si256 (_mm256_cmpeq_epi32 (base, _mm256_setzero_si256()), lengths));
        const __m256i i1 = next (base);
        const __m256i i2 = next (i1);
        ym1 = _mm256_i32gather_ps (line, im1, 4);
        y0 = _mm256_i32gather_ps (line, base, 4);
        y1 = _mm256_i32gather_ps (line, i1, 4);
        y2 = _mm256_i32gather_ps (line, i2, 4);
    }
    y2 = _mm256_blendv_ps (y2, y1, _mm256_cmp_ps (distance, _mm256_set1_ps (2.0f), _CMP_LT_OQ));
    using kelvo::simd::Float8;
    return catmullRom (Float8 (ym1), Float8 (y0), Float8 (y1), Float8 (y2), Float8 (f)).v;
}

// Write indices write .. write + 7, each wrapped into the line.
inline __m256i wrapped8 (int32_t write, int32_t length)
{
    const __m256i w = _mm256_add_epi32 (_mm256_set1_epi32 (write), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
    return _mm256_sub_epi32 (w, _mm256_and_si256 (_mm256_cmpgt_epi32 (w, _mm256_set1_epi32 (length - 1)), _mm256_set1_epi32 (length)));
}
} // namespace

float readDistancesAvx2 (int padded, const float* wow, const float* flutter, const float* delay, const float* spread, float wowDepth,
                         float flutterDepth, float sampleRate, float longestDistance, float* distanceL, float* distanceR)
{
    const __m256 longest = _mm256_set1_ps (longestDistance);
    const __m256 one = _mm256_set1_ps (1.0f);
    __m256 shortest = longest;
    for (int i = 0; i < padded; i += 8)
    {
        const __m256 m = _mm256_add_ps (_mm256_mul_ps (kelvo::simd::avx2::sin2pi (_mm256_load_ps (wow + i)).v, _mm256_set1_ps (wowDepth)),
                                        _mm256_mul_ps (kelvo::simd::avx2::sin2pi (_mm256_load_ps (flutter + i)).v, _mm256_set1_ps (flutterDepth)));
        const __m256 d = _mm256_load_ps (delay + i);
        const __m256 w = _mm256_load_ps (spread + i);
        const __m256 readL = _mm256_add_ps (d, m);
        const __m256 offset = _mm256_mul_ps (w, _mm256_add_ps (_mm256_mul_ps (_mm256_set1_ps (0.012f), d), _mm256_set1_ps (0.003f * sampleRate)));
        const __m256 turn = _mm256_sub_ps (one, _mm256_mul_ps (_mm256_set1_ps (1.4f), _mm256_min_ps (w, one)));
        const __m256 readR = _mm256_add_ps (_mm256_add_ps (d, offset), _mm256_mul_ps (turn, m));
        // limitReadDistance, a NaN landing on 1 as there.
        const __m256 two = _mm256_set1_ps (2.0f);
        const __m256 l = _mm256_max_ps (_mm256_min_ps (longest, _mm256_add_ps (readL, two)), one);
        const __m256 r = _mm256_max_ps (_mm256_min_ps (longest, _mm256_add_ps (readR, two)), one);
        _mm256_store_ps (distanceL + i, l);
        _mm256_store_ps (distanceR + i, r);
        shortest = _mm256_min_ps (shortest, _mm256_min_ps (l, r));
    }
    // No lane is NaN, so the order of the minimum does not matter.
    __m128 s = _mm_min_ps (_mm256_castps256_ps128 (shortest), _mm256_extractf128_ps (shortest, 1));
    s = _mm_min_ps (s, _mm_movehl_ps (s, s));
    s = _mm_min_ss (s, _mm_shuffle_ps (s, s, _MM_SHUFFLE (1, 1, 1, 1)));
    return _mm_cvtss_f32 (s);
}

void readLinesAvx2 (int padded, const float* lineL, const float* lineR, int32_t length, int32_t writeL, int32_t writeR,
                    const float* distanceL, const float* distanceR, float* yL, float* yR)
{
    // The read points of the whole piece first, then the taps and the
    // interpolation.
    alignas (32) int32_t baseL[PieceLanes::kPadded], baseR[PieceLanes::kPadded];
    alignas (32) float fractionL[PieceLanes::kPadded], fractionR[PieceLanes::kPadded];
    for (int i = 0; i < padded; i += 8)
    {
        const int32_t wL = writeL + i < length ? writeL + i : writeL + i - length;
        const int32_t wR = writeR + i < length ? writeR + i : writeR + i - length;
        const ReadPoint8 l = readPoint8 (length, wrapped8 (wL, length), _mm256_load_ps (distanceL + i));
        const ReadPoint8 r = readPoint8 (length, wrapped8 (wR, length), _mm256_load_ps (distanceR + i));
        _mm256_store_si256 ((__m256i*) (baseL + i), l.base);
        _mm256_store_si256 ((__m256i*) (baseR + i), r.base);
        _mm256_store_ps (fractionL + i, l.fraction);
        _mm256_store_ps (fractionR + i, r.fraction);
    }
    for (int i = 0; i < padded; i += 8)
    {
        const ReadPoint8 l{ _mm256_load_si256 ((const __m256i*) (baseL + i)), _mm256_load_ps (fractionL + i) };
        const ReadPoint8 r{ _mm256_load_si256 ((const __m256i*) (baseR + i)), _mm256_load_ps (fractionR + i) };
        _mm256_store_ps (yL + i, readLine8 (lineL, length, l, _mm256_load_ps (distanceL + i)));
        _mm256_store_ps (yR + i, readLine8 (lineR, length, r, _mm256_load_ps (distanceR + i)));
    }
}

void saturateAvx2 (int padded, const float* on, const float* dryL, const float* dryR, float* qL, float* qR)
{
    const __m256 inverseDrive = _mm256_set1_ps (1.15f); // satAnalog: tanh (1.15 x) / 1.15
    for (int i = 0; i < padded; i += 8)
    {
        _mm256_store_ps (qL + i, _mm256_div_ps (tanh8 (_mm256_mul_ps (inverseDrive, _mm256_load_ps (qL + i))).v, inverseDrive));
        _mm256_store_ps (qR + i, _mm256_div_ps (tanh8 (_mm256_mul_ps (inverseDrive, _mm256_load_ps (qR + i))).v, inverseDrive));
    }
    // The dry input enters unfiltered: the first repeat is a clean copy.
    for (int i = 0; i < padded; i += 8)
    {
        const __m256 e = _mm256_load_ps (on + i);
        _mm256_store_ps (qL + i, _mm256_add_ps (_mm256_mul_ps (e, _mm256_load_ps (dryL + i)), _mm256_load_ps (qL + i)));
        _mm256_store_ps (qR + i, _mm256_add_ps (_mm256_mul_ps (e, _mm256_load_ps (dryR + i)), _mm256_load_ps (qR + i)));
    }
}

int mixAvx2 (int n, const float* yL, const float* yR, const float* dryL, const float* dryR, const float* mix, const float* spread,
             const float* on, float* outL, float* outR)
{
    namespace s = kelvo::simd::avx2;
    const Float8 half = 0.5f, two = 2.0f, one = 1.0f;
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const Float8 l = Float8::load (yL + i), r = Float8::load (yR + i);
        const Float8 mid = (l + r) * half;
        const Float8 side = ((l - r) * half) * Float8::load (spread + i);
        // wetDryGains.
        const Float8 x = s::clamp (Float8::load (mix + i), Float8 (0.0f), one);
        const Float8 wetRaw = two * x;
        const Float8 wet = s::select (wetRaw < one, wetRaw, one);
        const Float8 dryRaw = two * (one - x);
        const Float8 dryWhileOn = s::select (dryRaw < one, dryRaw, one);
        const Float8 dry = one + Float8::load (on + i) * (dryWhileOn - one);
        (Float8::load (dryL + i) * dry + (mid + side) * wet).storeUnaligned (outL + i);
        if (outR != nullptr)
            (Float8::load (dryR + i) * dry + (mid - side) * wet).storeUnaligned (outR + i);
    }
    return i;
}

} // namespace ashgrove::echo

#pragma GCC pop_options

#else

namespace ashgrove::echo
{
bool piecesAvx2Available() { return false; }
float readDistancesAvx2 (int, const float*, const float*, const float*, const float*, float, float, float, float longest, float*, float*)
{
    return longest;
}
void readLinesAvx2 (int, const float*, const float*, int32_t, int32_t, int32_t, const float*, const float*, float*, float*) {}
void saturateAvx2 (int, const float*, const float*, const float*, float*, float*) {}
int mixAvx2 (int, const float*, const float*, const float*, const float*, const float*, const float*, const float*, float*, float*)
{
    return 0;
}
} // namespace ashgrove::echo

#endif
