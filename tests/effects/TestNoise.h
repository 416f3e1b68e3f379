#pragma once

#include <random>
#include <vector>

namespace kelvo::test
{
// n samples drawn evenly from -level to level by a seeded generator: the
// same signal on every run.
inline std::vector<float> noise (int n, unsigned seed, float level = 1.0f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}
} // namespace kelvo::test
