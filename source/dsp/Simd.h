#pragma once

// Four single-precision lanes (and two double-precision ones) on SSE2, the
// x86-64 baseline: the four-lane width of the lane vocabulary (OneLane.h),
// its types Float4, Double2 and UInt4, their free functions, Lanes4 and
// Xorshift4, in the inline namespace sse2 (VectorLanesBody.h says why).
// Every operation here mirrors the scalar expression it replaces lane by
// lane: the same IEEE operations in the same order, and comparisons that
// treat NaN as the scalar code does, so a lane gives bit for bit what the
// scalar code gives. The fast maths on four lanes (kelvo::simd::exp2
// (Float4) and so on) are the bodies of FastMathImpl.h over these types.

#include "FastMath.h"
#include "OneLane.h"
#include "Xorshift.h"

#include <algorithm>
#include <cstdint>

// Only on SSE2 targets; elsewhere the engine runs its voices through the
// scalar reference loop and the effects take their scalar paths.
#if KELVO_FASTMATH_SSE2
#include <emmintrin.h>

namespace kelvo::simd
{

// 0, 1, 2 ... for the widths' iota (internal linkage, so that code
// compiled for AVX2 can use it).
alignas (32) constexpr float kLaneIndices[8] = { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f };

inline namespace sse2
{

struct Float4
{
    static constexpr int kLanes = 4;

    __m128 v;

    Float4() = default;
    Float4 (__m128 x)
        : v (x)
    {
    }
    Float4 (float x)
        : v (_mm_set1_ps (x))
    {
    }

    static Float4 load (const float* p) { return _mm_load_ps (p); }
    void store (float* p) const { _mm_store_ps (p, v); }
    static Float4 loadUnaligned (const float* p) { return _mm_loadu_ps (p); }
    static Float4 allOnes() { return _mm_castsi128_ps (_mm_set1_epi32 (-1)); }
    void storeUnaligned (float* p) const { _mm_storeu_ps (p, v); }

    // The first count (0 .. 4) lanes alone, through a copy: the others load
    // as 0, and memory past them is neither read nor written.
    static Float4 loadFirst (const float* p, int count)
    {
        alignas (16) float lanes[4] = {};
        std::copy (p, p + count, lanes);
        return load (lanes);
    }
    void storeFirst (float* p, int count) const
    {
        alignas (16) float lanes[4];
        store (lanes);
        std::copy (lanes, lanes + count, p);
    }

    friend Float4 operator+ (Float4 a, Float4 b) { return _mm_add_ps (a.v, b.v); }
    friend Float4 operator- (Float4 a, Float4 b) { return _mm_sub_ps (a.v, b.v); }
    friend Float4 operator* (Float4 a, Float4 b) { return _mm_mul_ps (a.v, b.v); }
    friend Float4 operator/ (Float4 a, Float4 b) { return _mm_div_ps (a.v, b.v); }

    // Comparisons give all-ones lanes where true; NaN compares false except
    // in !=, as in C++.
    friend Float4 operator<(Float4 a, Float4 b) { return _mm_cmplt_ps (a.v, b.v); }
    friend Float4 operator<= (Float4 a, Float4 b) { return _mm_cmple_ps (a.v, b.v); }
    friend Float4 operator> (Float4 a, Float4 b) { return _mm_cmpgt_ps (a.v, b.v); }
    friend Float4 operator>= (Float4 a, Float4 b) { return _mm_cmpge_ps (a.v, b.v); }
    friend Float4 operator== (Float4 a, Float4 b) { return _mm_cmpeq_ps (a.v, b.v); }
    friend Float4 operator!= (Float4 a, Float4 b) { return _mm_cmpneq_ps (a.v, b.v); }

    friend Float4 operator& (Float4 a, Float4 b) { return _mm_and_ps (a.v, b.v); }
    friend Float4 operator| (Float4 a, Float4 b) { return _mm_or_ps (a.v, b.v); }
};

struct Double2
{
    __m128d v;

    Double2() = default;
    Double2 (__m128d x)
        : v (x)
    {
    }
    Double2 (double x)
        : v (_mm_set1_pd (x))
    {
    }

    static Double2 load (const double* p) { return _mm_load_pd (p); }
    void store (double* p) const { _mm_store_pd (p, v); }

    friend Double2 operator+ (Double2 a, Double2 b) { return _mm_add_pd (a.v, b.v); }
    friend Double2 operator- (Double2 a, Double2 b) { return _mm_sub_pd (a.v, b.v); }
    friend Double2 operator* (Double2 a, Double2 b) { return _mm_mul_pd (a.v, b.v); }
    friend Double2 operator/ (Double2 a, Double2 b) { return _mm_div_pd (a.v, b.v); }
    friend Double2 operator<(Double2 a, Double2 b) { return _mm_cmplt_pd (a.v, b.v); }
    friend Double2 operator<= (Double2 a, Double2 b) { return _mm_cmple_pd (a.v, b.v); }
    friend Double2 operator>= (Double2 a, Double2 b) { return _mm_cmpge_pd (a.v, b.v); }
    friend Double2 operator== (Double2 a, Double2 b) { return _mm_cmpeq_pd (a.v, b.v); }
    friend Double2 operator& (Double2 a, Double2 b) { return _mm_and_pd (a.v, b.v); }
};

// mask ? a : b, lane by lane.
inline Float4 select (Float4 mask, Float4 a, Float4 b) { return _mm_or_ps (_mm_and_ps (mask.v, a.v), _mm_andnot_ps (mask.v, b.v)); }
inline Double2 select (Double2 mask, Double2 a, Double2 b) { return _mm_or_pd (_mm_and_pd (mask.v, a.v), _mm_andnot_pd (mask.v, b.v)); }

inline bool any (Float4 mask) { return _mm_movemask_ps (mask.v) != 0; }
inline bool any (Double2 mask) { return _mm_movemask_pd (mask.v) != 0; }
inline bool all (Float4 mask) { return _mm_movemask_ps (mask.v) == 0xf; }
inline int bits (Float4 mask) { return _mm_movemask_ps (mask.v); }
inline int bits (Double2 mask) { return _mm_movemask_pd (mask.v); }

// ~a & b.
inline Float4 andNot (Float4 a, Float4 b) { return _mm_andnot_ps (a.v, b.v); }

// Lanes 0-1 and 2-3 widened to double precision, and back.
inline Double2 lowHalf (Float4 x) { return _mm_cvtps_pd (x.v); }
inline Double2 highHalf (Float4 x) { return _mm_cvtps_pd (_mm_movehl_ps (x.v, x.v)); }
inline Float4 narrow (Double2 low, Double2 high) { return _mm_movelh_ps (_mm_cvtpd_ps (low.v), _mm_cvtpd_ps (high.v)); }
// Two double-precision masks packed into four single-precision mask lanes.
inline Float4 narrowMask (Double2 low, Double2 high)
{
    return _mm_shuffle_ps (_mm_castpd_ps (low.v), _mm_castpd_ps (high.v), _MM_SHUFFLE (2, 0, 2, 0));
}

inline Float4 abs (Float4 x) { return _mm_andnot_ps (_mm_set1_ps (-0.0f), x.v); }

// std::max (a, b): a < b ? b : a, the processor's max with the operands
// swapped, as for min.
inline Float4 max (Float4 a, Float4 b) { return _mm_max_ps (b.v, a.v); }

// std::min (a, b): b < a ? b : a, which is the processor's min with the
// operands swapped (it gives its second operand unless the first is
// smaller, so NaN and equal zeros come out as std::min gives them).
inline Float4 min (Float4 a, Float4 b) { return _mm_min_ps (b.v, a.v); }

// std::clamp (x, lo, hi): x < lo ? lo : (hi < x ? hi : x); NaN stays NaN.
// Two instructions: hi < x ? hi : x is min (x, hi), and lo > y ? lo : y is
// the processor's max (lo, y), which gives y unless lo is larger.
inline Float4 clamp (Float4 x, Float4 lo, Float4 hi) { return _mm_max_ps (lo.v, _mm_min_ps (hi.v, x.v)); }

// std::floor for every input: truncation moved down for negative
// fractions; from 2^23 on (and for NaN and infinities) a float is its own
// floor; -0 stays -0.
inline Float4 floor (Float4 x)
{
    const Float4 truncated = _mm_cvtepi32_ps (_mm_cvttps_epi32 (x.v));
    const Float4 down = select (x < truncated, truncated - 1.0f, truncated);
    const Float4 small = abs (x) < Float4 (8388608.0f);
    const Float4 floored = select (small, down, x);
    const Float4 signOfZero = (x == Float4 (0.0f)) & Float4 (_mm_and_ps (x.v, _mm_set1_ps (-0.0f)));
    return floored | signOfZero;
}

inline float firstLane (Float4 x) { return _mm_cvtss_f32 (x.v); }

// Four 32-bit unsigned integer lanes, for the noise generators: the
// operators uint32_t has (shifts by a constant, logical to the right).
struct UInt4
{
    __m128i v;

    static UInt4 load (const uint32_t* p) { return { _mm_load_si128 ((const __m128i*) p) }; }
    void store (uint32_t* p) const { _mm_store_si128 ((__m128i*) p, v); }
};

inline UInt4 operator^ (UInt4 a, UInt4 b) { return { _mm_xor_si128 (a.v, b.v) }; }
inline UInt4 operator<< (UInt4 a, int n) { return { _mm_slli_epi32 (a.v, n) }; }
inline UInt4 operator>> (UInt4 a, int n) { return { _mm_srli_epi32 (a.v, n) }; }

// (float) u lane by lane: SSE2 converts signed integers only, so the two
// 16-bit halves are converted (exactly) and summed with one rounding.
inline Float4 toFloat (UInt4 u)
{
    const __m128 high = _mm_mul_ps (_mm_cvtepi32_ps (_mm_srli_epi32 (u.v, 16)), _mm_set1_ps (65536.0f));
    const __m128 low = _mm_cvtepi32_ps (_mm_and_si128 (u.v, _mm_set1_epi32 (0xffff)));
    return _mm_add_ps (high, low);
}

//==============================================================================
// The rest of the primitives FastMathImpl.h is written over (the list is at
// its head).

// -x where mask is set, x elsewhere: only the sign bit turns.
inline Float4 negateWhere (Float4 mask, Float4 x) { return _mm_xor_ps (x.v, _mm_and_ps (mask.v, _mm_set1_ps (-0.0f))); }

// Nearest whole number, ties to even: the conversion to integers in the
// default rounding mode and back (|x| < 2^31).
inline Float4 roundToInteger (Float4 x) { return _mm_cvtepi32_ps (_mm_cvtps_epi32 (x.v)); }

// 2^n for whole n in -126..127, built in the exponent field.
inline Float4 powerOfTwo (Float4 n)
{
    return _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (_mm_cvttps_epi32 (n.v), _mm_set1_epi32 (127)), 23));
}
inline Double2 powerOfTwo (Double2 n)
{
    const __m128i single = _mm_slli_epi32 (_mm_add_epi32 (_mm_cvttpd_epi32 (n.v), _mm_set1_epi32 (127)), 23);
    return _mm_cvtps_pd (_mm_castsi128_ps (single));
}

// The rest, written once for every width, and the fast maths on four lanes.
using LaneFloat = Float4;
using LaneDouble = Double2;
using LaneUInt = UInt4;
namespace fastmathBody = fastmath::detail;
#include "VectorLanesBody.h"

using Lanes4 = Lanes;
using Xorshift4 = Xorshift;

} // namespace sse2
} // namespace kelvo::simd

namespace kelvo::fastmath
{
// sin2pi on a raw vector of four lanes.
inline __m128 sin2pi (__m128 x) { return simd::sin2pi (x).v; }
} // namespace kelvo::fastmath

#endif
