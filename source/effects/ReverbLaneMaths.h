#pragma once

// The arithmetic of the reverb's line network in SIMD lanes, written once
// for any vector width: four samples per vector (simd::Float4) in
// Reverb.cpp, eight (simd::Float8) in ReverbLinesAvx2.cpp. Included by those
// two sources only, each under its own instruction set, after the vector
// types; everything here is file-local to the source that includes it, so
// the two never meet at link time. Each function performs the scalar
// forms' IEEE operations in the same order, so every width gives the same
// samples.

#include "CatmullRomLanes.h"
#include "Reverb.h"
#include "ReverbLines.h"

namespace ashgrove::reverb
{
namespace
{

// The wet taps of a run from the undamped reads y, a vector of samples at a
// time.
template <typename Float>
void wetTaps (const LineRun& run, const float (*y)[LineRun::kPadded])
{
    for (int i = 0; i < run.n; i += Float::kWidth)
    {
        const Float left = Float::load (y[0] + i) - Float::load (y[2] + i) + Float::load (y[4] + i) - Float::load (y[6] + i);
        const Float right = Float::load (y[1] + i) - Float::load (y[3] + i) + Float::load (y[5] + i) - Float::load (y[7] + i);
        (kTapGain * left).storeUnaligned (run.wetL + i);
        (kTapGain * right).storeUnaligned (run.wetR + i);
    }
}

// The Hadamard mixing of the damped lines u (the butterflies of the
// unnormalised 8-point transform in its order: spans 1, 2 and 4), the
// injection of the diffused inputs and the soft limit; out[k][j] receives
// line k's input of the run's sample j, for n rounded up to a whole vector.
template <typename Float>
void mixLines (const LineRun& run, const float (*u)[LineRun::kPadded], float* const* lineInputs)
{
    constexpr int lines = LineRun::kNumLines;
    // The pointers in locals: the stores could otherwise alias them.
    float* out[lines];
    for (int k = 0; k < lines; ++k)
        out[k] = lineInputs[k];
    const float* const dL = run.dL;
    const float* const dR = run.dR;
    const int n = run.n;
    for (int i = 0; i < n; i += Float::kWidth)
    {
        const Float u0 = Float::load (u[0] + i), u1 = Float::load (u[1] + i), u2 = Float::load (u[2] + i), u3 = Float::load (u[3] + i);
        const Float u4 = Float::load (u[4] + i), u5 = Float::load (u[5] + i), u6 = Float::load (u[6] + i), u7 = Float::load (u[7] + i);
        // Span 1.
        const Float a0 = u0 + u1, a1 = u0 - u1, a2 = u2 + u3, a3 = u2 - u3;
        const Float a4 = u4 + u5, a5 = u4 - u5, a6 = u6 + u7, a7 = u6 - u7;
        // Span 2.
        const Float b0 = a0 + a2, b1 = a1 + a3, b2 = a0 - a2, b3 = a1 - a3;
        const Float b4 = a4 + a6, b5 = a5 + a7, b6 = a4 - a6, b7 = a5 - a7;
        // Span 4.
        const Float v[lines] = { b0 + b4, b1 + b5, b2 + b6, b3 + b7, b0 - b4, b1 - b5, b2 - b6, b3 - b7 };

        const Float inL = Float::loadUnaligned (dL + i);
        const Float inR = Float::loadUnaligned (dR + i);
        const Float injection[4] = { kInjection * inL, kInjection * inR, -kInjection * inL, -kInjection * inR };
        Float magnitude = 0.0f;
        for (int k = 0; k < lines; ++k)
        {
            const Float z = kInverseSqrt8 * v[k] + injection[k & 3];
            z.storeUnaligned (out[k] + i);
            magnitude = kelvo::simd::max (magnitude, kelvo::simd::abs (z));
        }
        if (kelvo::simd::any (magnitude >= 1.5f))
            for (int k = 0; k < lines; ++k)
                for (int j = i; j < i + Float::kWidth; ++j)
                    out[k][j] = Engine::softLimit (out[k][j]);
    }
}

} // namespace
} // namespace ashgrove::reverb
