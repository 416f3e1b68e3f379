#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The checks every stored sound passes before it reaches the parameters,
// whether it comes from a host's state block or from a preset file.
namespace kelvo::state
{
// A stored value, as the framework holds it, as a finite number: a number
// as it is, text as params/StoredNumber.h reads it.
std::optional<double> readStoredNumber (const juce::var& stored);
} // namespace kelvo::state
