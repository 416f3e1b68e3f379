// MIDI into the processor and what each voice must do with it: MPE zones
// from configuration messages, per-note bend, pressure and slide, the same
// note on two channels, and pressure without MPE. Pitch is measured on the
// output (sine voices, one Goertzel bin per expected pitch).

#include "../engine/EngineTestHelpers.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kelvo_test;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kBlocks = 60; // 0.32 s

using Midi = std::vector<juce::MidiMessage>;

juce::MidiMessage cc (int channel, int number, int value) { return juce::MidiMessage::controllerEvent (channel, number, value); }
juce::MidiMessage on (int channel, int note) { return juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100); }
juce::MidiMessage off (int channel, int note) { return juce::MidiMessage::noteOff (channel, note); }
juce::MidiMessage bend (int channel, int value14) { return juce::MidiMessage::pitchWheel (channel, value14); }

// An RPN: 101, 100, then the value's MSB (channels 1..16).
Midi rpn (int channel, int number, int value)
{
    return { cc (channel, 101, number >> 7), cc (channel, 100, number & 127), cc (channel, 6, value) };
}
Midi mcm (int channel, int members) { return rpn (channel, 6, members); }

Midi join (std::initializer_list<Midi> parts)
{
    Midi all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

constexpr int kHalfUp = 8192 + 4096;

double hzOf (double pitch) { return 440.0 * std::pow (2.0, (pitch - 69.0) / 12.0); }

// A sine per voice, held open, the Bend knob at 2 semitones.
struct SineRig
{
    VantoProcessor processor;

    explicit SineRig (const kelvo::ExpressionSettings& settings = {})
    {
        for (const auto& [id, value] : { std::pair{ "v1wave", 3.0f }, { "m1", 1.0f }, { "m2", 0.0f }, { "cutoff", 20000.0f }, { "fkey", 0.0f }, { "reso", 0.0f }, { "fdrive", 0.0f }, { "vcamode", 1.0f }, { "rmix", 0.0f }, { "dmix", 0.0f }, { "bend", 2.0f } })
            setValue (processor, id, value);
        processor.expression.set (settings);
        processor.setRateAndBufferSizeDetails (kRate, kBlock);
        processor.prepareToPlay (kRate, kBlock);
    }

    // The messages at the start, then blocks of silence in: the left output.
    std::vector<float> play (const Midi& messages)
    {
        std::vector<float> left;
        juce::AudioBuffer<float> buffer (2, kBlock);
        for (int block = 0; block < kBlocks; ++block)
        {
            juce::MidiBuffer midi;
            if (block == 0)
                for (const auto& m : messages)
                    midi.addEvent (m, 0);
            processor.processBlock (buffer, midi);
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock);
        }
        return left;
    }
};

double levelAt (const std::vector<float>& out, double pitch)
{
    return kelvo::enginetest::toneLevel (out, (size_t) (0.05 * kRate), out.size(), hzOf (pitch), kRate);
}

