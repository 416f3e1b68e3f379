#pragma once

#include "../dsp/OneLane.h"

namespace kelvo
{

namespace mixer
{
using namespace onelane;
#include "MixerBody.h"

inline float mix (const Levels<float>& levels, float vco1, float vco2, float noise)
{
    return withHeadroom (withNoise (oscillatorSum (levels, levels.ring != 0.0f, vco1, vco2), levels.noise, noise));
}
} // namespace mixer

using MixerLevels = mixer::Levels<float>;

} // namespace kelvo
