// The memory side of a vector width's Lanes struct (OneLane.h says what
// a Lanes struct is) and its noise generators, written once for every
// vector width. This file has
// no include guard and opens no namespace: Simd.h includes it for four
// lanes and SimdAvx2.h for eight, each in a namespace of its own (with
// kLaneIndices and OneLane.h's macros in scope), so that the
// eight-lane instance is defined after the AVX2 target switch (a template
// takes its instruction set from where it is defined).

template <typename FloatLanes, typename DoubleLanes>
struct VectorLanes
{
    using Float = FloatLanes;
    using Double = DoubleLanes;
    static constexpr int kLanes = FloatLanes::kLanes;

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
};

// xorshiftStep, compiled for this width.
#include "XorshiftBody.h"

// kLanes xorshift32 generators side by side (Xorshift.h), with the draws of
// kelvo::bipolarDraw: UIntLanes and FloatLanes are the width's integer and
// float lanes, toFloat (u) converts as (float) u does.
template <typename UIntLanes, typename FloatLanes>
struct XorshiftLanes
{
    UIntLanes state;

    static XorshiftLanes load (const uint32_t* states) { return { UIntLanes::load (states) }; }
    void store (uint32_t* states) const { state.store (states); }

    UIntLanes next()
    {
        state = xorshiftStep (state);
        return state;
    }

    FloatLanes bipolarDraw() { return toFloat (next()) * FloatLanes (xorshift::kBipolarScale) - 1.0f; }
};
