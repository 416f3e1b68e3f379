#pragma once

// Eight single-precision lanes (and four double-precision ones) on AVX2: the
// eight-lane width of the lane vocabulary (OneLane.h), Float8, Double4,
// UInt8, Lanes8 and Xorshift8, counterparts of Simd.h's four-lane width
// with the same promise: every operation is the scalar expression it
// replaces, lane by lane, with the same IEEE operations in the same order,
// so a lane gives bit for bit what the scalar code gives. No fused multiply-add is used, since
// it rounds once where the scalar code rounds twice.
//
// The plug-in must run on any x86-64, so nothing here may be compiled into
// code that runs unconditionally. Include this header only in a source file
// that has already included everything else it needs and then switched the
// compiler to AVX2 with `#pragma GCC target ("avx2")`; its functions are
// called only after the processor was found to support AVX2
// (VoiceLanes.h). Everything here has names of its own (namespace avx2),
// the fast maths included (FastMathImpl.h's bodies are compiled again
// inside it), so no AVX2 copy of an inline function can stand in for a
// baseline one elsewhere at link time.

#include "Simd.h"

#include <immintrin.h>

namespace kelvo::simd
{
inline namespace avx2
{

struct Float8
{
    static constexpr int kLanes = 8;

    __m256 v;

    Float8() = default;
    Float8 (__m256 x)
        : v (x)
    {
    }
    Float8 (float x)
        : v (_mm256_set1_ps (x))
    {
    }

    static Float8 load (const float* p) { return _mm256_load_ps (p); }
    void store (float* p) const { _mm256_store_ps (p, v); }
    static Float8 loadUnaligned (const float* p) { return _mm256_loadu_ps (p); }
    static Float8 allOnes() { return _mm256_castsi256_ps (_mm256_set1_epi32 (-1)); }
    void storeUnaligned (float* p) const { _mm256_storeu_ps (p, v); }

    // The first count (0 .. 8) lanes alone, under a mask: the others load
    // as 0, and memory past them is neither read nor written.
    static __m256i firstLanes (int count) { return _mm256_cmpgt_epi32 (_mm256_set1_epi32 (count), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7)); }
    static Float8 loadFirst (const float* p, int count) { return _mm256_maskload_ps (p, firstLanes (count)); }
    void storeFirst (float* p, int count) const { _mm256_maskstore_ps (p, firstLanes (count), v); }
};

// The operators are free functions rather than friends defined in the
// class: GCC 12 compiles such friends without the target switch. Ordered
// comparisons are false for NaN, != is true, as in C++.
inline Float8 operator+ (Float8 a, Float8 b) { return _mm256_add_ps (a.v, b.v); }
inline Float8 operator- (Float8 a, Float8 b) { return _mm256_sub_ps (a.v, b.v); }
inline Float8 operator* (Float8 a, Float8 b) { return _mm256_mul_ps (a.v, b.v); }
inline Float8 operator/ (Float8 a, Float8 b) { return _mm256_div_ps (a.v, b.v); }
inline Float8 operator<(Float8 a, Float8 b) { return _mm256_cmp_ps (a.v, b.v, _CMP_LT_OQ); }
inline Float8 operator<= (Float8 a, Float8 b) { return _mm256_cmp_ps (a.v, b.v, _CMP_LE_OQ); }
inline Float8 operator> (Float8 a, Float8 b) { return _mm256_cmp_ps (a.v, b.v, _CMP_GT_OQ); }
inline Float8 operator>= (Float8 a, Float8 b) { return _mm256_cmp_ps (a.v, b.v, _CMP_GE_OQ); }
inline Float8 operator== (Float8 a, Float8 b) { return _mm256_cmp_ps (a.v, b.v, _CMP_EQ_OQ); }
inline Float8 operator!= (Float8 a, Float8 b) { return _mm256_cmp_ps (a.v, b.v, _CMP_NEQ_UQ); }
inline Float8 operator& (Float8 a, Float8 b) { return _mm256_and_ps (a.v, b.v); }
inline Float8 operator| (Float8 a, Float8 b) { return _mm256_or_ps (a.v, b.v); }

struct Double4
{
    __m256d v;

    Double4() = default;
    Double4 (__m256d x)
        : v (x)
    {
    }
    Double4 (double x)
        : v (_mm256_set1_pd (x))
    {
    }

