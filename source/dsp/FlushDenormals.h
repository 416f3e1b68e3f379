#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace kelvo
{

// Sets the flush-to-zero and denormals-are-zero bits for its lifetime, as a
// plug-in host's audio thread (and the processor) runs: renders and
// benchmarks outside a host use it so that a decaying tail does not cost
// what no host pays.
class FlushDenormals
{
public:
#if defined(__SSE__) || defined(__x86_64__)
    FlushDenormals() : saved (_mm_getcsr()) { _mm_setcsr (saved | 0x8040u); }
    ~FlushDenormals() { _mm_setcsr (saved); }

private:
    unsigned int saved;
#endif
};

} // namespace kelvo
