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

    // Dense traffic from an expressive controller on all sixteen channels:
    // notes, every channel's bend, pressure and CC 74, key pressure, and
    // now and then a configuration or bend-range message, whole or cut
    // off, or an NRPN.
    void nextExpressiveBlock (juce::MidiBuffer& midi, int numSamples)
    {
        midi.clear();
        const int events = pick (20, 60);
        for (int i = 0; i < events; ++i)
        {
            const int position = pick (0, std::max (0, numSamples - 1));
            const int kind = pick (0, 99);
            const int channel = pick (1, 16);
            const auto cc = [&] (int number, int value)
            { midi.addEvent (juce::MidiMessage::controllerEvent (channel, number, value), position); };

            if (kind < 15)
                midi.addEvent (juce::MidiMessage::noteOn (channel, pick (0, 127), (juce::uint8) pick (1, 127)), position);
            else if (kind < 28)
                midi.addEvent (juce::MidiMessage::noteOff (channel, pick (0, 127)), position);
            else if (kind < 50)
                midi.addEvent (juce::MidiMessage::pitchWheel (channel, pick (0, 16383)), position);
            else if (kind < 68)
                midi.addEvent (juce::MidiMessage::channelPressureChange (channel, pick (0, 127)), position);
            else if (kind < 84)
                cc (74, pick (0, 127));
            else if (kind < 90)
                midi.addEvent (juce::MidiMessage::aftertouchChange (channel, pick (0, 127), pick (0, 127)), position);
            else if (kind < 97)
            {
                // An RPN (0 or 6) or NRPN selection, each part left out now and then.
                const bool registered = pick (0, 3) > 0;
                if (pick (0, 4) > 0)
                    cc (registered ? 101 : 99, 0);
                if (pick (0, 4) > 0)
                    cc (registered ? 100 : 98, pick (0, 1) * 6);
                if (pick (0, 4) > 0)
                    cc (6, pick (0, 127));
                if (pick (0, 1) > 0)
                    cc (38, pick (0, 127));
            }
            else if (kind < 99)
                cc (64, pick (0, 127));
            else
                midi.addEvent (juce::MidiMessage::allNotesOff (channel), position);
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
