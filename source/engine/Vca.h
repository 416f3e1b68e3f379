/*
 * Chains the body's two steps, opening then gain, into one float call.
 */
#pragma once

#include "../dsp/OneLane.h"

namespace kelvo::vca
{

using namespace onelane;
#include "VcaBody.h"

inline float gain (bool drone, float env1, float vcaMod, float level)
{
    return gain (opening (drone, env1), vcaMod, level);
}

} // namespace kelvo::vca
