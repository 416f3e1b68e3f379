// The fast maths, each approximation written once as a template over its
// lane type: float for one sample (with double for its double-precision
// steps), simd::Float4 (simd::Double2) for four and simd::Float8
// (simd::Double4) for eight. Every width performs the same IEEE operations
// in the same order, so a lane gives the scalar form's bits. Each body also
// holds its exact form, the standard library's routine lane by lane, taken
// in builds with KELVO_EXACT_MATH.
//
// The bounds are measured over the domains named, against double-precision
// references, by tests/dsp/FastMathTest.cpp; tests/dsp/FastMathWidthsTest.cpp
// holds every width to the scalar form.
//
// This file has no include guard and opens no namespace: it is included
// inside the namespace of each instruction set, so that every instruction
// set compiles a copy of its own under its own names. FastMath.h includes it
// in kelvo::fastmath::detail (the baseline: scalar and four lanes),
// SimdAvx2.h in kelvo::simd::avx2::detail8 (eight lanes, after the AVX2
// target switch). The AVX2 copy's instances can therefore never be merged
// with a baseline one at link time. An instance takes its instruction set
// from where its template is defined, not from where it is used, so the
// baseline copy's instances (the scalar ones included) stay baseline code
// even when an AVX2 file calls them; the eight-lane types must go through
// the AVX2 copy (a baseline body over Float8 would call its operators out
// of line, weak symbols that the avx2_objects_are_private test rejects).
//
// The includer provides <cmath>, kelvo::fastmath::kExact and, for its lane
// types, the primitives the bodies are written over:
//   + - * / and the comparisons     masks are what the comparisons give
//                                   (bool for float)
//   select (mask, a, b)             mask ? a : b
//   negateWhere (mask, x)           mask ? -x : x (only the sign bit turns)
//   abs, clamp                      std::fabs, and x < lo ? lo : (x > hi ?
//                                   hi : x) keeping NaN
//   roundToInteger (x)              nearest whole number, ties to even
//                                   (|x| < 2^31 for float lanes, 2^51 for
//                                   double lanes)
//   powerOfTwo (n)                  2^n for whole n in -126..127, at the
//                                   precision of n
//   inDoublePrecision (x, fn)       fn on x widened to double precision, the
//                                   result rounded back to float
//   perLane (x, fn)                 fn (float) on each lane

// The nearest whole number to x for |x| < 2^22, ties to even: adding
// 1.5 * 2^23 leaves no fraction bits.
template <typename F>
inline F nearestWhole (F x)
{
    return (x + F (12582912.0f)) - F (12582912.0f);
}

// 2^f for |f| <= 0.5 in double precision: the Taylor series of e^(f ln 2)
// to degree 9; the truncation error is below 1e-11 relative. Evaluated in
// Estrin's scheme (pairs of terms joined by l^2, l^4 and l^8): its chain of
// dependent operations is 7 deep where Horner's is 19, and a modulated
// oscillator waits on one every sample.
template <typename D>
inline D exp2Reduced (D f)
{
    const D l = D (0.69314718055994530942) * f;
    const D l2 = l * l;
    const D l4 = l2 * l2;
    const D l8 = l4 * l4;
    const D q0 = D (1.0) + l;
    const D q1 = D (0.5) + D (1.0 / 6.0) * l;
    const D q2 = D (1.0 / 24.0) + D (1.0 / 120.0) * l;
    const D q3 = D (1.0 / 720.0) + D (1.0 / 5040.0) * l;
    const D q4 = D (1.0 / 40320.0) + D (1.0 / 362880.0) * l;
    return ((q0 + q1 * l2) + (q2 + q3 * l2) * l4) + q4 * l8;
}

