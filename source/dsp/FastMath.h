#pragma once

// Cheap replacements for the standard library's single-precision maths in
// the audio loops, each beside the exact formula it stands in for. Building
// with KELVO_EXACT_MATH=1 (CMake option KELVO_EXACT_MATH) makes every
// routine here call the standard library instead, so a render of either
// build can be compared with the other.
//
// The bounds in the comments are measured over the whole domain named there
// by tests/dsp/FastMathTest.cpp, against double-precision references.

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(__x86_64__)
#include <emmintrin.h>
#define KELVO_FASTMATH_SSE2 1
#else
#define KELVO_FASTMATH_SSE2 0
#endif

#ifndef KELVO_EXACT_MATH
#define KELVO_EXACT_MATH 0
#endif

namespace kelvo::fastmath
{

constexpr bool kExact = KELVO_EXACT_MATH != 0;

namespace detail
{
inline float fromBits (uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

// Round to nearest without SSE4.1's round instruction: adding 1.5 * 2^52
// leaves no fraction bits in a double of magnitude below 2^51.
inline double roundToInteger (double x)
{
    constexpr double magic = 6755399441055744.0;
    return (x + magic) - magic;
}

// 2^f for |f| <= 0.5: the Taylor series of e^(f ln 2) to degree 9 in double
// precision; the truncation error is below 7e-12 relative. Evaluated in
// Estrin's scheme (pairs of terms joined by l^2, l^4 and l^8): its chain of
// dependent operations is 7 deep where Horner's is 19, and a modulated
// oscillator waits on one every sample. The vector forms (Simd.h,
// SimdAvx2.h) perform the same operations.
inline double exp2Reduced (double f)
{
    const double l = 0.69314718055994530942 * f;
    const double l2 = l * l;
    const double l4 = l2 * l2;
    const double l8 = l4 * l4;
    const double q0 = 1.0 + l;
    const double q1 = 0.5 + 1.0 / 6.0 * l;
    const double q2 = 1.0 / 24.0 + 1.0 / 120.0 * l;
    const double q3 = 1.0 / 720.0 + 1.0 / 5040.0 * l;
    const double q4 = 1.0 / 40320.0 + 1.0 / 362880.0 * l;
    return ((q0 + q1 * l2) + (q2 + q3 * l2) * l4) + q4 * l8;
}

// sin (2 pi a) for |a| <= 0.25: odd Taylor polynomial to degree 11; the
// truncation error is below 6e-8.
inline float sin2piReduced (float a)
{
    const float a2 = a * a;
    float p = -2.4023870f;   // -(2 pi)^10 / 11!
    p = p * a2 + 6.6938490f; // (2 pi)^8 / 9!
    p = p * a2 - 12.208117f; // -(2 pi)^6 / 7!
    p = p * a2 + 12.987879f; // (2 pi)^4 / 5!
    p = p * a2 - 6.5797363f; // -(2 pi)^2 / 3!
    p = p * a2 + 1.0f;
    return 6.28318531f * a * p;
}
} // namespace detail

// 2^x. Fast form: split x into a whole power of two and a remainder within
// half an octave, evaluate the remainder in double precision and round once,
// so the result is the correctly rounded float except in about 6 cases in
// 100,000 (then one ulp away): relative error below 1.2e-7 (0.0002 cent as
// a pitch) for |x| <= 126. Pitches are phase increments, and a steady bias
// of even one ulp would drift an oscillator's phase away from the exact
// render's over a held note, hence the double-precision remainder. Beyond
// +-126 the input is held there; NaN stays NaN.
inline float exp2 (float x)
{
    if constexpr (kExact)
        return std::exp2 (x);

    x = x < -126.0f ? -126.0f : x;
    x = x > 126.0f ? 126.0f : x;
    const double n = detail::roundToInteger ((double) x);
    const float mantissa = (float) detail::exp2Reduced ((double) x - n);
    const auto power = (uint32_t) ((int32_t) n + 127) << 23;
    return mantissa * detail::fromBits (power);
}

// 2^x for control values that do not accumulate (filter cutoffs, LFO
// rates). Fast form: the same split as exp2, the remainder's Taylor series
// to degree 7 in single precision, in Estrin's scheme like exp2Reduced;
// relative error below 1.2e-7 (0.00001 % of a cutoff) for |x| <= 126, but
// not rounded correctly as often as exp2, and about four times cheaper on
// vectors.
// Beyond +-126 the input is held there; NaN stays NaN.
inline float exp2Float (float x)
{
    if constexpr (kExact)
        return std::exp2 (x);

    x = x < -126.0f ? -126.0f : x;
    x = x > 126.0f ? 126.0f : x;
    const float n = (x + 12582912.0f) - 12582912.0f; // nearest whole number: 1.5 * 2^23 leaves no fraction bits
    const float l = 0.693147181f * (x - n);
    const float l2 = l * l;
    const float l4 = l2 * l2;
    const float q1 = 0.5f + 1.0f / 6.0f * l;
    const float q2 = 1.0f / 24.0f + 1.0f / 120.0f * l;
    const float q3 = 1.0f / 720.0f + 1.0f / 5040.0f * l;
    // The terms from l up summed first and 1 added last, so the result is
    // rounded about once, as in Horner's form.
    const float p = 1.0f + (l + (q1 * l2 + (q2 + q3 * l2) * l4));
    return p * detail::fromBits ((uint32_t) ((int32_t) n + 127) << 23);
}

// sin (2 pi x) for x in cycles. Fast form: x folded to the nearest quarter
// cycle around 0 and an odd polynomial; absolute error below 2.5e-7 for
// |x| <= 64. The exact form keeps the single-precision product with 2 pi
// that the modulators and oscillators have always used.
inline float sin2pi (float x)
{
    if constexpr (kExact)
        return std::sin (6.28318531f * x);

    const float r = x - (float) detail::roundToInteger ((double) x); // -0.5..0.5
    const float a = std::fabs (r);
    const float folded = a < 0.25f ? a : 0.5f - a; // sin (pi - t) = sin t
    const float s = detail::sin2piReduced (folded);
    return r < 0.0f ? -s : s;
}

// sin (x) for x in radians. Fast form: sin2pi (x / 2 pi); absolute error
// below 1e-6 for |x| <= 8 (the rounding of x / 2 pi dominates).
inline float sin (float x)
{
    if constexpr (kExact)
        return std::sin (x);
    return sin2pi (x * 0.159154943f);
}

// The sine and cosine of x for 0 <= x <= 1.4138 as Taylor polynomials (sin
// to degree 11, cos to degree 12, each in Estrin's scheme over x^2): the two
// halves of the fast tangent, for callers that fold its division into one
// of their own.
struct SineCosine
{
    float sine, cosine;
};

inline SineCosine sinCosForTan (float x)
{
    if constexpr (kExact)
        return { std::sin (x), std::cos (x) };

    const float x2 = x * x;
    const float x4 = x2 * x2;
    const float x8 = x4 * x4;
    const float s0 = 1.0f + -1.6666667e-1f * x2;
    const float s1 = 8.3333333e-3f + -1.9841270e-4f * x2;
    const float s2 = 2.7557319e-6f + -2.5052108e-8f * x2;
    const float s = ((s0 + s1 * x4) + s2 * x8) * x;
    const float c0 = 1.0f + -0.5f * x2;
    const float c1 = 4.1666667e-2f + -1.3888889e-3f * x2;
    const float c2 = 2.4801587e-5f + -2.7557319e-7f * x2;
    const float c = (c0 + c1 * x4) + (c2 + 2.0876757e-9f * x4) * x8;
    return { s, c };
}

// tan (x) for 0 <= x <= 1.4138 (a cutoff up to 0.45 of the sample rate
// prewarped: tan (pi fc / fs)). Fast form: sinCosForTan's polynomials
// divided; relative error below 2e-6 over that range, so a cutoff derived
// from it is off by less than 0.0002 %. Outside the range it degrades
// smoothly; callers stay inside.
inline float tan (float x)
{
    if constexpr (kExact)
        return std::tan (x);

    const SineCosine sc = sinCosForTan (x);
    return sc.sine / sc.cosine;
}

// tanh (x). Fast form: 1 - 2 / (e^(2|x|) + 1) with the exponential's
// remainder in double precision, below 1e-4 in magnitude x itself
// (tanh x = x - x^3/3, so x is the rounded result there); relative error
// below 1.2e-7 everywhere, the result reaching +-1 from 9.1 on.
inline float tanh (float x)
{
    if constexpr (kExact)
        return std::tanh (x);

    const float a = std::fabs (x);
    if (! (a >= 1.0e-4f))
        return x;                                                             // small, or NaN
    const double e2x = 2.8853900817779268 * (double) (a < 10.0f ? a : 10.0f); // 2 |x| log2 e
    const double n = detail::roundToInteger (e2x);
    const double e = detail::exp2Reduced (e2x - n) * (double) detail::fromBits ((uint32_t) ((int32_t) n + 127) << 23);
    const float t = (float) (1.0 - 2.0 / (e + 1.0));
    return x < 0.0f ? -t : t;
}

#if KELVO_FASTMATH_SSE2
// sin2pi on four lanes, the same polynomial and folding as the scalar
// form, so both give identical results lane by lane (|x| < 2^22).
inline __m128 sin2pi (__m128 x)
{
    if constexpr (kExact)
    {
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, x);
        for (float& v : lanes)
            v = sin2pi (v);
        return _mm_load_ps (lanes);
    }

