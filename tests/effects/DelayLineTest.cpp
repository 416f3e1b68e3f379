#include "effects/DelayLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using ashgrove::CircularBuffer;
using ashgrove::limitReadDistance;
using ashgrove::readCatmullRom;

namespace
{
// The sample written `age` samples ago holds g (age), a quadratic.
double g (double age) { return 0.3 * age * age - 2.0 * age + 1.0; }
} // namespace

// Catmull-Rom (Keys' cubic with a = -1/2) reproduces polynomials up to the
// second degree, so a read between samples of a quadratic history is exact,
// also where the four taps straddle the end of the buffer.
TEST (DelayLine, catmullRomReadIsExactOnAQuadraticHistoryAcrossTheWrap)
{
    CircularBuffer line;
    line.prepare (16);
    for (int i = 0; i < 3; ++i) // the write index off 0, so reads wrap
        line.push (0.0f);
    for (int age = 1; age <= 16; ++age)
        line.data[(size_t)((line.write - age + 16) % 16)] = (float)g (age);

    struct Case
    {
        const char* name;
        float distance;
    };
    const Case cases[] = {
        { "two back", 2.0f },
        { "half a sample", 2.5f },
        { "taps straddle the wrap", 4.25f },
        { "oldest allowed", 12.0f },
        { "fraction near the oldest", 11.6f },
    };
    for (const auto& c : cases)
    {
        const float value = readCatmullRom (line.data.data(), line.length(), line.write, c.distance);
        EXPECT_NEAR (value, g (c.distance), 1e-5) << c.name;
    }
}

// Closer than 2 samples the newest tap would fall on the write index, whose
// slot holds the oldest sample (about to be overwritten): what is there must
// not leak into the read. At exactly 1 back the read is the newest sample.
TEST (DelayLine, readNeverTouchesTheSlotAtTheWriteIndex)
{
    CircularBuffer line;
    line.prepare (16);
    for (int i = 0; i < 21; ++i)
        line.push (0.1f * (float)i);
    const float* data = line.data.data();
    const float newest = data[(size_t)(line.write + 15) % 16];

    for (const float distance : { 1.0f, 1.25f, 1.5f, 1.99f })
    {
        line.data[(size_t)line.write] = 0.0f;
        const float quiet = readCatmullRom (data, 16, line.write, distance);
        line.data[(size_t)line.write] = 1e6f;
        EXPECT_EQ (readCatmullRom (data, 16, line.write, distance), quiet) << distance;
    }
    EXPECT_EQ (readCatmullRom (data, 16, line.write, 1.0f), newest);
}

TEST (DelayLine, readDistanceStaysBetweenOneAndLengthMinusFour)
{
    struct Case
    {
        const char* name;
        float distance, limited;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        { "inside", 7.5f, 7.5f },
        { "at the newest", 1.0f, 1.0f },
        { "too new", 0.2f, 1.0f },
        { "negative", -5.0f, 1.0f },
        { "too old", 1e9f, 12.0f },
        { "infinite", inf, 12.0f },
        { "not a number", std::nanf (""), 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_EQ (limitReadDistance (c.distance, 16), c.limited) << c.name;
}
