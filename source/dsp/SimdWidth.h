#pragma once

// How many samples or voices the loops take side by side, chosen in one
// place for the voices, the echo, the reverb and the output stage.
//
// Every loop comes in three widths: one at a time (the readable reference,
// built everywhere), four lanes (SSE2, the x86-64 baseline) and eight lanes
// (AVX2). Each width of a loop is one template body instantiated in a
// translation unit of its own; the AVX2 ones switch the compiler to AVX2
// after everything shared is included, keep their code file-local, and run
// only where runsHere says so. Every width gives the reference's samples.

#include "FastMath.h"

// Whether the four- and eight-lane forms are compiled into this program.
// The exact-maths build keeps the reference loops; the AVX2 target switch
// is GCC's.
#if KELVO_FASTMATH_SSE2 && ! KELVO_EXACT_MATH
#define KELVO_SIMD_FOUR_LANES 1
#else
#define KELVO_SIMD_FOUR_LANES 0
#endif

#if KELVO_SIMD_FOUR_LANES && defined(__GNUC__) && ! defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
#define KELVO_SIMD_EIGHT_LANES 1
#else
#define KELVO_SIMD_EIGHT_LANES 0
#endif

namespace kelvo::simd
{

enum class Width
{
    oneByOne,
    fourLanes,
    eightLanes
};

// Whether a width is compiled in and this processor can run it.
bool runsHere (Width width);

// The widest width that runs here, asked once at start-up.
Width fastestWidth();

// The wanted width, or the next narrower one that runs here.
Width supportedWidth (Width wanted);

// One entry point per width, picked by supportedWidth: a loop's dispatch.
template <typename Function>
struct PerWidth
{
    Function oneByOne, fourLanes, eightLanes;

    Function operator[] (Width wanted) const
    {
        switch (supportedWidth (wanted))
        {
            case Width::eightLanes: return eightLanes;
            case Width::fourLanes: return fourLanes;
            case Width::oneByOne: break;
        }
        return oneByOne;
    }
};

} // namespace kelvo::simd
