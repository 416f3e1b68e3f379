// Raw MIDI through the decoder into a real engine, byte by byte: the MPE
// zones it builds from configuration and bend-range messages, good and
// bad, and what each channel's messages do to the voices.

#include "midi/MidiDecoder.h"
#include "../engine/EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

using namespace kelvo;
using Message = std::vector<uint8_t>;
using Messages = std::vector<Message>;

// What the decoder hands up: every MIDI-learn source it offers, and whether
// channel pressure is bound.
struct RecordingHooks : MidiDecoder::Hooks
{
    bool learnedSourceMoved (int source, int value) override
    {
        offered.push_back ({ source, value });
        return source == MidiDecoder::kChannelPressure && pressureBound;
    }
    void programChanged (int program) override { programs.push_back (program); }

    bool pressureBound = false;
    std::vector<std::pair<int, int>> offered;
    std::vector<int> programs;
};

struct Rig
{
    void send (const Messages& messages)
    {
        for (const Message& m : messages)
            decoder.decode (m.data(), (int) m.size());
    }

    const Engine::Voice* voiceOn (int channel, int note) const
    {
        for (const auto& voice : engine->voices)
            if (voice.active && voice.gate && voice.channel == channel && voice.note == note)
                return &voice;
        return nullptr;
    }

    std::unique_ptr<Engine> engine = enginetest::makeDryEngine();
    RecordingHooks hooks;
    MidiDecoder decoder{ *engine, hooks };
};

Message cc (int channel, int number, int value) { return { (uint8_t) (0xb0 | channel), (uint8_t) number, (uint8_t) value }; }
Message noteOn (int channel, int note, int velocity = 100) { return { (uint8_t) (0x90 | channel), (uint8_t) note, (uint8_t) velocity }; }
Message noteOff (int channel, int note) { return { (uint8_t) (0x80 | channel), (uint8_t) note, 0 }; }
Message bend (int channel, int value14) { return { (uint8_t) (0xe0 | channel), (uint8_t) (value14 & 127), (uint8_t) (value14 >> 7) }; }
Message pressure (int channel, int value) { return { (uint8_t) (0xd0 | channel), (uint8_t) value }; }
Message keyPressure (int channel, int note, int value) { return { (uint8_t) (0xa0 | channel), (uint8_t) note, (uint8_t) value }; }

// An RPN's selection and value: MSB always, LSB when given.
Messages rpn (int channel, int number, int msb, int lsb = -1)
{
    Messages m{ cc (channel, 101, number >> 7), cc (channel, 100, number & 127), cc (channel, 6, msb) };
    if (lsb >= 0)
        m.push_back (cc (channel, 38, lsb));
    return m;
}
Messages mcm (int channel, int members) { return rpn (channel, 6, members); }
Messages bendRange (int channel, int semitones, int cents = -1) { return rpn (channel, 0, semitones, cents); }

