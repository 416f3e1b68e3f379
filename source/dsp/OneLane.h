#pragma once

// The lane primitives of Simd.h and SimdAvx2.h for one sample: float (and
// double) with bool masks. A body written once over the sample type calls
// these unqualified; for float they are found here (the includer brings
// this namespace into scope before including the body), for the lane types
// through their arguments. Each has the scalar expression the lane form
// promises to match, so a float instance is bit for bit one lane.

#include "FastMath.h"

#include <algorithm>
#include <cmath>

// Forces a body's helpers into the voice loops, so that their constants and
// pointers stay in registers instead of being saved and set up again
// around each call.
#if defined(__GNUC__)
#define KELVO_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define KELVO_ALWAYS_INLINE inline
#endif

namespace kelvo::onelane
{

inline float select (bool mask, float a, float b) { return mask ? a : b; }
inline double select (bool mask, double a, double b) { return mask ? a : b; }

inline bool any (bool mask) { return mask; }
inline bool all (bool mask) { return mask; }
inline int bits (bool mask) { return mask ? 1 : 0; }
inline bool andNot (bool a, bool b) { return ! a && b; } // ~a & b

inline float abs (float x) { return std::abs (x); }
inline float floor (float x) { return std::floor (x); }
inline float frac (float x) { return x - std::floor (x); }
inline float min (float a, float b) { return std::min (a, b); }
inline float clamp (float x, float lo, float hi) { return std::clamp (x, lo, hi); }

inline float exp2 (float x) { return fastmath::exp2 (x); }
inline float exp2Float (float x) { return fastmath::exp2Float (x); }
inline float sin2pi (float x) { return fastmath::sin2pi (x); }
inline float sin (float x) { return fastmath::sin (x); }
inline float tan (float x) { return fastmath::tan (x); }

inline void sinCosForTan (float x, float& sine, float& cosine)
{
    const fastmath::SineCosine sc = fastmath::sinCosForTan (x);
    sine = sc.sine;
    cosine = sc.cosine;
}

} // namespace kelvo::onelane
