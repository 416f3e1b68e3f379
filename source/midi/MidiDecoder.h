#pragma once

// Raw MIDI to engine calls, one whole message at a time, on the audio thread.
//
// Input limits: any bytes. A message shorter than its status needs, a data
// byte above 127, a system message, or a status byte missing (running
// status is the transport's job) is ignored. Values reach the engine held
// to their ranges: bend ranges 0..96 semitones, member counts 0..15.
//
// Without MPE (no zone on), notes, pitch bend (the Bend knob's range), CC 1,
// CC 64, CC 123 (all notes off) and CC 120 (all sound off) act on every
// voice whatever their channel; any other controller goes to MIDI learn;
// channel pressure goes to MIDI learn, and when no binding takes it, it is
// every voice's PRESSURE; polyphonic key pressure is the PRESSURE of the
// voices on that key; program change goes to the program hook.
//
// With MPE, a note on a zone's member or manager channel belongs to that
// channel: the member channel's pitch bend (its zone's note range), channel
// pressure and CC 74 are its own bend, PRESSURE and SLIDE, and the manager
// channel's bend (the zone's manager range) moves every note of the zone.
// Notes on channels outside every zone are not played. Every other message
// acts as without MPE.
//
// Registered parameters (see RpnParser) on every channel, with or without
// MPE: RPN 6 on a manager channel configures its zone (the MPE
// Configuration Message: a zone of 0 members is off), RPN 0 sets a zone's
// bend range for its notes (on a member channel) or for its manager
// channel; a change of the zones releases every note. The controllers that
// carry them still reach MIDI learn, as every other controller does.

#include "../engine/Engine.h"
#include "ExpressionSettings.h"
#include "LearnSource.h"
#include "RpnParser.h"

#include <cstdint>

namespace kelvo
{

class MidiDecoder
{
public:
    // What the decoder hands back to the layer above.
    struct Hooks
    {
        virtual ~Hooks() = default;
        // A controller (0..127) or channel pressure (kChannelPressure) with
        // its value 0..127, for MIDI learn; true when a binding took it.
        virtual bool learnedSourceMoved (int source, int value) = 0;
        virtual void programChanged (int program) = 0;
    };
    static constexpr int kChannelPressure = kChannelPressureSource;

    MidiDecoder (Engine& engine, Hooks& hooks)
        : engine (engine)
        , hooks (hooks)
    {
    }

    // One message: status byte first, then its data bytes.
    void decode (const uint8_t* bytes, int size);

    // Settings from the editor or a state: the zones held coherent (a change
    // releases every note) and the routes, which reach the engine at once.
    void apply (const ExpressionSettings& settings);

    const MpeZoneLayout& zones() const noexcept { return layout; }
    // Counts the changes of the zones (from MIDI or apply), so the layer
    // above can notice one and report it.
    uint32_t zoneChanges() const noexcept { return changes; }

private:
    void noteOn (int channel, int note, int velocity);
    void controller (int channel, int number, int value);
    void registeredParameter (int channel, const RpnParser::Entry& entry);
    void pitchBend (int channel, int value14);
    void channelPressure (int channel, int value);
    void setZones (const MpeZoneLayout& zones);
    // A channel's per-note bend from its own wheel and its zone's manager
    // wheel; sendBends for every channel.
    void sendBend (int channel);
    void sendBends();

    static constexpr int kNumChannels = 16;

    Engine& engine;
    Hooks& hooks;
    MpeZoneLayout layout;
    uint32_t changes = 0;
    RpnParser rpn[kNumChannels];
    float wheel[kNumChannels] = {}; // each channel's last pitch bend, -1..+1
};

} // namespace kelvo
