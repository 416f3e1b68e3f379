#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <string>
#include <string_view>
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

// Reads a Standard MIDI File of type 0 or 1 with its tempo map (see
// files/StandardMidiFile.h for what is accepted). On failure returns
// nothing and sets error to a one-line reason that names the file; names
// and bytes from the file are made printable.
std::optional<Score> loadMidiFile (const std::string& path, std::string& error);

// The same from the file's bytes; the reason then names no file.
std::optional<Score> readScore (std::string_view bytes, std::string& error);

// A short phrase for trying a sound without a MIDI file: a chord, a
// melody and a bass line over two bars at 120 BPM.
Score demoScore();
