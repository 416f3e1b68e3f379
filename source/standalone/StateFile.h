#pragma once

#include <juce_core/juce_core.h>

class VantoProcessor;

// A state file (the processor's state block on disk) read and written the
// way every file from outside is: read through files::readRegularFile (a
// regular file of at most a state's size, never a FIFO or device) and the
// processor's restoreState, written through replaceFileAtomically.
namespace kelvo::standalone
{
// "" when the sound was restored, else one line saying why not (the sound
// is then as it was). A readable sound whose tuning cannot be read is
// restored and its problem goes to stderr.
juce::String loadStateFile (VantoProcessor& processor, const juce::File& file);

// "" or why the file could not be written (it is then as it was).
juce::String saveStateFile (VantoProcessor& processor, const juce::File& file);
} // namespace kelvo::standalone
