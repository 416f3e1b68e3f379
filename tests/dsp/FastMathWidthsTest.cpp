// Every fast-maths function at every width, each called directly: the
// four-lane (SSE2) and eight-lane (AVX2) forms must give the scalar form's
// bits for every input of its domain, since the voice lanes are held to
// the one-voice loop bit for bit. One table of cases drives all widths.

#include "dsp/CpuFeatures.h"
#include "dsp/FastMath.h"
#include "dsp/Simd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#if KELVO_FASTMATH_SSE2 && ! KELVO_EXACT_MATH
namespace
{
namespace fm = kelvo::fastmath;
namespace simd = kelvo::simd;

enum class Function
{
    exp2,
    exp2Float,
    sin2pi,
    sin,
    sineForTan,
    cosineForTan,
    tan,
    tanh
};

// n values of one function at the scalar and four-lane widths; n a
// multiple of eight.
float scalarForm (Function f, float x)
{
    switch (f)
    {
        case Function::exp2: return fm::exp2 (x);
        case Function::exp2Float: return fm::exp2Float (x);
        case Function::sin2pi: return fm::sin2pi (x);
        case Function::sin: return fm::sin (x);
        case Function::sineForTan: return fm::sinCosForTan (x).sine;
        case Function::cosineForTan: return fm::sinCosForTan (x).cosine;
        case Function::tan: return fm::tan (x);
        case Function::tanh:
        default: return fm::tanh (x);
    }
}

void fourLanes (Function f, const float* in, float* out, int n)
{
    for (int i = 0; i < n; i += 4)
    {
        const simd::Float4 x = simd::Float4::loadUnaligned (in + i);
        simd::Float4 y = 0.0f;
        simd::Float4 sine = 0.0f, cosine = 0.0f;
        switch (f)
        {
            case Function::exp2: y = simd::exp2 (x); break;
            case Function::exp2Float: y = simd::exp2Float (x); break;
            case Function::sin2pi: y = simd::sin2pi (x); break;
            case Function::sin: y = simd::sin (x); break;
            case Function::sineForTan: simd::sinCosForTan (x, y, cosine); break;
            case Function::cosineForTan: simd::sinCosForTan (x, sine, y); break;
            case Function::tan: y = simd::tan (x); break;
            case Function::tanh: y = simd::tanh (x); break;
        }
        y.storeUnaligned (out + i);
    }
}
} // namespace

// The eight-lane forms, compiled for AVX2 after every shared header, and
// called only where the processor has AVX2.
#if defined(__GNUC__) && ! defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
#define KELVO_TEST_AVX2 1
#pragma GCC push_options
#pragma GCC target("avx2")
#include "dsp/SimdAvx2.h"
namespace
{
void eightLanesAvx2 (Function f, const float* in, float* out, int n)
{
    using kelvo::simd::avx2::Float8;
    for (int i = 0; i < n; i += 8)
    {
        const Float8 x = Float8::loadUnaligned (in + i);
        Float8 y = 0.0f;
        Float8 sine = 0.0f, cosine = 0.0f;
        switch (f)
        {
            case Function::exp2: y = kelvo::simd::avx2::exp2 (x); break;
            case Function::exp2Float: y = kelvo::simd::avx2::exp2Float (x); break;
            case Function::sin2pi: y = kelvo::simd::avx2::sin2pi (x); break;
            case Function::sin: y = kelvo::simd::avx2::sin (x); break;
            case Function::sineForTan: kelvo::simd::avx2::sinCosForTan (x, y, cosine); break;
            case Function::cosineForTan: kelvo::simd::avx2::sinCosForTan (x, sine, y); break;
            case Function::tan: y = kelvo::simd::avx2::tan (x); break;
            case Function::tanh: y = kelvo::simd::avx2::tanh (x); break;
        }
        y.storeUnaligned (out + i);
    }
}
} // namespace
#pragma GCC pop_options
#else
#define KELVO_TEST_AVX2 0
#endif

namespace
{
struct Case
{
    const char* name;
    Function function;
    float from, to;    // the domain the audio code feeds it
    float turn = 0.0f; // where the form switches (+-turn), if it does
};

// Each function over its domain, the widths against the scalar form.
const Case kCases[] = {
    { "exp2, pitches as octaves from A4", Function::exp2, -12.0f, 12.0f },
    { "exp2, held at +-126", Function::exp2, -200.0f, 200.0f },
    { "exp2Float, cutoffs in log2 Hz", Function::exp2Float, 0.0f, 16.0f },
    { "exp2Float, LFO rate cables", Function::exp2Float, -8.0f, 8.0f },
    { "sin2pi, phases and beyond", Function::sin2pi, -64.0f, 64.0f, 0.25f },
    { "sin, the folding sine", Function::sin, -8.0f, 8.0f },
    { "tangent's sine, prewarped cutoffs", Function::sineForTan, 0.0f, 1.4138f },
    { "tangent's cosine, prewarped cutoffs", Function::cosineForTan, 0.0f, 1.4138f },
    { "tan, prewarped cutoffs", Function::tan, 0.0f, 1.4138f },
    { "tanh, the echo's saturator and beyond its limit of 10", Function::tanh, -12.0f, 12.0f, 10.0f },
    { "tanh, around the switch to x itself at 1e-4", Function::tanh, -2.0e-4f, 2.0e-4f, 1.0e-4f },
};

::testing::AssertionResult sameBits (const std::vector<float>& in, const std::vector<float>& expected, const std::vector<float>& got, const char* width)
{
    for (size_t i = 0; i < in.size(); ++i)
        if (std::memcmp (&expected[i], &got[i], sizeof (float)) != 0)
            return ::testing::AssertionFailure() << width << " at " << in[i] << ": " << got[i] << " vs " << expected[i];
    return ::testing::AssertionSuccess();
}

TEST (FastMathWidths, EveryWidthGivesTheScalarBits)
{
    constexpr int kPoints = 1 << 18; // a multiple of eight
    const bool avx2 = KELVO_TEST_AVX2 && simd::hasAvx2();
    for (const Case& c : kCases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> in;
        for (int i = 0; i < kPoints; ++i)
            in.push_back (c.from + (c.to - c.from) * (float) i / (float) (kPoints - 1));
        // The ends, zeros, the switches, and the values next to them.
        for (float edge : { c.from, c.to, 0.0f, -0.0f, c.turn, -c.turn })
            for (float v : { edge, std::nextafter (edge, -1000.0f), std::nextafter (edge, 1000.0f) })
                if (v >= c.from && v <= c.to)
                    in.push_back (v);
        // NaN stays NaN, and the same NaN, at every width.
        in.push_back (std::numeric_limits<float>::quiet_NaN());
        in.push_back (-std::numeric_limits<float>::quiet_NaN());
        while (in.size() % 8 != 0)
            in.push_back (c.from);

        std::vector<float> expected (in.size()), got (in.size());
        for (size_t i = 0; i < in.size(); ++i)
            expected[i] = scalarForm (c.function, in[i]);

        fourLanes (c.function, in.data(), got.data(), (int) in.size());
        EXPECT_TRUE (sameBits (in, expected, got, "four lanes"));
#if KELVO_TEST_AVX2
        if (avx2)
        {
            eightLanesAvx2 (c.function, in.data(), got.data(), (int) in.size());
            EXPECT_TRUE (sameBits (in, expected, got, "eight lanes"));
        }
#endif
    }
    if (! avx2)
        GTEST_SKIP() << "no AVX2 on this processor: four lanes only";
}
} // namespace
#endif
