#pragma once

// The lane vocabulary for one sample: float (and double) with bool masks,
// the reference the vector widths of Simd.h (four lanes) and SimdAvx2.h
// (eight) match lane by lane. Two kinds of operation, the same names and
// argument orders at every width:
//   - on values (select, any, min, floor, sin2pi, tanh, firstLane ...):
//     free functions. A body written once over the sample type calls them
//     unqualified; for float they are found here (the includer brings this
//     namespace into scope before the body), for the lane types through
//     their arguments.
//   - on memory (load, store and their variants) and the width's constants
//     (iota, allLanes, noLanes): static members of the width's Lanes struct
//     (Lanes here, simd::Lanes4, simd::Lanes8), since a pointer does not
//     say how many lanes to load and a constant has no argument to say its
//     width. Stores take the value first: store (x, p).
// The vector widths add integer lanes (simd::UInt4, simd::UInt8; uint32_t
// here) for the noise generators.
// Each has the scalar expression the lane form promises to match, so a
// float instance is bit for bit one lane.

#include "FastMath.h"

#include <algorithm>
#include <cmath>

// KELVO_ALWAYS_INLINE (and KELVO_LAMBDA_ALWAYS_INLINE for a lambda) forces
// a body's helpers into the lane loops, so that their constants and
// pointers stay in registers instead of being saved and set up again
// around each call. KELVO_LIKELY marks the branch a loop takes almost
// always, so that it runs straight through it.
#if defined(__GNUC__)
#define KELVO_ALWAYS_INLINE [[gnu::always_inline]] inline
#define KELVO_LAMBDA_ALWAYS_INLINE __attribute__ ((always_inline))
#define KELVO_LIKELY(x) __builtin_expect (! ! (x), 1)
#else
#define KELVO_ALWAYS_INLINE inline
#define KELVO_LAMBDA_ALWAYS_INLINE
#define KELVO_LIKELY(x) (x)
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
inline float max (float a, float b) { return std::max (a, b); }
inline float clamp (float x, float lo, float hi) { return std::clamp (x, lo, hi); }

inline float exp2 (float x) { return fastmath::exp2 (x); }
inline float exp2Float (float x) { return fastmath::exp2Float (x); }
inline float sin2pi (float x) { return fastmath::sin2pi (x); }
inline float sin (float x) { return fastmath::sin (x); }
inline float tan (float x) { return fastmath::tan (x); }
inline float tanh (float x) { return fastmath::tanh (x); }

// Lane 0, and the largest lane.
inline float firstLane (float x) { return x; }
inline float largest (float x) { return x; }

inline void sinCosForTan (float x, float& sine, float& cosine)
{
    const fastmath::SineCosine sc = fastmath::sinCosForTan (x);
    sine = sc.sine;
    cosine = sc.cosine;
}

// One sample per step, and one voice's rows.
struct Lanes
{
    using Float = float;
    using Double = double;
    static constexpr int kLanes = 1;

    static float load (const float* p) { return *p; }
    static double load (const double* p) { return *p; }
    static void store (float x, float* p) { *p = x; }
    static void store (double x, double* p) { *p = x; }
    static float loadUnaligned (const float* p) { return *p; }
    static void storeUnaligned (float x, float* p) { *p = x; }
    // The first count (1 .. kLanes) lanes alone; the others load as 0.
    static float loadFirst (const float* p, int) { return *p; }
    static void storeFirst (float x, float* p, int) { *p = x; }
    // 0, 1, 2 ... across the lanes.
    static float iota() { return 0.0f; }

    // Masks with every lane set, and with none.
    static bool allLanes() { return true; }
    static bool noLanes() { return false; }
};

} // namespace kelvo::onelane
