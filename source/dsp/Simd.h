#pragma once

// Four single-precision lanes (and two double-precision ones) on SSE2, the
// x86-64 baseline, for running four voices side by side. Every operation
// here mirrors the scalar expression it replaces lane by lane: the same
// IEEE operations in the same order, comparisons that treat NaN as the
// scalar code does, and the fast maths of FastMath.h evaluated the same way,
// so a lane gives bit for bit what the scalar code gives.

#include "FastMath.h"

#include <cstdint>

// Only on SSE2 targets; elsewhere the engine runs its voices through the
// scalar reference loop and the effects take their scalar paths.
#if KELVO_FASTMATH_SSE2
#include <emmintrin.h>

namespace kelvo::simd
{

struct Float4
{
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
    void storeUnaligned (float* p) const { _mm_storeu_ps (p, v); }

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
    friend Double2 operator<(Double2 a, Double2 b) { return _mm_cmplt_pd (a.v, b.v); }
    friend Double2 operator<= (Double2 a, Double2 b) { return _mm_cmple_pd (a.v, b.v); }
    friend Double2 operator>= (Double2 a, Double2 b) { return _mm_cmpge_pd (a.v, b.v); }
    friend Double2 operator== (Double2 a, Double2 b) { return _mm_cmpeq_pd (a.v, b.v); }
    friend Double2 operator& (Double2 a, Double2 b) { return _mm_and_pd (a.v, b.v); }
};

// A uniform constant held in a 16-byte table and loaded with one instruction.
// GCC 12 builds a uniform constant such as Float4 (0.5f) from a scalar load
// and a shuffle, and in code short of registers it rebuilds it at every use:
// two instructions where one will do. The load sits in an asm statement so
// the compiler cannot turn it back into that pair; its only operand is the
// table's address, so equal loads are still shared and hoisted out of loops.
// Only for objects of static storage with internal linkage (a namespace-scope
// constexpr), which a PC-relative load can always reach; the value is the same.
// Clang takes the plain load.
struct Constant4
{
    alignas (16) float v[4];

    constexpr explicit Constant4 (float x)
        : v { x, x, x, x }
    {
    }

    operator Float4() const
    {
#if defined(__GNUC__) && ! defined(__clang__)
        __m128 r;
        asm ("movaps %c1(%%rip), %0"
             : "=x"(r)
             : "i"(v));
        return r;
#else
        // Other compilers load uniform constants in one instruction anyway.
        return _mm_load_ps (v);
#endif
    }
};

namespace detail
{
constexpr Constant4 kOne { 1.0f }, kSignBit { -0.0f }, kTwoTo23 { 8388608.0f }, kHalfWord { 65536.0f }, kDrawScale { 0x1p-31f };
constexpr Constant4 kExpMin { -126.0f }, kExpMax { 126.0f }, kRoundMagicF { 12582912.0f }, kLn2F { 0.693147181f }, kHalf { 0.5f };
constexpr Constant4 kExp2FloatTerms[] = { Constant4 (1.0f / 5040.0f), Constant4 (1.0f / 720.0f), Constant4 (1.0f / 120.0f), Constant4 (1.0f / 24.0f), Constant4 (1.0f / 6.0f) };
constexpr Constant4 kInverseTwoPi { 0.159154943f };
constexpr Constant4 kTanSin[] = { Constant4 (-2.5052108e-8f), Constant4 (2.7557319e-6f), Constant4 (-1.9841270e-4f), Constant4 (8.3333333e-3f), Constant4 (-1.6666667e-1f) };
constexpr Constant4 kTanCos[] = { Constant4 (2.0876757e-9f), Constant4 (-2.7557319e-7f), Constant4 (2.4801587e-5f), Constant4 (-1.3888889e-3f), Constant4 (4.1666667e-2f), Constant4 (-0.5f) };
} // namespace detail

// mask ? a : b, lane by lane.
inline Float4 select (Float4 mask, Float4 a, Float4 b) { return _mm_or_ps (_mm_and_ps (mask.v, a.v), _mm_andnot_ps (mask.v, b.v)); }
inline Double2 select (Double2 mask, Double2 a, Double2 b) { return _mm_or_pd (_mm_and_pd (mask.v, a.v), _mm_andnot_pd (mask.v, b.v)); }

inline Float4 allOnes() { return _mm_castsi128_ps (_mm_set1_epi32 (-1)); }

inline bool any (Float4 mask) { return _mm_movemask_ps (mask.v) != 0; }
inline bool any (Double2 mask) { return _mm_movemask_pd (mask.v) != 0; }
inline int bits (Float4 mask) { return _mm_movemask_ps (mask.v); }

// Lanes 0-1 and 2-3 widened to double precision, and back.
inline Double2 lowHalf (Float4 x) { return _mm_cvtps_pd (x.v); }
inline Double2 highHalf (Float4 x) { return _mm_cvtps_pd (_mm_movehl_ps (x.v, x.v)); }
inline Float4 narrow (Double2 low, Double2 high) { return _mm_movelh_ps (_mm_cvtpd_ps (low.v), _mm_cvtpd_ps (high.v)); }
// Two double-precision masks packed into four single-precision mask lanes.
inline Float4 narrowMask (Double2 low, Double2 high)
{
    return _mm_shuffle_ps (_mm_castpd_ps (low.v), _mm_castpd_ps (high.v), _MM_SHUFFLE (2, 0, 2, 0));
}

inline Float4 abs (Float4 x) { return _mm_andnot_ps (Float4 (detail::kSignBit).v, x.v); }

// std::min (a, b): b < a ? b : a.
inline Float4 min (Float4 a, Float4 b) { return select (b < a, b, a); }

// std::clamp (x, lo, hi): x < lo ? lo : (hi < x ? hi : x); NaN stays NaN.
inline Float4 clamp (Float4 x, Float4 lo, Float4 hi) { return select (x < lo, lo, select (hi < x, hi, x)); }

// std::floor for every input: truncation moved down for negative
// fractions; from 2^23 on (and for NaN and infinities) a float is its own
// floor; -0 stays -0.
inline Float4 floor (Float4 x)
{
    const Float4 truncated = _mm_cvtepi32_ps (_mm_cvttps_epi32 (x.v));
    const Float4 down = select (x < truncated, truncated - detail::kOne, truncated);
    const Float4 small = abs (x) < detail::kTwoTo23;
    const Float4 floored = select (small, down, x);
    const Float4 signOfZero = (x == Float4 (0.0f)) & Float4 (_mm_and_ps (x.v, Float4 (detail::kSignBit).v));
    return floored | signOfZero;
}

// x - floor (x).
inline Float4 frac (Float4 x) { return x - floor (x); }


// Four xorshift32 generators (shifts 13, 17, 5), and the same draws as
// kelvo::bipolarDraw: the unsigned value converted exactly as a scalar
// (float) u would be, as two exact halves summed with one rounding.
struct Xorshift4
{
    __m128i state;

