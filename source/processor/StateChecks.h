#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The checks every stored sound passes before it reaches the parameters,
// whether it comes from a host's state block or from a preset file.
namespace kelvo::state
{
// A stored value as a finite number: decimal text only (optional sign,
// digits, point, exponent) with surrounding blanks, read with the classic
// "." whatever the process locale is.
std::optional<double> readStoredNumber (const juce::var& stored);
} // namespace kelvo::state
