/*
 * Plays MIDI into a prepared processor block by block and checks both the rendered samples and the
 * engine's own fields. Rig does the preparation, turns a list of events into a MIDI buffer and
 * runs processBlock; the tests then read its buffer or look up a voice by note. State carries over
 * between render calls on one Rig, so tests that need a clean start create a new one. Tests that
 * depend on sounding voices skip themselves when a trial note produces none.
 */
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace kelvo_test;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

struct Event
{
    juce::MidiMessage message;
    // Sample offset from the start of the block. Tests also pass values below 0 or at the block's
    // length on purpose.
    int position;
};

// A prepared processor with a fast attack, so a note shows up in the very
// sample it starts.
struct Rig
{
    VantoProcessor processor;
    juce::AudioBuffer<float> buffer { 2, kBlock };

    explicit Rig (int channels = 2)
    {
        // The layout has to be chosen before prepareToPlay. The first list holds the input buses,
        // here none, and the second the outputs.
        if (channels == 1)
            processor.setBusesLayout ({ {}, { juce::AudioChannelSet::mono() } });
        buffer.setSize (channels, kBlock);
        setValue (processor, "e1a", 0.001f);
        setValue (processor, "rmix", 0.0f);
        // prepareToPlay is called directly here, and this call is what stores the rate and block
        // size in the base class, where getSampleRate and getBlockSize find them.
        processor.setRateAndBufferSizeDetails (kRate, kBlock);
        processor.prepareToPlay (kRate, kBlock);
    }

    void render (std::initializer_list<Event> events, int numSamples = kBlock)
    {
        juce::MidiBuffer midi;
        for (const auto& e : events)
            midi.addEvent (e.message, e.position);
        // Nothing is cleared: the buffer keeps its memory and may still hold the previous block,
        // so processBlock has to overwrite old samples rather than add to them.
        buffer.setSize (buffer.getNumChannels(), numSamples, false, false, true);
        processor.processBlock (buffer, midi);
    }

    const kelvo::Engine& engine() const { return processor.getEngine(); }

    // Finds the first active voice playing the note, or null. A released voice is still found
    // while it is active, so look at its gate to tell a held note from a fading one. The pointer
    // leads into this Rig's engine and must not outlive it.
    const kelvo::Engine::Voice* voiceFor (int note) const
    {
        for (const auto& v : engine().voices)
            if (v.active && v.note == note)
                return &v;
        return nullptr;
    }
};

juce::MidiMessage noteOn (int note, int velocity, int channel = 1) { return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity); }
juce::MidiMessage controller (int number, int value, int channel = 1) { return juce::MidiMessage::controllerEvent (channel, number, value); }

// True when a note-on starts a voice: the engine may still be a stub.
bool engineHasVoices()
{
    Rig rig;
    rig.render ({ { noteOn (60, 100), 0 } });
    // Both conditions count: a voice may be marked active without producing sound, and the sample
    // tests would then fail for the wrong reason.
    return rig.voiceFor (60) != nullptr && rig.buffer.getMagnitude (0, 0, kBlock) > 0.0f;
}

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body;
// inside a helper it would leave just the helper and the test would run on.
#define REQUIRE_VOICES()                                    \
    if (! engineHasVoices())                                \
    GTEST_SKIP() << "the engine renders no voices yet"

// Compares with exactly 0, so even the faintest first sample of an attack counts. Gives -1 for a
// silent channel.
int firstNonZero (const juce::AudioBuffer<float>& buffer, int channel)
{
    const float* samples = buffer.getReadPointer (channel);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (samples[i] != 0.0f)
            return i;
    return -1;
}

// Covers three host situations: no position at all, a position without a tempo, and a position
// with one.
class FakePlayHead : public juce::AudioPlayHead
{
public:
    std::optional<double> bpm;
    bool hasPosition = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        return info;
    }
};
} // namespace

