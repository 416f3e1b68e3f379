#pragma once

#include "params/ParamTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <random>

// A dense, seeded stream of what a host may send: notes, sustain, pitch
// wheel, mod wheel, all-notes-off and all-sound-off at random positions,
// and random parameter automation between blocks.
class RandomPerformance
{
public:
    explicit RandomPerformance (uint32_t seed) : random (seed) {}

    // Fills midi with this block's events; allocates only while the
    // buffer grows, so call it outside any real-time check.
    void nextBlock (juce::MidiBuffer& midi, int numSamples)
    {
        midi.clear();
        const int events = pick (0, 6);
        for (int i = 0; i < events; ++i)
        {
            const int position = pick (0, std::max (0, numSamples - 1));
            const int kind = pick (0, 99);
            const int channel = pick (1, 16);

            if (kind < 45)
                midi.addEvent (juce::MidiMessage::noteOn (channel, pick (0, 127), (juce::uint8) pick (1, 127)), position);
            else if (kind < 80)
                midi.addEvent (juce::MidiMessage::noteOff (channel, pick (0, 127)), position);
            else if (kind < 86)
                midi.addEvent (juce::MidiMessage::controllerEvent (channel, 64, pick (0, 127)), position);
            else if (kind < 92)
                midi.addEvent (juce::MidiMessage::pitchWheel (channel, pick (0, 16383)), position);
            else if (kind < 97)
                midi.addEvent (juce::MidiMessage::controllerEvent (channel, 1, pick (0, 127)), position);
            else if (kind < 99)
                midi.addEvent (juce::MidiMessage::allNotesOff (channel), position);
            else
                midi.addEvent (juce::MidiMessage::allSoundOff (channel), position);
        }
    }

    // Moves a few parameters to random values, as host automation would.
    void automate (juce::AudioProcessor& processor, int changes)
    {
        auto& parameters = processor.getParameters();
        for (int i = 0; i < changes; ++i)
            parameters[pick (0, parameters.size() - 1)]->setValueNotifyingHost (unit (random));
    }

    int pick (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); }

private:
    std::mt19937 random;
    std::uniform_real_distribution<float> unit { 0.0f, 1.0f };
};