TEST (ProcessorExpression, EachVoiceAnswersToItsOwnChannel)
{
    kelvo::ExpressionSettings closeVcaOnPressure, closeVcaOnSlide;
    closeVcaOnPressure.routes.pressure = { kelvo::dest::vca, -1.0f };
    closeVcaOnSlide.routes.slide = { kelvo::dest::vca, -1.0f };
    struct Case
    {
        const char* name;
        kelvo::ExpressionSettings settings;
        Midi midi;
        std::vector<double> sounding, silent; // pitches
    };
    // Notes 57 and 69 (220 and 440 Hz); a member channel's half wheel is 24
    // semitones, the manager's 1, the Bend knob's 1 without MPE.
    const Case cases[] = {
        { "without MPE the wheel bends every note", {}, { on (2, 57), on (3, 69), bend (2, kHalfUp) }, { 58, 70 }, { 57, 69 } },
        { "a configuration message: a member channel bends its note alone", {}, join ({ mcm (1, 15), { on (2, 57), on (3, 69), bend (2, kHalfUp) } }), { 81, 69 }, { 57 } },
        { "the manager channel bends every note", {}, join ({ mcm (1, 15), { on (2, 57), on (3, 69), bend (1, kHalfUp) } }), { 58, 70 }, { 57, 69 } },
        { "an upper zone's manager is channel 16", {}, join ({ mcm (16, 4), { on (15, 57), on (14, 69), bend (16, kHalfUp) } }), { 58, 70 }, { 57, 69 } },
        { "zero members turn MPE off again", {}, join ({ mcm (1, 15), mcm (1, 0), { on (2, 57), on (3, 69), bend (2, kHalfUp) } }), { 58, 70 }, { 57, 69 } },
        { "a bend-range message", {}, join ({ mcm (1, 15), rpn (2, 0, 12), { on (2, 57), on (3, 69), bend (2, kHalfUp) } }), { 63, 69 }, { 57 } },
        { "the same note on two channels is two voices", {}, join ({ mcm (1, 15), { on (2, 57), on (3, 57), bend (3, kHalfUp) } }), { 57, 81 }, {} },
        { "a note-off on another channel", {}, join ({ mcm (1, 15), { on (2, 57), on (3, 69), off (3, 57) } }), { 57, 69 }, {} },
        { "CC 74 reaches one voice's route", closeVcaOnSlide, join ({ mcm (1, 15), { on (2, 57), on (3, 69), cc (2, 74, 127) } }), { 69 }, { 57 } },
        { "pressure reaches one voice's route", closeVcaOnPressure, join ({ mcm (1, 15), { on (2, 57), on (3, 69), juce::MidiMessage::channelPressureChange (2, 127) } }), { 69 }, { 57 } },
        { "without MPE key pressure reaches its key", closeVcaOnPressure, { on (1, 57), on (1, 69), juce::MidiMessage::aftertouchChange (1, 57, 127) }, { 69 }, { 57 } },
        { "without MPE channel pressure reaches every voice", closeVcaOnPressure, { on (1, 57), on (1, 69), juce::MidiMessage::channelPressureChange (1, 127) }, {}, { 57, 69 } },
        { "MPE switched on by the settings", []
          {
              kelvo::ExpressionSettings s;
              s.zones = kelvo::ExpressionSettings::defaultZones();
              return s;
          }(),
          { on (2, 57), on (3, 69), bend (2, kHalfUp) },
          { 81, 69 },
          { 57 } },
    };

    const double full = levelAt (SineRig().play ({ on (1, 57), on (1, 69) }), 57);
    ASSERT_GT (full, 0.01);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SineRig rig (c.settings);
        const auto out = rig.play (c.midi);
        for (const double pitch : c.sounding)
            EXPECT_GT (levelAt (out, pitch), 0.5 * full) << "pitch " << pitch;
        for (const double pitch : c.silent)
            EXPECT_LT (levelAt (out, pitch), 0.01 * full) << "pitch " << pitch;
    }
}

// MPE switched on and off again before playing renders exactly what a
// processor that never had it renders: the state of every existing session.
TEST (ProcessorExpression, MpeOnAndOffAgainRendersAsNeverOn)
{
    const Midi performance = { on (1, 48), on (1, 55), bend (1, 9000), cc (1, 1, 90), juce::MidiMessage::channelPressureChange (1, 60) };
    SineRig never;
    SineRig onAndOff;
    onAndOff.play (join ({ mcm (1, 15), mcm (16, 3), mcm (1, 0), mcm (16, 0) }));
    never.play ({});
    EXPECT_EQ (onAndOff.play (performance), never.play (performance));
}

TEST (ProcessorExpression, ZonesChangedByMidiAreReportedBack)
{
    SineRig rig;
    kelvo::ExpressionSettings settings;
    settings.routes.slide = { kelvo::dest::cutoff, 0.5f };
    rig.processor.expression.set (settings);
    const uint32_t before = rig.processor.expression.revision();
    rig.play (join ({ mcm (1, 10), rpn (2, 0, 24) }));
    EXPECT_NE (rig.processor.expression.revision(), before);
    const auto got = rig.processor.expression.get();
    EXPECT_EQ (got.zones.lower.members, 10);
    EXPECT_EQ (got.zones.lower.noteBendRange, 24.0f);
    EXPECT_EQ (got.routes, settings.routes);
}

TEST (ProcessorExpression, AReportOlderThanASetDoesNotUndoIt)
{
    SineRig rig;
    rig.play (mcm (1, 10)); // reported, not yet read
    rig.processor.expression.set ({});
    EXPECT_FALSE (rig.processor.expression.get().zones.isOn());
    rig.play ({});
    EXPECT_FALSE (rig.processor.expression.get().zones.isOn());
}

} // namespace