TEST (Processor, acceptsMonoOrStereoOutputOnly)
{
    using Set = juce::AudioChannelSet;
    struct Case { const char* name; juce::AudioProcessor::BusesLayout layout; bool accepted; };
    const Case cases[] = {
        { "stereo", { {}, { Set::stereo() } }, true },
        { "mono", { {}, { Set::mono() } }, true },
        { "stereo with an input bus", { { Set::stereo() }, { Set::stereo() } }, true },
        { "quadraphonic", { {}, { Set::quadraphonic() } }, false },
        { "5.1", { {}, { Set::create5point1() } }, false },
        { "disabled output", { {}, { Set::disabled() } }, false },
        { "no output bus", { { Set::stereo() }, {} }, false },
        { "nothing", { {}, {} }, false },
    };
    VantoProcessor processor;
    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (c.layout), c.accepted) << c.name;

    // Asking about a layout does not apply it, so after all the questions the processor still has
    // the buses it was built with.
    EXPECT_EQ (processor.getTotalNumInputChannels(), 0);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
}

TEST (Processor, midiReachesTheEngineFields)
{
    struct Case { const char* name; juce::MidiMessage message; float pitchBend, modWheel; bool pedal; };
    // The wheel sends 14 bits, low seven first: 0x00, 0x40 is 64 * 128 = 8192, the centre, and
    // (value - 8192) / 8192 gives the bend. The top, 16383, therefore ends just short of 1, while
    // the bottom reaches -1 exactly. Channels vary between cases because the messages must work on
    // whichever one they arrive.
    const Case cases[] = {
        { "wheel centre", juce::MidiMessage (0xE0, 0x00, 0x40), 0.0f, 0.0f, false },
        { "wheel top", juce::MidiMessage (0xE0, 0x7F, 0x7F), 8191.0f / 8192.0f, 0.0f, false },
        { "wheel bottom", juce::MidiMessage (0xE3, 0x00, 0x00), -1.0f, 0.0f, false },
        { "wheel one step up", juce::MidiMessage (0xE0, 0x01, 0x40), 1.0f / 8192.0f, 0.0f, false },
        { "mod wheel full", controller (1, 127, 16), 0.0f, 1.0f, false },
        { "mod wheel half", controller (1, 64), 0.0f, 64.0f / 127.0f, false },
        { "sustain 64 presses", controller (64, 64, 5), 0.0f, 0.0f, true },
        { "sustain 127 presses", controller (64, 127), 0.0f, 0.0f, true },
        { "sustain 63 releases", controller (64, 63), 0.0f, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        Rig rig;
        // The pedal starts released, so without pressing it first this case would pass even if the
        // message were ignored.
        if (c.name == std::string ("sustain 63 releases"))
            rig.render ({ { controller (64, 127), 0 } });
        rig.render ({ { c.message, 10 } });
        EXPECT_FLOAT_EQ (rig.engine().pitchBend, c.pitchBend) << c.name;
        EXPECT_FLOAT_EQ (rig.engine().modWheel, c.modWheel) << c.name;
        EXPECT_EQ (rig.engine().sustainPedal, c.pedal) << c.name;
    }
}

TEST (Processor, velocityIsScaledToUnitRange)
{
    REQUIRE_VOICES();
    struct Case { int velocity; float expected; };
    const Case cases[] = { { 127, 1.0f }, { 64, 64.0f / 127.0f }, { 1, 1.0f / 127.0f } };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.render ({ { noteOn (60, c.velocity, 9), 0 } });
        const auto* voice = rig.voiceFor (60);
        ASSERT_NE (voice, nullptr) << c.velocity;
        EXPECT_NEAR (voice->velocity, c.expected, 1e-7f) << c.velocity;
    }

    // Velocity 0 is a note off.
    Rig rig;
    rig.render ({ { noteOn (60, 100), 0 }, { noteOn (60, 0), 200 } });
    const auto* voice = rig.voiceFor (60);
    ASSERT_NE (voice, nullptr);
    // The note off comes at sample 200, leaving 312 samples in the block. The voice must still be
    // active then, with its gate closed, rather than cut off at once.
    EXPECT_FALSE (voice->gate);
}

