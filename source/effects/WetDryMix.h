#pragma once

#include <algorithm>

namespace ashgrove
{

// The wet/dry law both effects share. The balance x (0..1) fades the dry
// signal only above 0.5 and the wet only below it, so the instrument, which
// passes half its level knob as x, keeps the dry at unity and adds the wet
// at the knob's level. onLevel (0..1) blends the dry gain back to unity
// while the effect is switched off, leaving its tail at the wet gain.
struct MixGains
{
    float wet;
    float dry;
};

inline MixGains wetDryGains (float balance, float onLevel) noexcept
{
    const float x = std::clamp (balance, 0.0f, 1.0f);
    const float wet = std::min (1.0f, 2.0f * x);
    const float dryWhileOn = std::min (1.0f, 2.0f * (1.0f - x));
    return { wet, 1.0f + onLevel * (dryWhileOn - 1.0f) };
}

} // namespace ashgrove
