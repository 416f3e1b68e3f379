#pragma once

// The voice modules' per-sample bodies for the voice loop (VoiceLanesImpl.h)
// at every width: the same bodies the module headers give one sample, in
// copies of this file's own. File-local wherever it is included; in a source compiled for AVX2 it
// comes after the target switch, with the lane code it serves (see
// VoiceLanesAvx2.cpp). The includer has included the module headers
// first, under the baseline target: they give the enumerations and
// block-rate helpers the bodies name, and OneLane.h.

#include "SoftClipLanes.h"

namespace kelvo
{
namespace
{
namespace lanes
{
using namespace onelane; // float's primitives; the lane types' are found through their arguments

namespace envelope
{
#include "EnvelopeBody.h"
} // namespace envelope

namespace vca
{
#include "VcaBody.h"
} // namespace vca

namespace lfo
{
using kelvo::lfo::Wave;
#include "LfoBody.h"
} // namespace lfo

namespace cables
{
#include "PatchCablesBody.h"
} // namespace cables

namespace osc
{
using kelvo::osc::Wave;
#include "OscillatorBody.h"
} // namespace osc

namespace mixer
{
#include "MixerBody.h"
} // namespace mixer

namespace svf
{
#include "StateVariableFilterBody.h"
} // namespace svf

namespace vcf
{
using kelvo::vcf::Mode;
template <typename F>
F softClipOf (F x)
{
    return softClipLanes (x);
}
#include "FilterBody.h"
} // namespace vcf
} // namespace lanes
} // namespace
} // namespace kelvo