TEST (Processor, tempoIsTakenStrictlyBetween20And400)
{
    struct Case { const char* name; std::optional<double> bpm; bool hasPosition; float expected; };
    // The limits themselves are refused. NaN makes any comparison false, so a check that rejects
    // what is "at most 20 or at least 400" would let it in; the tempo has to be accepted by being
    // inside the range.
    const Case cases[] = {
        { "ordinary", 90.0, true, 90.0f },
        { "just above 20", 20.01, true, 20.01f },
        { "just below 400", 399.5, true, 399.5f },
        { "exactly 20", 20.0, true, 137.0f },
        { "exactly 400", 400.0, true, 137.0f },
        { "zero", 0.0, true, 137.0f },
        { "negative", -120.0, true, 137.0f },
        { "not a number", std::nan (""), true, 137.0f },
        { "no tempo", std::nullopt, true, 137.0f },
        { "no position", 90.0, false, 137.0f },
    };
    for (const auto& c : cases)
    {
        Rig rig;
        FakePlayHead head;
        rig.processor.setPlayHead (&head);
        // A first block at 137 replaces the initial 120, so a refused tempo must show the last
        // good value and not a return to the default.
        head.bpm = 137.0;
        rig.render ({});

        head.bpm = c.bpm;
        head.hasPosition = c.hasPosition;
        rig.render ({});
        EXPECT_FLOAT_EQ (rig.engine().bpm, c.expected) << c.name;
        // The play head is declared after the Rig and is destroyed before it, so the processor
        // must let go of the pointer first.
        rig.processor.setPlayHead (nullptr);
    }

    Rig rig;
    rig.render ({});
    EXPECT_EQ (rig.engine().bpm, 120.0f) << "no play head";
}

TEST (Processor, parameterChangesTakeEffectAtTheNextBlock)
{
    Rig rig;
    rig.render ({});
    EXPECT_NEAR (rig.engine().params[kelvo::param::cutoff], 1200.0f, 1e-2f);

    setValue (rig.processor, "cutoff", 300.0f);
    setValue (rig.processor, "c2src", 7.0f);
    EXPECT_NEAR (rig.engine().params[kelvo::param::cutoff], 1200.0f, 1e-2f) << "not before the next block";

    rig.render ({ { noteOn (60, 100), 100 } });
    EXPECT_NEAR (rig.engine().params[kelvo::param::cutoff], 300.0f, 1e-2f);
    EXPECT_EQ (rig.engine().params[kelvo::param::c2src], 7.0f);

    // Compared exactly, because the engine must receive each stored value unchanged. Going through
    // the whole table also catches two parameters swapped on the way.
    for (int i = 0; i < kelvo::kNumParams; ++i)
        EXPECT_EQ (rig.engine().params[i], rig.processor.apvts.getRawParameterValue (kelvo::paramTable()[i].id)->load())
            << kelvo::paramTable()[i].id;
}

TEST (Processor, notesStartAtTheirSample)
{
    REQUIRE_VOICES();

    Rig rig;
    rig.render ({ { noteOn (60, 127), 100 } });
    EXPECT_EQ (firstNonZero (rig.buffer, 0), 100);
    EXPECT_EQ (firstNonZero (rig.buffer, 1), 100);

    // Positions outside the block: before 0 counts as 0; at or past the end
    // waits for the whole block, so the note starts with the next one.
    Rig early;
    early.render ({ { noteOn (60, 127), -5 } });
    Rig atZero;
    atZero.render ({ { noteOn (60, 127), 0 } });
    EXPECT_EQ (firstNonZero (early.buffer, 0), 0);
    // The first sample alone would not show a difference in envelope timing, so the whole block
    // must match a note placed at 0.
    for (int i = 0; i < kBlock; ++i)
        ASSERT_EQ (early.buffer.getSample (0, i), atZero.buffer.getSample (0, i)) << i;

    Rig late;
    // Valid positions run from 0 to 511, which makes 512 the first one past the end.
    late.render ({ { noteOn (60, 127), kBlock } });
    EXPECT_EQ (firstNonZero (late.buffer, 0), -1);
    ASSERT_NE (late.voiceFor (60), nullptr) << "handled after the block";
    late.render ({});
    EXPECT_EQ (firstNonZero (late.buffer, 0), 0);
}

