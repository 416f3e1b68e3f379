#include "SimdWidth.h"

#include "CpuFeatures.h"

namespace kelvo::simd
{

bool runsHere (Width width)
{
    switch (width)
    {
        case Width::eightLanes: return KELVO_SIMD_EIGHT_LANES && hasAvx2();
        case Width::fourLanes: return KELVO_SIMD_FOUR_LANES;
        case Width::oneByOne: break;
    }
    return true;
}

Width fastestWidth()
{
    static const Width fastest = supportedWidth (Width::eightLanes);
    return fastest;
}

Width supportedWidth (Width wanted)
{
    if (wanted == Width::eightLanes && ! runsHere (Width::eightLanes))
        wanted = Width::fourLanes;
    if (wanted == Width::fourLanes && ! runsHere (Width::fourLanes))
        wanted = Width::oneByOne;
    return wanted;
}

} // namespace kelvo::simd
