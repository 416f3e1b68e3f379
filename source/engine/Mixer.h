#pragma once

#include <algorithm>

namespace kelvo
{

// Levels of the four mixer channels, 0..1.
struct MixerLevels
{
    float vco1 = 0.0f;
    float vco2 = 0.0f;
    float ring = 0.0f;
    float noise = 0.0f;
};

// The ring channel is the plain product of the oscillators; noise enters at
// 0.7 of its level. The 0.5 is fixed headroom before the drive stage. A ring
// or noise channel at level 0 is left out of the sum rather than added as a
// zero (which only ever turns a -0 sum into +0), so the voice loops need not
// compute it.
inline float mix (const MixerLevels& levels, float vco1, float vco2, float noise)
{
    float sum = levels.vco1 * vco1 + levels.vco2 * vco2;
    if (levels.ring != 0.0f)
        sum += levels.ring * vco1 * vco2;
    if (levels.noise != 0.0f)
        sum += 0.7f * levels.noise * noise;
    return 0.5f * sum;
}

} // namespace kelvo