    __m128i next()
    {
        __m128i s = state;
        s = _mm_xor_si128 (s, _mm_slli_epi32 (s, 13));
        s = _mm_xor_si128 (s, _mm_srli_epi32 (s, 17));
        s = _mm_xor_si128 (s, _mm_slli_epi32 (s, 5));
        state = s;
        return s;
    }

    static Float4 toFloat (__m128i u)
    {
        const __m128 high = _mm_mul_ps (_mm_cvtepi32_ps (_mm_srli_epi32 (u, 16)), Float4 (detail::kHalfWord).v);
        const __m128 low = _mm_cvtepi32_ps (_mm_and_si128 (u, _mm_set1_epi32 (0xffff)));
        return _mm_add_ps (high, low);
    }

    Float4 bipolarDraw()
    {
        return toFloat (next()) * detail::kDrawScale - detail::kOne;
    }
};

//==============================================================================
// The fast maths of FastMath.h on four lanes. With KELVO_EXACT_MATH each
// lane calls the scalar routine.
namespace detail
{
template <typename Fn>
Float4 perLane (Float4 x, Fn fn)
{
    alignas (16) float lanes[4];
    x.store (lanes);
    for (float& lane : lanes)
        lane = fn (lane);
    return Float4::load (lanes);
}

inline Double2 exp2Reduced (Double2 f)
{
    const Double2 l = Double2 (0.69314718055994530942) * f;
    Double2 p = 1.0 / 362880.0;
    p = p * l + 1.0 / 40320.0;
    p = p * l + 1.0 / 5040.0;
    p = p * l + 1.0 / 720.0;
    p = p * l + 1.0 / 120.0;
    p = p * l + 1.0 / 24.0;
    p = p * l + 1.0 / 6.0;
    p = p * l + 0.5;
    p = p * l + 1.0;
    return p * l + 1.0;
}

inline Double2 roundToInteger (Double2 x)
{
    const Double2 magic = 6755399441055744.0;
    return (x + magic) - magic;
}
} // namespace detail

// fastmath::exp2 lane by lane.
inline Float4 exp2 (Float4 x)
{
    if constexpr (fastmath::kExact)
        return detail::perLane (x, [] (float a)
                                { return fastmath::exp2 (a); });

    x = select (x < detail::kExpMin, detail::kExpMin, x);
    x = select (x > detail::kExpMax, detail::kExpMax, x);
    const Double2 xLow = lowHalf (x), xHigh = highHalf (x);
    const Double2 nLow = detail::roundToInteger (xLow), nHigh = detail::roundToInteger (xHigh);
    const Float4 mantissa = narrow (detail::exp2Reduced (xLow - nLow), detail::exp2Reduced (xHigh - nHigh));
    const __m128i n = _mm_unpacklo_epi64 (_mm_cvttpd_epi32 (nLow.v), _mm_cvttpd_epi32 (nHigh.v));
    const __m128i power = _mm_slli_epi32 (_mm_add_epi32 (n, _mm_set1_epi32 (127)), 23);
    return mantissa * Float4 (_mm_castsi128_ps (power));
}

// fastmath::exp2Float lane by lane.
inline Float4 exp2Float (Float4 x)
{
    if constexpr (fastmath::kExact)
        return detail::perLane (x, [] (float a)
                                { return fastmath::exp2Float (a); });

    x = select (x < detail::kExpMin, detail::kExpMin, x);
    x = select (x > detail::kExpMax, detail::kExpMax, x);
    const Float4 n = (x + detail::kRoundMagicF) - detail::kRoundMagicF;
    const Float4 l = detail::kLn2F * (x - n);
    Float4 p = detail::kExp2FloatTerms[0]; // 1/7!, then 1/6! ... 1/3!
    for (int i = 1; i < 5; ++i)
        p = p * l + detail::kExp2FloatTerms[i];
    p = p * l + detail::kHalf;
    p = p * l + detail::kOne;
    p = p * l + detail::kOne;
    const __m128i power = _mm_slli_epi32 (_mm_add_epi32 (_mm_cvttps_epi32 (n.v), _mm_set1_epi32 (127)), 23);
    return p * Float4 (_mm_castsi128_ps (power));
}

// fastmath::tanh on lanes 0 and 1, in double precision as the scalar form
// is; lanes 2 and 3 of the result are zero.
inline Float4 tanhLow2 (Float4 x)
{
    if constexpr (fastmath::kExact)
    {
        alignas (16) float lanes[4];
        x.store (lanes);
        return _mm_setr_ps (fastmath::tanh (lanes[0]), fastmath::tanh (lanes[1]), 0.0f, 0.0f);
    }

    const Float4 a = abs (x);
    const Float4 limited = select (a < Float4 (10.0f), a, Float4 (10.0f));
    const Double2 e2x = Double2 (2.8853900817779268) * lowHalf (limited); // 2 |x| log2 e
    const Double2 n = detail::roundToInteger (e2x);
    const __m128i power = _mm_slli_epi32 (_mm_add_epi32 (_mm_cvttpd_epi32 (n.v), _mm_set1_epi32 (127)), 23);
    const Double2 e = detail::exp2Reduced (e2x - n) * Double2 (_mm_cvtps_pd (_mm_castsi128_ps (power)));
    const Double2 t = Double2 (1.0) - Double2 (_mm_div_pd (_mm_set1_pd (2.0), (e + 1.0).v));
    const Float4 magnitude = _mm_cvtpd_ps (t.v);
    const Float4 signed_ = select (x < Float4 (0.0f), Float4 (_mm_xor_ps (magnitude.v, _mm_set1_ps (-0.0f))), magnitude);
    // Below 1e-4 in magnitude (or NaN) x itself.
    return select (a >= Float4 (1.0e-4f), signed_, x) & Float4 (_mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0)));
}

