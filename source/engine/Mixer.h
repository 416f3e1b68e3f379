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
// 0.7 of its level. The 0.5 is fixed headroom before the drive stage.
inline float mix (const MixerLevels& levels, float vco1, float vco2, float noise)
{
    return 0.5f * (levels.vco1 * vco1 + levels.vco2 * vco2 + levels.ring * vco1 * vco2 + 0.7f * levels.noise * noise);
}

} // namespace kelvo