TEST (Processor, eventsAtOnePositionAreHandledTogether)
{
    REQUIRE_VOICES();

    // Two notes at one position start in the same sample, so their
    // envelopes have run exactly as long.
    Rig rig;
    rig.render ({ { noteOn (60, 100), 100 }, { noteOn (67, 100), 100 } });
    const auto* first = rig.voiceFor (60);
    const auto* second = rig.voiceFor (67);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (first->env1.level, second->env1.level);
    EXPECT_EQ (first->env1.stage, second->env1.stage);

    // One sample apart they differ.
    Rig apart;
    apart.render ({ { noteOn (60, 100), 100 }, { noteOn (67, 100), 101 } });
    ASSERT_NE (apart.voiceFor (67), nullptr);
    EXPECT_NE (apart.voiceFor (60)->env1.level, apart.voiceFor (67)->env1.level);
}

TEST (Processor, monoOutputIsTheHalfSumOfBothSides)
{
    REQUIRE_VOICES();

    // The comparison needs both engines to draw the same random values, so the two get identical
    // settings and events in the same order. Giving one of them an extra note would make their
    // pans drift apart.
    Rig stereo (2);
    Rig mono (1);
    ASSERT_EQ (mono.processor.getTotalNumOutputChannels(), 1);

    // A centred voice (identical sides) comes out at full level; pan
    // spread by RANDOM makes the sides differ, each counting half.
    for (auto* rig : { &stereo, &mono })
    {
        setValue (rig->processor, "c2src", 12.0f);
        setValue (rig->processor, "c2dst", 11.0f);
        setValue (rig->processor, "c2amt", 1.0f);
    }

    for (int block = 0; block < 4; ++block)
    {
        // Notes 48, 49 and 50 start at samples 0, 37 and 74 of their blocks. The fourth block has
        // no events and compares the voices as they ring on. The list does not own its events, so
        // it is kept in a named variable that lives through both render calls.
        const std::initializer_list<Event> events = { { noteOn (48 + block, 110), 37 * block } };
        stereo.render (block < 3 ? events : std::initializer_list<Event> {});
        mono.render (block < 3 ? events : std::initializer_list<Event> {});

        for (int i = 0; i < kBlock; ++i)
        {
            const float left = stereo.buffer.getSample (0, i);
            const float right = stereo.buffer.getSample (1, i);
            ASSERT_NEAR (mono.buffer.getSample (0, i), 0.5f * left + 0.5f * right, 1e-6f) << "block " << block << " sample " << i;
        }
    }
    // Two silent outputs would satisfy the comparison as well, so the stereo side has to have
    // sounded.
    EXPECT_GT (stereo.buffer.getMagnitude (0, 0, kBlock), 0.0f);
}

TEST (Processor, extraChannelsAreSilentAndLongBlocksRender)
{
    Rig rig;
    // Twice the prepared block length and one channel more than the bus has.
    juce::AudioBuffer<float> buffer (3, 2 * kBlock);
    // The fill of 0.25 marks samples that processBlock never wrote; a buffer of zeros could not
    // tell those from rendered silence.
    for (int channel = 0; channel < 3; ++channel)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.25f, buffer.getNumSamples());

    juce::MidiBuffer midi;
    // Sample 700 lies beyond the prepared 512, so the stretch checked below crosses that boundary
    // before the note begins.
    midi.addEvent (noteOn (60, 100), 700);
    rig.processor.processBlock (buffer, midi);

    EXPECT_EQ (buffer.getMagnitude (2, 0, buffer.getNumSamples()), 0.0f);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 700; ++i)
            ASSERT_NE (buffer.getSample (channel, i), 0.25f) << "channel " << channel << " sample " << i;
}

TEST (Processor, keyboardNotesAreMergedAndOutsideNotesShown)
{
    Rig rig;
    rig.render ({ { noteOn (64, 100, 3), 10 } });
    EXPECT_TRUE (rig.processor.keyboardState.isNoteOn (3, 64));

    // A key pressed on screen is not sounded here; it waits in keyboardState and joins the MIDI of
    // the next block.
    rig.processor.keyboardState.noteOn (1, 72, 0.8f);
    rig.render ({});
    // Tested with a plain condition instead of the skipping macro, because the remaining checks
    // hold without voices too.
    if (engineHasVoices())
    {
        EXPECT_NE (rig.voiceFor (72), nullptr);
    }

    rig.processor.prepareToPlay (kRate, kBlock);
    EXPECT_FALSE (rig.processor.keyboardState.isNoteOn (1, 72)) << "prepare releases on-screen notes";
}
