#pragma once

namespace kelvo::simd
{

// Whether this processor, and the operating system with it, can run AVX2
// code. Asked once; the answer is kept.
bool hasAvx2();

} // namespace kelvo::simd
