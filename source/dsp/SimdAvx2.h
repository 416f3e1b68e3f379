#pragma once

// Eight single-precision lanes (and four double-precision ones) on AVX2: the
// eight-lane counterparts of Float4 and Double2 in Simd.h, with the same
// promise: every operation is the scalar expression it replaces, lane by
// lane, with the same IEEE operations in the same order, so a lane gives bit
// for bit what the scalar code gives. No fused multiply-add is used, since
// it rounds once where the scalar code rounds twice.
//
// The plug-in must run on any x86-64, so nothing here may be compiled into
// code that runs unconditionally. Include this header only in a source file
// that has already included everything else it needs and then switched the
// compiler to AVX2 with `#pragma GCC target ("avx2")`; its functions are
// called only after the processor was found to support AVX2
// (VoiceLanes.h). Everything here has names of its own (namespace avx2)
// and only one source file includes it, so no AVX2 copy of an inline
// function can stand in for a baseline one elsewhere at link time.

#include "Simd.h"

#include <immintrin.h>

namespace kelvo::simd
{
inline namespace avx2
{

struct Float8
{
    static constexpr int kWidth = 8;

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
    void storeUnaligned (float* p) const { _mm256_storeu_ps (p, v); }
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
inline Double4 operator<(Double4 a, Double4 b) { return _mm256_cmp_pd (a.v, b.v, _CMP_LT_OQ); }
inline Double4 operator<= (Double4 a, Double4 b) { return _mm256_cmp_pd (a.v, b.v, _CMP_LE_OQ); }
inline Double4 operator>= (Double4 a, Double4 b) { return _mm256_cmp_pd (a.v, b.v, _CMP_GE_OQ); }
inline Double4 operator== (Double4 a, Double4 b) { return _mm256_cmp_pd (a.v, b.v, _CMP_EQ_OQ); }
inline Double4 operator& (Double4 a, Double4 b) { return _mm256_and_pd (a.v, b.v); }

inline Float8 select (Float8 mask, Float8 a, Float8 b) { return _mm256_blendv_ps (b.v, a.v, mask.v); }
inline Double4 select (Double4 mask, Double4 a, Double4 b) { return _mm256_blendv_pd (b.v, a.v, mask.v); }

inline Float8 allOnesFloat8() { return _mm256_castsi256_ps (_mm256_set1_epi32 (-1)); }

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
inline Float8 max (Float8 a, Float8 b) { return _mm256_max_ps (a.v, b.v); }
inline Float8 min (Float8 a, Float8 b) { return _mm256_min_ps (b.v, a.v); }
inline Float8 clamp (Float8 x, Float8 lo, Float8 hi) { return _mm256_max_ps (lo.v, _mm256_min_ps (hi.v, x.v)); }

// std::floor, exactly (AVX rounds toward minus infinity in one
// instruction; -0, NaN and large values come out as std::floor gives them).
inline Float8 floor (Float8 x) { return _mm256_round_ps (x.v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
inline Float8 frac (Float8 x) { return x - floor (x); }

// Eight of Xorshift4's generators.
struct Xorshift8
{
    __m256i state;

    static Xorshift8 load (const uint32_t* states) { return { _mm256_load_si256 ((const __m256i*) states) }; }
    void store (uint32_t* states) const { _mm256_store_si256 ((__m256i*) states, state); }

    __m256i next()
    {
        __m256i s = state;
        s = _mm256_xor_si256 (s, _mm256_slli_epi32 (s, 13));
        s = _mm256_xor_si256 (s, _mm256_srli_epi32 (s, 17));
        s = _mm256_xor_si256 (s, _mm256_slli_epi32 (s, 5));
        state = s;
        return s;
    }

    static Float8 toFloat (__m256i u)
    {
        const __m256 high = _mm256_mul_ps (_mm256_cvtepi32_ps (_mm256_srli_epi32 (u, 16)), _mm256_set1_ps (65536.0f));
        const __m256 low = _mm256_cvtepi32_ps (_mm256_and_si256 (u, _mm256_set1_epi32 (0xffff)));
        return _mm256_add_ps (high, low);
    }

    Float8 bipolarDraw() { return toFloat (next()) * Float8 (0x1p-31f) - 1.0f; }
};

//==============================================================================
// The fast maths of FastMath.h on eight lanes, op for op as in Simd.h.
namespace detail8
{
inline Double4 exp2Reduced (Double4 f)
{
    const Double4 l = Double4 (0.69314718055994530942) * f;
    const Double4 l2 = l * l;
    const Double4 l4 = l2 * l2;
    const Double4 l8 = l4 * l4;
    const Double4 q0 = Double4 (1.0) + l;
    const Double4 q1 = Double4 (0.5) + Double4 (1.0 / 6.0) * l;
    const Double4 q2 = Double4 (1.0 / 24.0) + Double4 (1.0 / 120.0) * l;
    const Double4 q3 = Double4 (1.0 / 720.0) + Double4 (1.0 / 5040.0) * l;
    const Double4 q4 = Double4 (1.0 / 40320.0) + Double4 (1.0 / 362880.0) * l;
    return ((q0 + q1 * l2) + (q2 + q3 * l2) * l4) + q4 * l8;
}

inline Double4 roundToInteger (Double4 x)
{
    const Double4 magic = 6755399441055744.0;
    return (x + magic) - magic;
}

inline __m256i powerOfTwo (Double4 nLow, Double4 nHigh)
{
    const __m256i n = _mm256_set_m128i (_mm256_cvttpd_epi32 (nHigh.v), _mm256_cvttpd_epi32 (nLow.v));
    return _mm256_slli_epi32 (_mm256_add_epi32 (n, _mm256_set1_epi32 (127)), 23);
}
} // namespace detail8

// fastmath::exp2 lane by lane.
inline Float8 exp2 (Float8 x)
{
    x = clamp (x, -126.0f, 126.0f); // held to +-126 as the scalar form holds it, NaN kept
    const Double4 xLow = lowHalf (x), xHigh = highHalf (x);
    const Double4 nLow = detail8::roundToInteger (xLow), nHigh = detail8::roundToInteger (xHigh);
    const Float8 mantissa = narrow (detail8::exp2Reduced (xLow - nLow), detail8::exp2Reduced (xHigh - nHigh));
    return mantissa * Float8 (_mm256_castsi256_ps (detail8::powerOfTwo (nLow, nHigh)));
}

// fastmath::exp2Float lane by lane.
inline Float8 exp2Float (Float8 x)
{
    x = clamp (x, -126.0f, 126.0f); // held to +-126 as the scalar form holds it, NaN kept
    const Float8 n = (x + 12582912.0f) - 12582912.0f;
    const Float8 l = Float8 (0.693147181f) * (x - n);
    const Float8 l2 = l * l;
    const Float8 l4 = l2 * l2;
    const Float8 q1 = Float8 (0.5f) + Float8 (1.0f / 6.0f) * l;
    const Float8 q2 = Float8 (1.0f / 24.0f) + Float8 (1.0f / 120.0f) * l;
    const Float8 q3 = Float8 (1.0f / 720.0f) + Float8 (1.0f / 5040.0f) * l;
    // The terms from l up summed first and 1 added last, so the result is
    // rounded about once, as in Horner's form.
    const Float8 p = Float8 (1.0f) + (l + (q1 * l2 + (q2 + q3 * l2) * l4));
    const __m256i power = _mm256_slli_epi32 (_mm256_add_epi32 (_mm256_cvttps_epi32 (n.v), _mm256_set1_epi32 (127)), 23);
    return p * Float8 (_mm256_castsi256_ps (power));
}

// fastmath::sin2pi lane by lane (|x| < 2^22).
inline Float8 sin2pi (Float8 x)
{
    const Float8 r = x - Float8 (_mm256_cvtepi32_ps (_mm256_cvtps_epi32 (x.v))); // -0.5..0.5, nearest even
    const Float8 a = abs (r);
    const Float8 folded = select (a >= 0.25f, 0.5f - a, a);
    const Float8 a2 = folded * folded;
    Float8 p = -2.4023870f;
    p = p * a2 + 6.6938490f;
    p = p * a2 - 12.208117f;
    p = p * a2 + 12.987879f;
    p = p * a2 - 6.5797363f;
    p = p * a2 + 1.0f;
    const Float8 s = 6.28318531f * folded * p;
    // r < 0 gives -s; r = -0 keeps +s as the scalar form does.
    return _mm256_xor_ps (s.v, _mm256_and_ps ((r < 0.0f).v, _mm256_set1_ps (-0.0f)));
}

// fastmath::sin lane by lane.
inline Float8 sin (Float8 x) { return sin2pi (x * Float8 (0.159154943f)); }

// fastmath::sinCosForTan lane by lane.
inline void sinCosForTan (Float8 x, Float8& s, Float8& c)
{
    const Float8 x2 = x * x;
    const Float8 x4 = x2 * x2;
    const Float8 x8 = x4 * x4;
    const Float8 s0 = Float8 (1.0f) + Float8 (-1.6666667e-1f) * x2;
    const Float8 s1 = Float8 (8.3333333e-3f) + Float8 (-1.9841270e-4f) * x2;
    const Float8 s2 = Float8 (2.7557319e-6f) + Float8 (-2.5052108e-8f) * x2;
    s = ((s0 + s1 * x4) + s2 * x8) * x;
    const Float8 c0 = Float8 (1.0f) + Float8 (-0.5f) * x2;
    const Float8 c1 = Float8 (4.1666667e-2f) + Float8 (-1.3888889e-3f) * x2;
    const Float8 c2 = Float8 (2.4801587e-5f) + Float8 (-2.7557319e-7f) * x2;
    c = (c0 + c1 * x4) + (c2 + Float8 (2.0876757e-9f) * x4) * x8;
}

// fastmath::tan lane by lane.
inline Float8 tan (Float8 x)
{
    Float8 s, c;
    sinCosForTan (x, s, c);
    return s / c;
}

} // namespace avx2
} // namespace kelvo::simd
