// What a vector width of the lane vocabulary (OneLane.h) has in common with
// the others, written once: the free functions that follow from the width's
// own primitives, its Lanes struct (the operations on memory) and its noise
// generators. This file has no include guard and opens no namespace:
// Simd.h includes it in simd::sse2 for four lanes and SimdAvx2.h in
// simd::avx2 for eight, both inline namespaces, so that the lane types find
// these through their arguments and the eight-lane copy is compiled for
// AVX2 (a function takes its instruction set from where it is defined).
//
// The includer has defined the width's types and primitives, and names
//   LaneFloat, LaneDouble, LaneUInt   the float, double and integer lanes
//   fastmathBody                      the namespace with FastMathImpl.h's
//                                     bodies compiled for the width
// with kLaneIndices, OneLane.h's macros and <algorithm> in scope.

// x - floor (x).
inline LaneFloat frac (LaneFloat x) { return x - floor (x); }

// The largest lane, taken as most < lane ? lane : most from lane 0 on.
inline float largest (LaneFloat x)
{
    alignas (sizeof (LaneFloat)) float lanes[LaneFloat::kLanes];
    x.store (lanes);
    float most = lanes[0];
    for (float lane : lanes)
        most = most < lane ? lane : most;
    return most;
}

// Nearest whole number of double lanes, ties to even: the addition of
// 1.5 * 2^52 as in the scalar form (|x| < 2^51).
inline LaneDouble roundToInteger (LaneDouble x)
{
    const LaneDouble magic = 6755399441055744.0;
    return (x + magic) - magic;
}

// fn on the lower and the upper half of the lanes in double precision, the
// results narrowed back.
template <typename Fn>
inline LaneFloat inDoublePrecision (LaneFloat x, Fn fn)
{
    return narrow (fn (lowHalf (x)), fn (highHalf (x)));
}

// fn (float) on each lane.
template <typename Fn>
inline LaneFloat perLane (LaneFloat x, Fn fn)
{
    alignas (sizeof (LaneFloat)) float lanes[LaneFloat::kLanes];
    x.store (lanes);
    for (float& lane : lanes)
        lane = fn (lane);
    return LaneFloat::load (lanes);
}

// fastmath's routines lane by lane, the bodies of FastMathImpl.h at this
// width (bounds and domains there).
inline LaneFloat exp2 (LaneFloat x) { return fastmathBody::exp2 (x); }
inline LaneFloat exp2Float (LaneFloat x) { return fastmathBody::exp2Float (x); }
inline LaneFloat sin2pi (LaneFloat x) { return fastmathBody::sin2pi (x); }
inline LaneFloat sin (LaneFloat x) { return fastmathBody::sin (x); }
inline void sinCosForTan (LaneFloat x, LaneFloat& s, LaneFloat& c) { fastmathBody::sinCosForTan (x, s, c); }
inline LaneFloat tan (LaneFloat x) { return fastmathBody::tan (x); }
inline LaneFloat tanh (LaneFloat x) { return fastmathBody::tanh (x); }

// The operations on memory.
struct Lanes
{
    using Float = LaneFloat;
    using Double = LaneDouble;
    static constexpr int kLanes = LaneFloat::kLanes;

    static Float load (const float* p) { return Float::load (p); }
    static Double load (const double* p) { return Double::load (p); }
    static void store (Float x, float* p) { x.store (p); }
    static void store (Double x, double* p) { x.store (p); }
    static Float loadUnaligned (const float* p) { return Float::loadUnaligned (p); }
    static void storeUnaligned (Float x, float* p) { x.storeUnaligned (p); }

    // The first count (1 .. kLanes) lanes alone; the others load as 0, and
    // memory past them is neither read nor written.
    static Float loadFirst (const float* p, int count)
    {
        return KELVO_LIKELY (count == kLanes) ? loadUnaligned (p) : Float::loadFirst (p, count);
    }

    static void storeFirst (Float x, float* p, int count)
    {
        if (KELVO_LIKELY (count == kLanes))
            storeUnaligned (x, p);
        else
            x.storeFirst (p, count);
    }

    // 0, 1, 2 ... across the lanes.
    static Float iota() { return loadUnaligned (kLaneIndices); }

    // Masks with every lane set, and with none.
    static Float allLanes() { return Float::allOnes(); }
    static Float noLanes() { return 0.0f; }
};

// xorshiftStep, compiled for this width.
#include "XorshiftBody.h"

// kLanes xorshift32 generators side by side (Xorshift.h), with the draws of
// kelvo::bipolarDraw.
struct Xorshift
{
    LaneUInt state;

    static Xorshift load (const uint32_t* states) { return { LaneUInt::load (states) }; }
    void store (uint32_t* states) const { state.store (states); }

    LaneUInt next()
    {
        state = xorshiftStep (state);
        return state;
    }

    LaneFloat bipolarDraw() { return toFloat (next()) * LaneFloat (xorshift::kBipolarScale) - 1.0f; }
};
