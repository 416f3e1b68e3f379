#include "effects/DelayLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using ashgrove::limitReadDistance;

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
