#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

// What kelvo-render plays: MIDI events on a timeline in seconds, and the
// tempo in force at each moment (handed to the processor through its play
// head, so the echo and synced LFOs follow it).
struct Score
{
    struct Event
    {
        double timeSeconds;
        juce::MidiMessage message;
    };

    struct TempoChange
    {
        double timeSeconds;
        double bpm;
    };

    std::vector<Event> events;      // sorted by time
    std::vector<TempoChange> tempo; // sorted by time; empty means 120 BPM throughout

    double lengthSeconds() const { return events.empty() ? 0.0 : events.back().timeSeconds; }
    double bpmAt (double timeSeconds) const;
};

// Reads a Standard MIDI File of type 0 or 1 with its tempo map. On failure
// returns nothing and sets error to a one-line reason.
std::optional<Score> loadMidiFile (const juce::File& file, juce::String& error);

// A short phrase for trying a sound without a MIDI file: a chord, a
// melody and a bass line over two bars at 120 BPM.
Score demoScore();
