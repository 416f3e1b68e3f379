#pragma once

// Bit-for-bit equality of samples, for the tests that hold one form of a
// computation to another (every width to the one-sample form, blocks to
// single samples): a NaN equals only the same NaN, and -0 differs from +0.

#include <cstddef>
#include <cstring>
#include <vector>

namespace kelvo::test
{
inline bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }
inline bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; }
inline bool sameBits (const float* a, const float* b, size_t n) { return std::memcmp (a, b, n * sizeof (float)) == 0; }
inline bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && sameBits (a.data(), b.data(), a.size());
}
} // namespace kelvo::test
