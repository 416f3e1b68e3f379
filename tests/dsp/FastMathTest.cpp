// The fast maths against double-precision references over the domains the
// audio code feeds them, with the bounds their comments promise.

#include "dsp/FastMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace fm = kelvo::fastmath;

namespace
{
struct Sweep
{
    const char* name;
    float (*fast) (float);
    double (*reference) (double);
    float from, to;
    double bound;
    bool relative;
};

// Worst error over a dense sweep of the domain (a million points plus both
// ends).
double worstError (const Sweep& s)
{
    constexpr int n = 1 << 20;
    double worst = 0.0;
    for (int i = 0; i <= n; ++i)
    {
        const float x = s.from + (s.to - s.from) * (float) i / (float) n;
        const double want = s.reference ((double) x);
        const double error = std::abs ((double) s.fast (x) - want);
        worst = std::max (worst, s.relative ? error / std::abs (want) : error);
    }
    return worst;
}

double tanhOf (double x) { return std::tanh (x); }
double exp2Of (double x) { return std::exp2 (x); }
double sin2piOf (double x) { return std::sin (2.0 * M_PI * x); }
double sinOf (double x) { return std::sin (x); }
double tanOf (double x) { return std::tan (x); }
double cosOf (double x) { return std::cos (x); }
float sineForTan (float x) { return fm::sinCosForTan (x).sine; }
float cosineForTan (float x) { return fm::sinCosForTan (x).cosine; }
} // namespace

TEST (FastMath, staysWithinItsStatedBoundsOverItsDomain)
{
    if (fm::kExact)
        GTEST_SKIP() << "the standard library's routines are not held to these bounds";
    // Pitches are exp2 of semitones / 12: 0.0002 cent is 1.2e-7 relative.
    const Sweep sweeps[] = {
        { "exp2, pitch and cutoff range", fm::exp2, exp2Of, -20.0f, 20.0f, 1.2e-7, true },
        { "exp2, whole range", fm::exp2, exp2Of, -126.0f, 126.0f, 1.2e-7, true },
        { "exp2Float, cutoff and rate range", fm::exp2Float, exp2Of, -20.0f, 20.0f, 1.2e-7, true },
        { "exp2Float, whole range", fm::exp2Float, exp2Of, -126.0f, 126.0f, 1.2e-7, true },
        { "sin2pi, one cycle", fm::sin2pi, sin2piOf, 0.0f, 1.0f, 2.5e-7, false },
        { "sin2pi, many cycles", fm::sin2pi, sin2piOf, -64.0f, 64.0f, 2.5e-7, false },
        { "sin, folded sine argument", fm::sin, sinOf, -8.0f, 8.0f, 1e-6, false },
        { "tangent's sine, prewarped cutoff up to 0.45 fs", sineForTan, sinOf, 0.0f, 1.4138f, 2e-7, false },
        { "tangent's cosine, prewarped cutoff up to 0.45 fs", cosineForTan, cosOf, 0.0f, 1.4138f, 1.2e-7, false },
        { "tan, prewarped cutoff up to 0.45 fs", fm::tan, tanOf, 1.0e-4f, 1.4138f, 2e-6, true },
        { "tanh, small", fm::tanh, tanhOf, -0.01f, 0.01f, 1.2e-7, true },
        { "tanh, saturating", fm::tanh, tanhOf, -12.0f, 12.0f, 1.2e-7, true },
    };
    for (const auto& s : sweeps)
    {
        const double worst = worstError (s);
        EXPECT_LE (worst, s.bound) << s.name;
    }
}

// The double-precision remainder behind exp2 and tanh, over its whole
// domain: the first term left off, (0.5 ln 2)^10 / 10! = 6.9e-12, is
// 9.8e-12 of 2^-0.5.
TEST (FastMath, exp2RemainderStaysWithinItsTruncationBound)
{
    constexpr int n = 1 << 20;
    double worst = 0.0;
    for (int i = 0; i <= n; ++i)
    {
        const double f = -0.5 + (double) i / (double) n;
        worst = std::max (worst, std::abs (fm::detail::exp2Reduced (f) / std::exp2 (f) - 1.0));
    }
    EXPECT_LE (worst, 1e-11);
}

// A steady pitch must give the phase increment of the exact render, or a
// held note's phase drifts away from it: exp2 is rounded correctly for
// nearly every pitch on a 1/1024-semitone grid, and the standard library's
// own rounding (not always correct) differs from it rarely.
TEST (FastMath, exp2RoundsLikeTheStandardLibraryForAlmostEveryPitch)
{
    int wronglyRounded = 0, differing = 0, total = 0;
    for (float semitones = -60.0f; semitones < 80.0f; semitones += 0.0009765625f)
    {
        const float x = semitones * (1.0f / 12.0f);
        wronglyRounded += fm::exp2 (x) != (float) std::exp2 ((double) x);
        differing += fm::exp2 (x) != std::exp2 (x);
        ++total;
    }
    if (! fm::kExact)
    {
        EXPECT_LE (wronglyRounded, total / 10000) << wronglyRounded << " of " << total;
    }
    EXPECT_LE (differing, total / 1000) << differing << " of " << total;
}

TEST (FastMath, exactValuesAndSpecialInputs)
{
    EXPECT_EQ (fm::exp2 (0.0f), 1.0f);
    EXPECT_EQ (fm::exp2 (10.0f), 1024.0f);
    EXPECT_EQ (fm::exp2 (-3.0f), 0.125f);
    EXPECT_EQ (fm::exp2Float (10.0f), 1024.0f);
    EXPECT_EQ (fm::exp2Float (-3.0f), 0.125f);
    EXPECT_EQ (fm::sin2pi (0.0f), 0.0f);
    EXPECT_NEAR (fm::sin2pi (0.25f), 1.0f, 1e-7f);
    EXPECT_NEAR (fm::sin2pi (0.75f), -1.0f, 1e-7f);
    EXPECT_EQ (fm::tanh (0.0f), 0.0f);
    EXPECT_EQ (fm::tanh (20.0f), 1.0f);
    EXPECT_EQ (fm::tanh (-20.0f), -1.0f);
    EXPECT_EQ (fm::tanh (-0.7f), -fm::tanh (0.7f));
    EXPECT_EQ (fm::tan (0.0f), 0.0f);

    // A non-finite input stays non-finite: the engine's guard depends on it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE (std::isnan (fm::exp2 (nan)));
    EXPECT_TRUE (std::isnan (fm::exp2Float (nan)));
    EXPECT_TRUE (std::isnan (fm::sin2pi (nan)));
    EXPECT_TRUE (std::isnan (fm::tanh (nan)));
    EXPECT_TRUE (std::isnan (fm::tan (nan)));
}
