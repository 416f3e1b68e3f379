// The four-lane routines against the scalar ones they mirror: every lane
// must give the scalar result bit for bit, including at the awkward inputs
// (negative zero, whole numbers, NaN, values beyond 2^23, the largest
// generator states).

#include "dsp/Simd.h"
#include "engine/VoiceRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#if KELVO_FASTMATH_SSE2
namespace
{

using kelvo::simd::Float4;
namespace fm = kelvo::fastmath;

uint32_t bitsOf (float x)
{
    uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

// NaN payloads may differ; any NaN matches any NaN.
bool sameResult (float a, float b) { return (std::isnan (a) && std::isnan (b)) || bitsOf (a) == bitsOf (b); }

struct LaneCase
{
    const char* name;
    Float4 (*vector) (Float4);
    float (*scalar) (float);
    float from, to; // random inputs are drawn here, besides the special ones
};

std::vector<float> inputsFor (const LaneCase& c)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> xs = { 0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 0.25f, 2.5f, -2.5f, 1.0e-30f, -1.0e-30f, nan, c.from, c.to };
    std::mt19937 rng (99u);
    std::uniform_real_distribution<float> uniform (c.from, c.to);
    for (int i = 0; i < 40000; ++i)
        xs.push_back (uniform (rng));
    // Whole numbers and their neighbours, where rounding and floors turn.
    for (float w = std::ceil (c.from); w <= c.to && xs.size() < 50000; w += 1.0f)
        for (float x : { w, std::nextafter (w, -1.0e30f), std::nextafter (w, 1.0e30f) })
            xs.push_back (x);
    while (xs.size() % 4 != 0)
        xs.push_back (0.0f);
    return xs;
}

TEST (Simd, everyLaneMatchesTheScalarRoutine)
{
    const LaneCase cases[] = {
        { "exp2", kelvo::simd::exp2, fm::exp2, -140.0f, 140.0f },
        { "exp2Float", kelvo::simd::exp2Float, fm::exp2Float, -140.0f, 140.0f },
        { "sin2pi", kelvo::simd::sin2pi, fm::sin2pi, -64.0f, 64.0f },
        { "sin", kelvo::simd::sin, fm::sin, -8.0f, 8.0f },
        { "tan", kelvo::simd::tan, fm::tan, 0.0f, 1.4138f },
        { "tanh", kelvo::simd::tanh, fm::tanh, -12.0f, 12.0f },
        { "floor, small", kelvo::simd::floor, [] (float x)
          { return std::floor (x); },
          -3.0f, 3.0f },
        { "floor, beyond 2^23", kelvo::simd::floor, [] (float x)
          { return std::floor (x); },
          -3.0e9f, 3.0e9f },
    };
    for (const LaneCase& c : cases)
    {
        const std::vector<float> xs = inputsFor (c);
        int mismatches = 0;
        for (size_t i = 0; i < xs.size(); i += 4)
        {
            alignas (16) float out[4];
            c.vector (Float4::load (&xs[i])).store (out);
            for (int lane = 0; lane < 4; ++lane)
            {
                const float want = c.scalar (xs[i + (size_t) lane]);
                if (! sameResult (out[lane], want) && mismatches++ < 3)
                    ADD_FAILURE() << c.name << " (" << xs[i + (size_t) lane] << "): lane gives " << out[lane] << ", scalar " << want;
            }
        }
        EXPECT_EQ (mismatches, 0) << c.name;
    }
}

TEST (Simd, floorKeepsNegativeZeroAndInfinities)
{
    const float inf = std::numeric_limits<float>::infinity();
    alignas (16) const float in[4] = { -0.0f, -inf, inf, -0.25f };
    alignas (16) float out[4];
    kelvo::simd::floor (Float4::load (in)).store (out);
    EXPECT_EQ (bitsOf (out[0]), bitsOf (-0.0f));
    EXPECT_EQ (out[1], -inf);
    EXPECT_EQ (out[2], inf);
    EXPECT_EQ (out[3], -1.0f);
}

// min and clamp as std::min and std::clamp give them, at the ends of the
// range, at both zeros and for NaN and infinities.
TEST (Simd, minAndClampMatchTheStandardOnes)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = { -0.0f, 0.0f, 0.5f, 1.0f, 1.5f, -0.25f, -1.0f, 2.0f, inf, -inf, nan };
    const float ranges[][2] = { { 0.0f, 1.0f }, { -1.0f, 1.0f }, { 0.0f, 2.0f }, { -0.0f, 0.0f } };
    for (const float a : values)
        for (const float b : values)
        {
            alignas (16) float out[4];
            kelvo::simd::min (Float4 (a), Float4 (b)).store (out);
            EXPECT_TRUE (sameResult (out[0], std::min (a, b))) << "min (" << a << ", " << b << ")";
        }
    for (const auto& range : ranges)
        for (const float x : values)
        {
            alignas (16) float out[4];
            kelvo::simd::clamp (Float4 (x), Float4 (range[0]), Float4 (range[1])).store (out);
            // std::clamp is undefined for NaN; the scalar code's form is x < lo ? lo : (hi < x ? hi : x).
            const float want = x < range[0] ? range[0] : (range[1] < x ? range[1] : x);
            EXPECT_TRUE (sameResult (out[0], want)) << "clamp (" << x << ", " << range[0] << ", " << range[1] << ")";
        }
}

// The noise generator's draws, including the states whose conversion to
// float rounds (above 2^24) and the largest ones, which round up to 2^32.
TEST (Simd, noiseDrawsMatchTheScalarGenerator)
{
    const uint32_t seeds[] = { 1u, 9903u, 0x9E3779B9u, 0xFFFFFFFFu, 0x80000000u, 0x01000001u, 0xFFFFFF80u, 0x7FFFFFC0u };
    for (int start = 0; start < 8; start += 4)
    {
        uint32_t scalarStates[4];
        alignas (16) uint32_t laneStates[4];
        for (int lane = 0; lane < 4; ++lane)
            scalarStates[lane] = laneStates[lane] = seeds[start + lane];
        auto lanes = kelvo::simd::Xorshift4::load (laneStates);
        for (int draw = 0; draw < 20000; ++draw)
        {
            alignas (16) float out[4];
            lanes.bipolarDraw().store (out);
            for (int lane = 0; lane < 4; ++lane)
                ASSERT_EQ (bitsOf (out[lane]), bitsOf (kelvo::bipolarDraw (scalarStates[lane]))) << "seed " << seeds[start + lane] << ", draw " << draw;
        }
    }

    // The conversion alone at the values where single precision rounds.
    const uint32_t values[] = { 0u, 1u, 16777216u, 16777217u, 16777219u, 0x7FFFFFFFu, 0x80000001u, 0xFFFFFF7Fu, 0xFFFFFF80u, 0xFFFFFFFFu };
    for (uint32_t v : values)
    {
        alignas (16) float out[4];
        kelvo::simd::toFloat (kelvo::simd::UInt4{ _mm_set1_epi32 ((int) v) }).store (out);
        EXPECT_EQ (bitsOf (out[0]), bitsOf ((float) v)) << v;
    }
}

} // namespace
#endif