    const __m128 signBit = _mm_set1_ps (-0.0f);
    const __m128 r = _mm_sub_ps (x, _mm_cvtepi32_ps (_mm_cvtps_epi32 (x))); // -0.5..0.5, nearest even
    const __m128 a = _mm_andnot_ps (signBit, r);
    const __m128 quarter = _mm_set1_ps (0.25f);
    const __m128 far = _mm_cmpge_ps (a, quarter);
    const __m128 folded = _mm_or_ps (_mm_andnot_ps (far, a), _mm_and_ps (far, _mm_sub_ps (_mm_set1_ps (0.5f), a)));
    const __m128 a2 = _mm_mul_ps (folded, folded);
    __m128 p = _mm_set1_ps (-2.4023870f);
    p = _mm_add_ps (_mm_mul_ps (p, a2), _mm_set1_ps (6.6938490f));
    p = _mm_sub_ps (_mm_mul_ps (p, a2), _mm_set1_ps (12.208117f));
    p = _mm_add_ps (_mm_mul_ps (p, a2), _mm_set1_ps (12.987879f));
    p = _mm_sub_ps (_mm_mul_ps (p, a2), _mm_set1_ps (6.5797363f));
    p = _mm_add_ps (_mm_mul_ps (p, a2), _mm_set1_ps (1.0f));
    const __m128 s = _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (6.28318531f), folded), p);
    // r < 0 gives -s; r = -0 keeps +s as the scalar form does.
    const __m128 negative = _mm_cmplt_ps (r, _mm_setzero_ps());
    return _mm_xor_ps (s, _mm_and_ps (negative, signBit));
}
#endif

} // namespace kelvo::fastmath