// 2^x, for pitches. Fast form: x split into a whole power of two and a
// remainder within half an octave (both exact in single precision), the
// remainder evaluated in double precision and rounded once, so the result
// is the correctly rounded float except in about 6 cases in 100,000 (then
// one ulp away): relative error below 1.2e-7 (0.0002 cent as a pitch) for
// |x| <= 126. Pitches are phase increments, and a steady bias of even one
// ulp would drift an oscillator's phase away from the exact render's over a
// held note, hence the double-precision remainder. Beyond +-126 the input
// is held there; NaN stays NaN.
template <typename F>
inline F exp2 (F x)
{
    if constexpr (kelvo::fastmath::kExact)
        return perLane (x, [] (float v)
                        { return std::exp2 (v); });

    x = clamp (x, F (-126.0f), F (126.0f));
    const F n = nearestWhole (x);
    const F mantissa = inDoublePrecision (x - n, [] (auto f)
                                          { return exp2Reduced (f); });
    return mantissa * powerOfTwo (n);
}

// 2^x for control values that do not accumulate (filter cutoffs, LFO
// rates). Fast form: the same split as exp2, the remainder's Taylor series
// to degree 7 in single precision, in Estrin's scheme like exp2Reduced;
// relative error below 1.2e-7 (0.00001 % of a cutoff) for |x| <= 126, but
// not rounded correctly as often as exp2, and about four times cheaper on
// vectors. Beyond +-126 the input is held there; NaN stays NaN.
template <typename F>
inline F exp2Float (F x)
{
    if constexpr (kelvo::fastmath::kExact)
        return perLane (x, [] (float v)
                        { return std::exp2 (v); });

    x = clamp (x, F (-126.0f), F (126.0f));
    const F n = nearestWhole (x);
    const F l = F (0.693147181f) * (x - n);
    const F l2 = l * l;
    const F l4 = l2 * l2;
    const F q1 = F (0.5f) + F (1.0f / 6.0f) * l;
    const F q2 = F (1.0f / 24.0f) + F (1.0f / 120.0f) * l;
    const F q3 = F (1.0f / 720.0f) + F (1.0f / 5040.0f) * l;
    // The terms from l up summed first and 1 added last, so the result is
    // rounded about once, as in Horner's form.
    const F p = F (1.0f) + (l + (q1 * l2 + (q2 + q3 * l2) * l4));
    return p * powerOfTwo (n);
}

// sin (2 pi a) for |a| <= 0.25: odd Taylor polynomial to degree 11; the
// truncation error is below 6e-8.
template <typename F>
inline F sin2piReduced (F a)
{
    const F a2 = a * a;
    F p = F (-2.4023870f);       // -(2 pi)^10 / 11!
    p = p * a2 + F (6.6938490f); // (2 pi)^8 / 9!
    p = p * a2 - F (12.208117f); // -(2 pi)^6 / 7!
    p = p * a2 + F (12.987879f); // (2 pi)^4 / 5!
    p = p * a2 - F (6.5797363f); // -(2 pi)^2 / 3!
    p = p * a2 + F (1.0f);
    return F (6.28318531f) * a * p;
}

// sin (2 pi x) for x in cycles. Fast form: x folded to the nearest quarter
// cycle around 0 and an odd polynomial; absolute error below 2.5e-7 for
// |x| <= 64 (any |x| below 2^31 is folded exactly). The exact form keeps
// the single-precision product with 2 pi that the modulators and
// oscillators have always used.
template <typename F>
inline F sin2pi (F x)
{
    if constexpr (kelvo::fastmath::kExact)
        return perLane (x, [] (float v)
                        { return std::sin (6.28318531f * v); });

    const F r = x - roundToInteger (x); // -0.5..0.5
    const F a = abs (r);
    const F folded = select (a < F (0.25f), a, F (0.5f) - a); // sin (pi - t) = sin t
    // r < 0 gives -s; r = -0 keeps +s.
    return negateWhere (r < F (0.0f), sin2piReduced (folded));
}