Messages join (std::initializer_list<Messages> parts)
{
    Messages all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

MpeZoneLayout zones (int lower, int upper, float lowerNoteRange = 48.0f, float lowerManagerRange = 2.0f, float upperNoteRange = 48.0f)
{
    MpeZoneLayout layout;
    layout.lower = { lower, lowerNoteRange, lowerManagerRange };
    layout.upper = { upper, upperNoteRange, 2.0f };
    return layout;
}

TEST (MidiDecoder, ConfigurationAndBendRangeMessagesBuildTheZones)
{
    struct Case
    {
        const char* name;
        Messages messages;
        MpeZoneLayout expected;
    };
    const Case cases[] = {
        { "a lower zone of 15", mcm (0, 15), zones (15, 0) },
        { "an upper zone of 5", mcm (15, 5), zones (0, 5) },
        { "both zones", join ({ mcm (0, 7), mcm (15, 7) }), zones (7, 7) },
        { "an upper zone over the lower shrinks it", join ({ mcm (0, 10), mcm (15, 8) }), zones (6, 8) },
        { "a lower zone of 15 turns the upper off", join ({ mcm (15, 4), mcm (0, 15) }), zones (15, 0) },
        { "zero members turn a zone off", join ({ mcm (0, 15), mcm (0, 0) }), zones (0, 0) },
        { "more than 15 members are 15", mcm (0, 100), zones (15, 0) },
        { "a configuration message on a member channel", mcm (3, 4), zones (0, 0) },
        { "the notes' bend range, on a member channel", join ({ mcm (0, 15), bendRange (1, 24) }), zones (15, 0, 24.0f) },
        { "the manager's bend range, with cents", join ({ mcm (0, 15), bendRange (0, 12, 50) }), zones (15, 0, 48.0f, 12.5f) },
        { "the upper zone's notes", join ({ mcm (15, 3), bendRange (13, 7) }), zones (0, 3, 48.0f, 2.0f, 7.0f) },
        { "a bend range over 96 semitones is 96", join ({ mcm (0, 15), bendRange (2, 127) }), zones (15, 0, 96.0f) },
        { "a bend range outside every zone", join ({ mcm (0, 3), bendRange (10, 12) }), zones (3, 0) },
        { "a bend range without MPE", bendRange (1, 12), zones (0, 0) },
        { "a configuration message sets the ranges back", join ({ mcm (0, 15), bendRange (1, 24), mcm (0, 15) }), zones (15, 0) },
        { "an RPN without its LSB", { cc (0, 101, 0), cc (0, 6, 15) }, zones (0, 0) },
        { "an RPN without its MSB", { cc (0, 100, 6), cc (0, 6, 15) }, zones (0, 0) },
        { "data entry without an RPN", { cc (0, 6, 15) }, zones (0, 0) },
        { "data entry after an NRPN", { cc (0, 99, 0), cc (0, 98, 6), cc (0, 6, 15) }, zones (0, 0) },
        { "an NRPN, then half an RPN", { cc (0, 99, 0), cc (0, 98, 6), cc (0, 101, 0), cc (0, 6, 15) }, zones (0, 0) },
        { "the null RPN", join ({ { cc (0, 101, 127), cc (0, 100, 127) }, { cc (0, 6, 15) } }), zones (0, 0) },
        { "a data LSB without its MSB", { cc (0, 101, 0), cc (0, 100, 6), cc (0, 38, 15) }, zones (0, 0) },
        { "halves of an RPN on two channels", { cc (0, 101, 0), cc (1, 100, 6), cc (0, 6, 15) }, zones (0, 0) },
        { "a second value for a selected RPN", join ({ mcm (0, 4), { cc (0, 6, 9) } }), zones (9, 0) },
        { "a configuration message's LSB changes nothing", join ({ mcm (0, 4), { cc (0, 38, 9) } }), zones (4, 0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.send (c.messages);
        const MpeZoneLayout& got = rig.decoder.zones();
        EXPECT_EQ (got.lower.members, c.expected.lower.members);
        EXPECT_EQ (got.upper.members, c.expected.upper.members);
        EXPECT_EQ (got.lower.noteBendRange, c.expected.lower.noteBendRange);
        EXPECT_EQ (got.lower.managerBendRange, c.expected.lower.managerBendRange);
        EXPECT_EQ (got.upper.noteBendRange, c.expected.upper.noteBendRange);
        EXPECT_EQ (rig.engine->notesByChannel(), c.expected.isOn());
    }
}

TEST (MidiDecoder, EachChannelsMessagesReachItsOwnNotes)
{
    // Lower zone of 15, notes 60 on channels 2 and 3 (1 and 2 from zero).
    const Messages zone = join ({ mcm (0, 15), { noteOn (1, 60), noteOn (2, 60) } });
    const int halfUp = 8192 + 4096; // half the wheel's travel: 24 of 48 semitones, 1 of 2
    struct Expected
    {
        float bend, pressure, slide;
    };
    struct Case
    {
        const char* name;
        Messages messages;
        Expected first, second; // the notes on channels 1 and 2
    };
    const Case cases[] = {
        { "a member channel's bend", { bend (1, halfUp) }, { 24.0f, 0, 0 }, { 0, 0, 0 } },
        { "the manager's bend moves every note", { bend (0, halfUp) }, { 1.0f, 0, 0 }, { 1.0f, 0, 0 } },
        { "manager and member bends add", { bend (0, halfUp), bend (2, halfUp) }, { 1.0f, 0, 0 }, { 25.0f, 0, 0 } },
        { "a narrower range", join ({ bendRange (2, 12), { bend (1, halfUp) } }), { 6.0f, 0, 0 }, { 0, 0, 0 } },
        { "a member channel's pressure", { pressure (2, 127) }, { 0, 0, 0 }, { 0, 1.0f, 0 } },
        { "a member channel's CC 74", { cc (1, 74, 127) }, { 0, 0, 1.0f }, { 0, 0, 0 } },
        { "CC 74 at rest", { cc (1, 74, 64) }, { 0, 0, 0 }, { 0, 0, 0 } },
        { "CC 74 at 0", { cc (2, 74, 0) }, { 0, 0, 0 }, { 0, 0, -1.0f } },
        { "a channel without notes", { bend (5, halfUp), pressure (5, 127) }, { 0, 0, 0 }, { 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.send (zone);
        rig.send (c.messages);
        const Engine::Voice* first = rig.voiceOn (1, 60);
        const Engine::Voice* second = rig.voiceOn (2, 60);
        ASSERT_TRUE (first != nullptr && second != nullptr);
        for (const auto& [voice, expected] : { std::pair{ first, c.first }, std::pair{ second, c.second } })
        {
            EXPECT_FLOAT_EQ (voice->noteBendTarget, expected.bend);
            EXPECT_FLOAT_EQ (voice->pressureTarget, expected.pressure);
            EXPECT_FLOAT_EQ (voice->slideTarget, expected.slide);
        }
        EXPECT_EQ (rig.engine->pitchBend, 0.0f); // the global bend stays where it is
    }
}

TEST (MidiDecoder, ValuesSentBeforeANoteAreTheOnesItStartsWith)
{
    Rig rig;
    rig.send (mcm (0, 15));
    rig.send ({ bend (4, 0), pressure (4, 127), cc (4, 74, 127), noteOn (4, 64) });
    const Engine::Voice* voice = rig.voiceOn (4, 64);
    ASSERT_NE (voice, nullptr);
    EXPECT_EQ (voice->noteBend, -48.0f);
    EXPECT_EQ (voice->pressure, 1.0f);
    EXPECT_EQ (voice->slide, 1.0f);
}

TEST (MidiDecoder, NotesFollowTheirChannelsOnlyInMpe)
{
    struct Case
    {
        const char* name;
        Messages messages;
        int sounding; // voices with their key down at the end
    };
    const Case cases[] = {
        { "without MPE a note-off on another channel releases", { noteOn (4, 60), noteOff (9, 60) }, 0 },
        { "without MPE the same note on two channels is one voice", { noteOn (1, 60), noteOn (2, 60) }, 1 },
        { "in MPE the same note on two channels is two voices", join ({ mcm (0, 15), { noteOn (1, 60), noteOn (2, 60) } }), 2 },
        { "in MPE a note-off on another channel releases nothing", join ({ mcm (0, 15), { noteOn (1, 60), noteOff (2, 60) } }), 1 },
        { "in MPE a note-off releases its own channel's note", join ({ mcm (0, 15), { noteOn (1, 60), noteOn (2, 60), noteOff (2, 60) } }), 1 },
        { "note-on velocity 0 is a note-off", join ({ mcm (0, 15), { noteOn (1, 60), noteOn (1, 60, 0) } }), 0 },
        { "a note outside every zone is not played", join ({ mcm (0, 3), { noteOn (9, 60) } }), 0 },
        { "a note on the manager channel is played", join ({ mcm (0, 3), { noteOn (0, 60) } }), 1 },
        { "a new layout releases every note", join ({ mcm (0, 15), { noteOn (1, 60) }, mcm (0, 7) }), 0 },
        { "a bend range keeps the notes", join ({ mcm (0, 15), { noteOn (1, 60) }, bendRange (1, 12) }), 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.send (c.messages);
        int sounding = 0;
        for (const auto& voice : rig.engine->voices)
            sounding += voice.active && voice.gate ? 1 : 0;
        EXPECT_EQ (sounding, c.sounding);
    }
}

TEST (MidiDecoder, PressureWithoutMpeAndMidiLearn)
{
    struct Case
    {
        const char* name;
        bool pressureBound;
        Message message;
        float first, second; // pressure of the notes 60 and 64
    };
    const Case cases[] = {
        { "key pressure: the voice on that key", false, keyPressure (0, 64, 127), 0.0f, 1.0f },
        { "key pressure on another channel: the key still", false, keyPressure (7, 60, 127), 1.0f, 0.0f },
        { "channel pressure: every voice", false, pressure (3, 127), 1.0f, 1.0f },
        { "a MIDI-learned channel pressure moves its knob only", true, pressure (0, 127), 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.hooks.pressureBound = c.pressureBound;
        rig.send ({ noteOn (0, 60), noteOn (0, 64), c.message });
        EXPECT_EQ (rig.voiceOn (0, 60)->pressureTarget, c.first);
        EXPECT_EQ (rig.voiceOn (0, 64)->pressureTarget, c.second);
    }
}

TEST (MidiDecoder, WhatReachesMidiLearnAndTheProgramHook)
{
    struct Case
    {
        const char* name;
        Messages messages;
        std::vector<std::pair<int, int>> offered;
        std::vector<int> programs;
    };
    const int pressureSource = MidiDecoder::kChannelPressure;
    const Case cases[] = {
        { "any controller but 1, 64, 120, 123", { cc (0, 7, 99), cc (3, 1, 5), cc (3, 64, 127), cc (0, 74, 10) }, { { 7, 99 }, { 74, 10 } }, {} },
        { "the controllers of an RPN as well", { cc (0, 101, 0), cc (0, 100, 6), cc (0, 6, 4) }, { { 101, 0 }, { 100, 6 }, { 6, 4 } }, {} },
        { "channel pressure without MPE", { pressure (5, 33) }, { { pressureSource, 33 } }, {} },
        { "in MPE a member channel's CC 74 and pressure are the note's", join ({ { noteOn (1, 60) }, { cc (1, 74, 3), pressure (1, 9) } }), {}, {} },
        { "in MPE the manager channel's CC 74 and pressure", { cc (0, 74, 3), pressure (0, 9) }, { { 74, 3 }, { pressureSource, 9 } }, {} },
        { "a program change", { { 0xc5, 12 } }, {}, { 12 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        if (std::string (c.name).find ("in MPE") == 0)
        {
            rig.send (mcm (0, 15));
            rig.hooks.offered.clear();
        }
        rig.send (c.messages);
        EXPECT_EQ (rig.hooks.offered, c.offered);
        EXPECT_EQ (rig.hooks.programs, c.programs);
    }
}

TEST (MidiDecoder, MalformedMessagesAreIgnored)
{
    const Messages bad = {
        {},                 // nothing
        { 0x90 },           // a note-on without its note
        { 0x90, 60 },       // ... or its velocity
        { 0x3c, 100 },      // running status: a data byte first
        { 0x90, 200, 100 }, // data bytes above 127
        { 0xe0, 0, 200 },
        { 0xb0, 6 },                // a controller without its value
        { 0xf0, 0x7e, 0x7f, 0xf7 }, // system exclusive
        { 0xd0 },
    };
    Rig rig;
    rig.send (bad);
    for (const auto& voice : rig.engine->voices)
        EXPECT_FALSE (voice.active);
    EXPECT_EQ (rig.engine->pitchBend, 0.0f);
    EXPECT_TRUE (rig.hooks.offered.empty());
}

TEST (MidiDecoder, SettingsFromOutsideAreHeldCoherent)
{
    Rig rig;
    ExpressionSettings settings;
    settings.zones.lower = { 12, 200.0f, -5.0f };
    settings.zones.upper = { 40, 48.0f, 2.0f };
    settings.routes.pressure = { dest::cutoff, 0.5f };
    rig.decoder.apply (settings);
    const MpeZoneLayout& got = rig.decoder.zones();
    EXPECT_EQ (got.lower.members, 12); // the lower zone kept whole
    EXPECT_EQ (got.upper.members, 2);
    EXPECT_EQ (got.lower.noteBendRange, 96.0f);
    EXPECT_EQ (got.lower.managerBendRange, 0.0f);
    EXPECT_TRUE (rig.engine->notesByChannel());
    EXPECT_EQ (rig.engine->expressionRoutes, settings.routes);
    const uint32_t changes = rig.decoder.zoneChanges();
    rig.decoder.apply (settings);
    EXPECT_EQ (rig.decoder.zoneChanges(), changes); // the same again changes nothing
    rig.decoder.apply (ExpressionSettings());
    EXPECT_FALSE (rig.engine->notesByChannel());
}

// Dense random traffic on all sixteen channels, configuration messages
// among it: the layout stays coherent, the engine finite, and note-offs for
// everything leave no note held.
TEST (MidiDecoder, AFloodOnEveryChannelLeavesNoStuckNote)
{
    std::mt19937 rng (2027u);
    const auto pick = [&rng] (int lo, int hi)
    { return std::uniform_int_distribution<int> (lo, hi) (rng); };
    Rig rig;
    rig.engine->expressionRoutes = { { dest::cutoff, 1.0f }, { dest::pan, -1.0f } };
    std::vector<float> left (64), right (64);
    for (int block = 0; block < 400; ++block)
    {
        for (int event = 0; event < 40; ++event)
        {
            const int channel = pick (0, 15);
            const int kind = pick (0, 99);
            if (kind < 2)
                rig.send (mcm (pick (0, 1) * 15, pick (0, 20)));
            else if (kind < 4)
                rig.send (bendRange (channel, pick (0, 127), pick (0, 127)));
            else if (kind < 8)
            {
                // A random controller or a cut-off RPN sequence.
                rig.send ({ cc (channel, pick (0, 1) == 0 ? pick (96, 101) : pick (0, 127), pick (0, 127)) });
            }
            else
            {
                const uint8_t status = (uint8_t) (0x80 + 16 * pick (0, 6) + channel);
                const Message m{ status, (uint8_t) pick (0, 127), (uint8_t) pick (0, 127) };
                rig.send ({ m });
            }
        }
        rig.engine->process (left.data(), right.data(), 64);
        for (int s = 0; s < 64; ++s)
            ASSERT_TRUE (std::isfinite (left[(size_t) s]) && std::isfinite (right[(size_t) s]));
        const MpeZoneLayout& zones = rig.decoder.zones();
        ASSERT_LE (zones.lower.members, 15);
        ASSERT_LE (zones.upper.members, 15);
        if (zones.lower.isOn() && zones.upper.isOn())
        {
            ASSERT_LE (zones.lower.members + zones.upper.members, 14);
        }
        for (const MpeZone* zone : { &zones.lower, &zones.upper })
        {
            ASSERT_TRUE (zone->noteBendRange >= 0.0f && zone->noteBendRange <= 96.0f);
            ASSERT_TRUE (zone->managerBendRange >= 0.0f && zone->managerBendRange <= 96.0f);
        }
    }
    rig.send ({ cc (0, 64, 0) });
    for (int channel = 0; channel < 16; ++channel)
        for (int note = 0; note < 128; ++note)
            rig.send ({ noteOff (channel, note) });
    for (const auto& voice : rig.engine->voices)
        EXPECT_FALSE (voice.gate || voice.sustained);
}

} // namespace
