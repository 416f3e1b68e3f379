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
    static constexpr int kWidth = 4;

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

// mask ? a : b, lane by lane.
inline Float4 select (Float4 mask, Float4 a, Float4 b) { return _mm_or_ps (_mm_and_ps (mask.v, a.v), _mm_andnot_ps (mask.v, b.v)); }
inline Double2 select (Double2 mask, Double2 a, Double2 b) { return _mm_or_pd (_mm_and_pd (mask.v, a.v), _mm_andnot_pd (mask.v, b.v)); }

inline Float4 allOnes() { return _mm_castsi128_ps (_mm_set1_epi32 (-1)); }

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

// The lane's larger value as the processor's max gives it: b where either
// is NaN.
inline Float4 max (Float4 a, Float4 b) { return _mm_max_ps (a.v, b.v); }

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

// x - floor (x).
inline Float4 frac (Float4 x) { return x - floor (x); }

// Four xorshift32 generators (shifts 13, 17, 5), and the same draws as
// kelvo::bipolarDraw: the unsigned value converted exactly as a scalar
// (float) u would be, as two exact halves summed with one rounding.
struct Xorshift4
{
    __m128i state;

    static Xorshift4 load (const uint32_t* states) { return { _mm_load_si128 ((const __m128i*) states) }; }
    void store (uint32_t* states) const { _mm_store_si128 ((__m128i*) states, state); }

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
        const __m128 high = _mm_mul_ps (_mm_cvtepi32_ps (_mm_srli_epi32 (u, 16)), _mm_set1_ps (65536.0f));
        const __m128 low = _mm_cvtepi32_ps (_mm_and_si128 (u, _mm_set1_epi32 (0xffff)));
        return _mm_add_ps (high, low);
    }

    Float4 bipolarDraw() { return toFloat (next()) * Float4 (0x1p-31f) - 1.0f; }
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
    const Double2 l2 = l * l;
    const Double2 l4 = l2 * l2;
    const Double2 l8 = l4 * l4;
    const Double2 q0 = Double2 (1.0) + l;
    const Double2 q1 = Double2 (0.5) + Double2 (1.0 / 6.0) * l;
    const Double2 q2 = Double2 (1.0 / 24.0) + Double2 (1.0 / 120.0) * l;
    const Double2 q3 = Double2 (1.0 / 720.0) + Double2 (1.0 / 5040.0) * l;
    const Double2 q4 = Double2 (1.0 / 40320.0) + Double2 (1.0 / 362880.0) * l;
    return ((q0 + q1 * l2) + (q2 + q3 * l2) * l4) + q4 * l8;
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

    x = clamp (x, -126.0f, 126.0f); // held to +-126 as the scalar form holds it, NaN kept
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

    x = clamp (x, -126.0f, 126.0f); // held to +-126 as the scalar form holds it, NaN kept
    const Float4 n = (x + 12582912.0f) - 12582912.0f;
    const Float4 l = Float4 (0.693147181f) * (x - n);
    const Float4 l2 = l * l;
    const Float4 l4 = l2 * l2;
    const Float4 q1 = Float4 (0.5f) + Float4 (1.0f / 6.0f) * l;
    const Float4 q2 = Float4 (1.0f / 24.0f) + Float4 (1.0f / 120.0f) * l;
    const Float4 q3 = Float4 (1.0f / 720.0f) + Float4 (1.0f / 5040.0f) * l;
    // The terms from l up summed first and 1 added last, so the result is
    // rounded about once, as in Horner's form.
    const Float4 p = Float4 (1.0f) + (l + (q1 * l2 + (q2 + q3 * l2) * l4));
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
    return sin2pi (x * Float4 (0.159154943f));
}

// fastmath::sinCosForTan lane by lane.
inline void sinCosForTan (Float4 x, Float4& s, Float4& c)
{
    if constexpr (fastmath::kExact)
    {
        alignas (16) float lanes[4], sines[4], cosines[4];
        x.store (lanes);
        for (int i = 0; i < 4; ++i)
        {
            const fastmath::SineCosine sc = fastmath::sinCosForTan (lanes[i]);
            sines[i] = sc.sine;
            cosines[i] = sc.cosine;
        }
        s = Float4::load (sines);
        c = Float4::load (cosines);
        return;
    }

    const Float4 x2 = x * x;
    const Float4 x4 = x2 * x2;
    const Float4 x8 = x4 * x4;
    const Float4 s0 = Float4 (1.0f) + Float4 (-1.6666667e-1f) * x2;
    const Float4 s1 = Float4 (8.3333333e-3f) + Float4 (-1.9841270e-4f) * x2;
    const Float4 s2 = Float4 (2.7557319e-6f) + Float4 (-2.5052108e-8f) * x2;
    s = ((s0 + s1 * x4) + s2 * x8) * x;
    const Float4 c0 = Float4 (1.0f) + Float4 (-0.5f) * x2;
    const Float4 c1 = Float4 (4.1666667e-2f) + Float4 (-1.3888889e-3f) * x2;
    const Float4 c2 = Float4 (2.4801587e-5f) + Float4 (-2.7557319e-7f) * x2;
    c = (c0 + c1 * x4) + (c2 + Float4 (2.0876757e-9f) * x4) * x8;
}

// fastmath::tan lane by lane.
inline Float4 tan (Float4 x)
{
    if constexpr (fastmath::kExact)
        return detail::perLane (x, [] (float a)
                                { return fastmath::tan (a); });

    Float4 s, c;
    sinCosForTan (x, s, c);
    return s / c;
}

} // namespace kelvo::simd

#endif
