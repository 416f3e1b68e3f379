#include "CpuFeatures.h"

namespace kelvo::simd
{

bool hasAvx2()
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // GCC's check also asks the operating system whether it saves the wide
    // registers.
    static const bool available = __builtin_cpu_supports ("avx2");
    return available;
#else
    return false;
#endif
}

} // namespace kelvo::simd
