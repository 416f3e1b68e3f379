#pragma once

#include "../effects/AnalogEcho.h"
#include "../effects/Reverb.h"

namespace kelvo
{

// The effects' settings for one block, from the engine's parameter values
// (table order) and tempo. Only the two level knobs reach the effects; every
// other setting is fixed here.

// A dotted eighth at the tempo (capped at 2.4 s); dmix sets the wet level
// and, above 0.001, lets input into the lines.
ashgrove::echo::Params echoSettings (const float* params, float bpm);

// rmix sets the wet level and, above 0.001, lets input into the network.
ashgrove::reverb::Params reverbSettings (const float* params);

} // namespace kelvo
