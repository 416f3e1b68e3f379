#pragma once

#include <juce_core/juce_core.h>

namespace kelvo
{
// What a user typed as a preset's name or category, made into one safe
// path component: no separators, no NUL or control characters, no leading
// dot (so never "." or ".." and never hidden), trimmed, at most 200 bytes
// of UTF-8. The text shown to the user stays as typed; only the file name
// changes. Returns an empty string for a name with nothing left to show.
juce::String toFileNameComponent (const juce::String& typed);

// The typed text as it is stored and shown: control characters dropped,
// blanks trimmed. Empty when nothing is left.
juce::String cleanDisplayName (const juce::String& typed);
} // namespace kelvo
