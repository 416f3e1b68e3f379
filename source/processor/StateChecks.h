#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

// The checks every stored sound passes before it reaches the parameters,
// whether it comes from a host's state block or from a preset file.
namespace kelvo::state
{
// Our own blocks nest a few levels deep. The framework's XML reader recurses
// once per level, so a crafted text nested a few hundred thousand levels
// deep would overflow the stack of whatever thread reads it.
constexpr int kMaxNesting = 32;

// Deepest element nesting of an XML text, counted without parsing. Quoted
// attribute values are skipped so that a "/>" inside one cannot hide an
// open element; comments and CDATA are scanned as plain text, which can
// only overstate the depth.
int xmlNestingDepth (const char* text, size_t size);

// A stored value as a finite number: decimal text only (optional sign,
// digits, point, exponent) with surrounding blanks, read with the classic
// "." whatever the process locale is.
std::optional<double> readStoredNumber (const juce::var& stored);
} // namespace kelvo::state