// fastmath::sin2pi lane by lane (phases and fold arguments well below 2^22).
inline Float4 sin2pi (Float4 x) { return fastmath::sin2pi (x.v); }

// fastmath::sin lane by lane.
inline Float4 sin (Float4 x)
{
    if constexpr (fastmath::kExact)
        return detail::perLane (x, [] (float a)
                                { return fastmath::sin (a); });
    return sin2pi (x * detail::kInverseTwoPi);
}

// fastmath::tan lane by lane.
inline Float4 tan (Float4 x)
{
    if constexpr (fastmath::kExact)
        return detail::perLane (x, [] (float a)
                                { return fastmath::tan (a); });

    const Float4 x2 = x * x;
    // Taylor terms of sin and cos up to x^11 and x^12; s = s * x2 - t is
    // s * x2 + (-t) exactly, so the negative terms are stored negated.
    Float4 s = detail::kTanSin[0];
    for (int i = 1; i < 5; ++i)
        s = s * x2 + detail::kTanSin[i];
    s = (s * x2 + detail::kOne) * x;
    Float4 c = detail::kTanCos[0];
    for (int i = 1; i < 6; ++i)
        c = c * x2 + detail::kTanCos[i];
    c = c * x2 + detail::kOne;
    return s / c;
}

} // namespace kelvo::simd

#endif
