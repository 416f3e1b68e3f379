#pragma once

#include <algorithm>

namespace kelvo::vca
{

// ENV 1 opens the VCA unless it is in DRONE, where it is held open. A cable
// scales the opening by (1 + vcaMod), held to 0..2: amount -1 closes it, +1
// doubles it.
inline float gain (bool drone, float env1, float vcaMod, float level)
{
    const float opening = drone ? 1.0f : env1;
    return std::clamp ((1.0f + vcaMod) * opening, 0.0f, 2.0f) * level;
}

} // namespace kelvo::vca