    static Double4 load (const double* p) { return _mm256_load_pd (p); }
    void store (double* p) const { _mm256_store_pd (p, v); }
};

inline Double4 operator+ (Double4 a, Double4 b) { return _mm256_add_pd (a.v, b.v); }
inline Double4 operator- (Double4 a, Double4 b) { return _mm256_sub_pd (a.v, b.v); }
inline Double4 operator* (Double4 a, Double4 b) { return _mm256_mul_pd (a.v, b.v); }
inline Double4 operator/ (Double4 a, Double4 b) { return _mm256_div_pd (a.v, b.v); }
inline Double4 operator<(Double4 a, Double4 b) { return _mm256_cmp_pd (a.v, b.v, _CMP_LT_OQ); }
inline Double4 operator<= (Double4 a, Double4 b) { return _mm256_cmp_pd (a.v, b.v, _CMP_LE_OQ); }
inline Double4 operator>= (Double4 a, Double4 b) { return _mm256_cmp_pd (a.v, b.v, _CMP_GE_OQ); }
inline Double4 operator== (Double4 a, Double4 b) { return _mm256_cmp_pd (a.v, b.v, _CMP_EQ_OQ); }
inline Double4 operator& (Double4 a, Double4 b) { return _mm256_and_pd (a.v, b.v); }

inline Float8 select (Float8 mask, Float8 a, Float8 b) { return _mm256_blendv_ps (b.v, a.v, mask.v); }
inline Double4 select (Double4 mask, Double4 a, Double4 b) { return _mm256_blendv_pd (b.v, a.v, mask.v); }

inline bool any (Float8 mask) { return _mm256_movemask_ps (mask.v) != 0; }
inline bool any (Double4 mask) { return _mm256_movemask_pd (mask.v) != 0; }
inline bool all (Float8 mask) { return _mm256_movemask_ps (mask.v) == 0xff; }
inline int bits (Float8 mask) { return _mm256_movemask_ps (mask.v); }
inline int bits (Double4 mask) { return _mm256_movemask_pd (mask.v); }

// Lanes 0-3 and 4-7 widened to double precision, and back.
inline Double4 lowHalf (Float8 x) { return _mm256_cvtps_pd (_mm256_castps256_ps128 (x.v)); }
inline Double4 highHalf (Float8 x) { return _mm256_cvtps_pd (_mm256_extractf128_ps (x.v, 1)); }
inline Float8 narrow (Double4 low, Double4 high) { return _mm256_set_m128 (_mm256_cvtpd_ps (high.v), _mm256_cvtpd_ps (low.v)); }
// Two double-precision masks packed into eight single-precision mask lanes.
inline Float8 narrowMask (Double4 low, Double4 high)
{
    // Each all-ones double converts to an all-ones pair of 32-bit halves;
    // keep the even halves, in order.
    const __m256i order = _mm256_setr_epi32 (0, 2, 4, 6, 0, 2, 4, 6);
    const __m128 lowMask = _mm256_castps256_ps128 (_mm256_permutevar8x32_ps (_mm256_castpd_ps (low.v), order));
    const __m128 highMask = _mm256_castps256_ps128 (_mm256_permutevar8x32_ps (_mm256_castpd_ps (high.v), order));
    return _mm256_set_m128 (highMask, lowMask);
}

// ~a & b.
inline Float8 andNot (Float8 a, Float8 b) { return _mm256_andnot_ps (a.v, b.v); }

inline Float8 abs (Float8 x) { return _mm256_andnot_ps (_mm256_set1_ps (-0.0f), x.v); }
inline Float8 max (Float8 a, Float8 b) { return _mm256_max_ps (b.v, a.v); }
inline Float8 min (Float8 a, Float8 b) { return _mm256_min_ps (b.v, a.v); }
inline Float8 clamp (Float8 x, Float8 lo, Float8 hi) { return _mm256_max_ps (lo.v, _mm256_min_ps (hi.v, x.v)); }

// std::floor, exactly (AVX rounds toward minus infinity in one
// instruction; -0, NaN and large values come out as std::floor gives them).
inline Float8 floor (Float8 x) { return _mm256_round_ps (x.v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
inline float firstLane (Float8 x) { return _mm256_cvtss_f32 (x.v); }

// Eight of UInt4's lanes.
struct UInt8
{
    __m256i v;

    static UInt8 load (const uint32_t* p) { return { _mm256_load_si256 ((const __m256i*) p) }; }
    void store (uint32_t* p) const { _mm256_store_si256 ((__m256i*) p, v); }
};

inline UInt8 operator^ (UInt8 a, UInt8 b) { return { _mm256_xor_si256 (a.v, b.v) }; }
inline UInt8 operator<< (UInt8 a, int n) { return { _mm256_slli_epi32 (a.v, n) }; }
inline UInt8 operator>> (UInt8 a, int n) { return { _mm256_srli_epi32 (a.v, n) }; }

// (float) u lane by lane, as for UInt4.
inline Float8 toFloat (UInt8 u)
{
    const __m256 high = _mm256_mul_ps (_mm256_cvtepi32_ps (_mm256_srli_epi32 (u.v, 16)), _mm256_set1_ps (65536.0f));
    const __m256 low = _mm256_cvtepi32_ps (_mm256_and_si256 (u.v, _mm256_set1_epi32 (0xffff)));
    return _mm256_add_ps (high, low);
}

//==============================================================================
// The rest of the primitives FastMathImpl.h is written over (the list is at
// its head).

// -x where mask is set, x elsewhere: only the sign bit turns.
inline Float8 negateWhere (Float8 mask, Float8 x) { return _mm256_xor_ps (x.v, _mm256_and_ps (mask.v, _mm256_set1_ps (-0.0f))); }

// Nearest whole number, ties to even: the conversion to integers in the
// default rounding mode and back (|x| < 2^31).
inline Float8 roundToInteger (Float8 x) { return _mm256_cvtepi32_ps (_mm256_cvtps_epi32 (x.v)); }

// 2^n for whole n in -126..127, built in the exponent field.
inline Float8 powerOfTwo (Float8 n)
{
    return _mm256_castsi256_ps (_mm256_slli_epi32 (_mm256_add_epi32 (_mm256_cvttps_epi32 (n.v), _mm256_set1_epi32 (127)), 23));
}
inline Double4 powerOfTwo (Double4 n)
{
    const __m128i single = _mm_slli_epi32 (_mm_add_epi32 (_mm256_cvttpd_epi32 (n.v), _mm_set1_epi32 (127)), 23);
    return _mm256_cvtps_pd (_mm_castsi128_ps (single));
}

// The bodies of FastMathImpl.h compiled for AVX2, under names of their own.
namespace detail8
{
#include "FastMathImpl.h"
} // namespace detail8

// The rest, written once for every width, and the fast maths on eight
// lanes.
using LaneFloat = Float8;
using LaneDouble = Double4;
using LaneUInt = UInt8;
namespace fastmathBody = detail8;
#include "VectorLanesBody.h"

using Lanes8 = Lanes;
using Xorshift8 = Xorshift;

} // namespace avx2
} // namespace kelvo::simd
