#pragma once

#include "CommandLine.h"

class VantoProcessor;

// The sound the command line asks for (--preset, --state, --scl, --kbm),
// applied to a processor: the state or preset first, then the tuning files,
// which replace the state's tuning. Files are read through Kelvo's readers
// only. Returns "" or one line saying what could not be loaded; a state
// whose tuning cannot be read still loads its sound and is not an error
// (the processor's stateNotice and stderr say so).
namespace kelvo::standalone
{
juce::String applyStartupSound (VantoProcessor& processor, const Options& options);

bool asksForSound (const Options& options);
} // namespace kelvo::standalone
