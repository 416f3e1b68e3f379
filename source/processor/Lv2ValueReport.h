#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The framework's LV2 wrapper tells the host a parameter's value (a
// patch:Set on the plug-in's atom output) only after that parameter's
// listeners hear of a change, and never answers a host's patch:Get. A host
// that starts its controls at zero therefore shows zero until each value
// happens to change. Hearing of every parameter at once makes the wrapper
// queue all of them; it sends them from its next run(), and forgets them
// even when the host's buffer had no room (LateValueReport repeats them).
//
// Call it from a thread the host does not run audio on (instantiation,
// state restore); it locks the parameters' listener lists. It does nothing
// in any format other than LV2, so VST3 hosts see exactly what they saw.
void reportEveryValueToLv2Host (juce::AudioProcessor& processor);
