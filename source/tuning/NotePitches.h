#pragma once

#include "KeyboardMapping.h"
#include "ScalaScale.h"

#include <optional>
#include <string>

namespace kelvo
{

// The pitch each MIDI key plays, in semitones on the MIDI scale (69 is
// 440 Hz), and whether it sounds at all: what a tuning comes down to for the
// engine. Plain data, copied to the audio thread whole.
struct NotePitches
{
    static constexpr int kNumKeys = 128;
    // Pitches are held within these bounds (about 0.5 Hz to 200 kHz), so no
    // tuning file can ask the oscillators for a non-finite frequency.
    static constexpr double kLowestPitch = -48.0;
    static constexpr double kHighestPitch = 175.0;

    float pitch[kNumKeys];
    bool sounds[kNumKeys];

    // Twelve-tone equal temperament, A4 at 440 Hz: key n plays pitch n.
    NotePitches()
    {
        for (int key = 0; key < kNumKeys; ++key)
        {
            pitch[key] = (float) key;
            sounds[key] = true;
        }
    }
};

struct NotePitchesResult
{
    std::optional<NotePitches> pitches;
    std::string error;
};

// Every key's pitch under a scale and a keyboard mapping: the reference key
// sounds at the reference frequency and every other key the cents of its
// degree away from it. An unmapped key is silent (its pitch stays the
// equal-tempered one, so anything that reads it finds a finite number).
// Fails when the reference key itself is unmapped.
NotePitchesResult tunedNotePitches (const ScalaScale& scale, const KeyboardMapping& mapping);

} // namespace kelvo
