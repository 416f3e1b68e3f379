#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kelvo
{
// Writes a file whole or not at all: the bytes go to a hidden temporary
// sibling (".<name>.tmp"), which is then renamed over the target. A crash,
// a full disk or a refused write leaves the target as it was.
//
// afterTemporaryWritten runs between the two steps; returning false stops
// there as a crash would (tests use it to interrupt a save).
juce::Result replaceFileAtomically (const juce::File& target, const void* data, size_t size,
                                    const std::function<bool (const juce::File& temporary)>& afterTemporaryWritten = {});

// The hidden sibling a write goes through first.
juce::File temporarySiblingFor (const juce::File& target);
} // namespace kelvo
