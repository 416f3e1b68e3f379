#pragma once

// Cheap replacements for the standard library's single-precision maths in
// the audio loops, one sample at a time. The approximations themselves,
// their error bounds and their exact forms are in FastMathImpl.h, written
// once for every width; this header gives them their scalar names
// (kelvo::fastmath::exp2 (float) and so on) and provides the scalar
// primitives they are written over. The four-lane forms are in Simd.h, the
// eight-lane ones in SimdAvx2.h.
//
// Building with KELVO_EXACT_MATH=1 (CMake option KELVO_EXACT_MATH) makes
// every routine call the standard library instead, so a render of either
// build can be compared with the other.

#include <cmath>
#include <cstdint>
#include <cstring>

// Whether the four-lane forms (Simd.h) exist: on every SSE2 target.
#if defined(__SSE2__) || defined(__x86_64__)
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
// The primitives of FastMathImpl.h for one sample: float lanes with bool
// masks, and double for the double-precision steps.
inline float fromBits (uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

inline float select (bool mask, float a, float b) { return mask ? a : b; }
inline float negateWhere (bool mask, float x) { return mask ? -x : x; }
inline float abs (float x) { return std::fabs (x); }

inline float clamp (float x, float lo, float hi)
{
    x = x < lo ? lo : x;
    return x > hi ? hi : x;
}

// Round to nearest without SSE4.1's round instruction: adding 1.5 * 2^52
// leaves no fraction bits in a double of magnitude below 2^51.
inline double roundToInteger (double x)
{
    constexpr double magic = 6755399441055744.0;
    return (x + magic) - magic;
}

inline float roundToInteger (float x) { return (float) roundToInteger ((double) x); }

inline float powerOfTwo (float n) { return fromBits ((uint32_t) ((int32_t) n + 127) << 23); }
inline double powerOfTwo (double n) { return (double) fromBits ((uint32_t) ((int32_t) n + 127) << 23); }

template <typename Fn>
inline float inDoublePrecision (float x, Fn fn)
{
    return (float) fn ((double) x);
}

template <typename Fn>
inline float perLane (float x, Fn fn)
{
    return fn (x);
}

#include "FastMathImpl.h"
} // namespace detail

// The bounds and the exact forms are beside the bodies in FastMathImpl.h.
inline float exp2 (float x) { return detail::exp2 (x); }
inline float exp2Float (float x) { return detail::exp2Float (x); }
inline float sin2pi (float x) { return detail::sin2pi (x); }
inline float sin (float x) { return detail::sin (x); }
inline float tan (float x) { return detail::tan (x); }
inline float tanh (float x) { return detail::tanh (x); }

struct SineCosine
{
    float sine, cosine;
};

inline SineCosine sinCosForTan (float x)
{
    SineCosine sc;
    detail::sinCosForTan (x, sc.sine, sc.cosine);
    return sc;
}

} // namespace kelvo::fastmath
