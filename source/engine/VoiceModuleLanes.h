#pragma once

// The voice modules' per-sample bodies on vectors of lanes: the same
// bodies the module headers give one sample, in copies of this file's own.
// File-local wherever it is included; in a source compiled for AVX2 it
// comes after the target switch, with the lane code it serves (see
// VoiceLanesAvx2.cpp). The includer has included the module headers
// first, under the baseline target: they give the enumerations and
// block-rate helpers the bodies name, and OneLane.h.

namespace kelvo
{
namespace
{
namespace vcalanes
{
#include "VcaBody.h"
} // namespace vcalanes

namespace mixerlanes
{
#include "MixerBody.h"
} // namespace mixerlanes
} // namespace
} // namespace kelvo
