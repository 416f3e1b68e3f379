#pragma once

#include "../params/ParamTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The host-visible parameter set: one parameter per table row, in row order.
juce::AudioProcessorValueTreeState::ParameterLayout makeLayout();

// Display text of a continuous parameter's value. maximumLength is ignored.
juce::String formatValue (const kelvo::ParamInfo& row, float value, int maximumLength);