// sin (x) for x in radians. Fast form: sin2pi (x / 2 pi); absolute error
// below 1e-6 for |x| <= 8 (the rounding of x / 2 pi dominates).
template <typename F>
inline F sin (F x)
{
    if constexpr (kelvo::fastmath::kExact)
        return perLane (x, [] (float v)
                        { return std::sin (v); });

    return sin2pi (x * F (0.159154943f));
}

// The sine and cosine of x for 0 <= x <= 1.4138 as Taylor polynomials (sin
// to degree 11, cos to degree 12, each in Estrin's scheme over x^2): the two
// halves of the fast tangent, for callers that fold its division into one
// of their own. Absolute error below 2e-7 for the sine and 1.2e-7 for the
// cosine over that range.
template <typename F>
inline void sinCosForTan (F x, F& sine, F& cosine)
{
    if constexpr (kelvo::fastmath::kExact)
    {
        sine = perLane (x, [] (float v)
                        { return std::sin (v); });
        cosine = perLane (x, [] (float v)
                          { return std::cos (v); });
        return;
    }

    const F x2 = x * x;
    const F x4 = x2 * x2;
    const F x8 = x4 * x4;
    const F s0 = F (1.0f) + F (-1.6666667e-1f) * x2;
    const F s1 = F (8.3333333e-3f) + F (-1.9841270e-4f) * x2;
    const F s2 = F (2.7557319e-6f) + F (-2.5052108e-8f) * x2;
    sine = ((s0 + s1 * x4) + s2 * x8) * x;
    const F c0 = F (1.0f) + F (-0.5f) * x2;
    const F c1 = F (4.1666667e-2f) + F (-1.3888889e-3f) * x2;
    const F c2 = F (2.4801587e-5f) + F (-2.7557319e-7f) * x2;
    cosine = (c0 + c1 * x4) + (c2 + F (2.0876757e-9f) * x4) * x8;
}

// tan (x) for 0 <= x <= 1.4138 (a cutoff up to 0.45 of the sample rate
// prewarped: tan (pi fc / fs)). Fast form: sinCosForTan's polynomials
// divided; relative error below 2e-6 over that range, so a cutoff derived
// from it is off by less than 0.0002 %. Outside the range it degrades
// smoothly; callers stay inside.
template <typename F>
inline F tan (F x)
{
    if constexpr (kelvo::fastmath::kExact)
        return perLane (x, [] (float v)
                        { return std::tan (v); });

    F sine, cosine;
    sinCosForTan (x, sine, cosine);
    return sine / cosine;
}

// tanh (m) for 0 <= m <= 10 in double precision: 1 - 2 / (e^(2m) + 1),
// e^(2m) as 2^n times exp2Reduced of the remainder.
template <typename D>
inline D tanhOfMagnitude (D m)
{
    const D e2x = D (2.8853900817779268) * m; // 2 m log2 e
    const D n = roundToInteger (e2x);
    const D e = exp2Reduced (e2x - n) * powerOfTwo (n);
    return D (1.0) - D (2.0) / (e + D (1.0));
}

// tanh (x). Fast form: 1 - 2 / (e^(2|x|) + 1) in double precision with the
// exponential's remainder from exp2Reduced, and below 1e-4 in magnitude x
// itself (tanh x = x - x^3/3, so x is the rounded result there); relative
// error below 1.2e-7 everywhere, the result reaching +-1 from 9.1 on.
template <typename F>
inline F tanh (F x)
{
    if constexpr (kelvo::fastmath::kExact)
        return perLane (x, [] (float v)
                        { return std::tanh (v); });

    const F a = abs (x);
    const F limited = select (a < F (10.0f), a, F (10.0f)); // NaN gives 10
    const F magnitude = inDoublePrecision (limited, [] (auto m)
                                           { return tanhOfMagnitude (m); });
    // Below 1e-4 in magnitude (or NaN) x itself.
    return select (a >= F (1.0e-4f), negateWhere (x < F (0.0f), magnitude), x);
}
