/*
 * Sends MIDI blocks through a processor to pin how controllers reach parameters, the host and the
 * program selection. processBlock() binds a learning parameter, applies bound controllers at their
 * sample position and updates the raw values. Telling the host and changing program wait for
 * controllerRelay.flush(), which the tests call by hand in place of the message thread. The order
 * of runBlock(), setValue() and flush() therefore decides which writer wins. Bindings are also
 * sent through a saved state and back.
 */
#include "ProcessorTestSupport.h"

#include "presets/Presets.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kelvo_test;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

int paramIndex (const char* id) { return kelvo::findParam (id); }

void prepare (VantoProcessor& processor)
{
    // prepareToPlay() does not store the rate and block size in the JUCE base class, so they are
    // set first, as a plugin wrapper does.
    processor.setRateAndBufferSizeDetails (kRate, kBlock);
    processor.prepareToPlay (kRate, kBlock);
}

// Runs one block with the given events and returns the left channel.
std::vector<float> runBlock (VantoProcessor& processor, const std::vector<std::pair<juce::MidiMessage, int>>& events)
{
    juce::MidiBuffer midi;
    for (const auto& [message, position] : events)
        midi.addEvent (message, position);
    juce::AudioBuffer<float> buffer (2, kBlock);
    processor.processBlock (buffer, midi);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock };
}

juce::MidiMessage cc (int controller, int value) { return juce::MidiMessage::controllerEvent (1, controller, value); }

struct HostListener : juce::AudioProcessorListener
{
    std::vector<std::pair<int, float>> changes;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { changes.push_back ({ index, value }); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};
} // namespace

TEST (MidiLearn, LearnBindsTheNextLearnableControllerForgetAndRebind)
{
    VantoProcessor processor;
    prepare (processor);
    const int cutoff = paramIndex ("cutoff"), reso = paramIndex ("reso");

    // The wheel, the pedal and the channel-mode messages never bind.
    processor.midiLearn.learn (cutoff);
    runBlock (processor, { { cc (1, 10), 0 }, { cc (64, 127), 1 }, { cc (121, 0), 2 }, { cc (123, 0), 3 } });
    EXPECT_EQ (processor.midiLearn.learningParam(), cutoff);
    EXPECT_EQ (processor.midiLearn.sourceOf (cutoff), MidiLearn::kNone);

    // Both controllers arrive in one block. CC 20 at sample 5 takes the binding and ends the
    // learning, so CC 21 one sample later binds nothing.
    runBlock (processor, { { cc (20, 64), 5 }, { cc (21, 64), 6 } });
    EXPECT_EQ (processor.midiLearn.sourceOf (cutoff), 20);
    EXPECT_EQ (processor.midiLearn.learningParam(), MidiLearn::kNone);

    // Learning CC 20 for another parameter moves the binding there.
    processor.midiLearn.learn (reso);
    runBlock (processor, { { cc (20, 0), 0 } });
    EXPECT_EQ (processor.midiLearn.sourceOf (reso), 20);
    EXPECT_EQ (processor.midiLearn.sourceOf (cutoff), MidiLearn::kNone);

    // A parameter answers to one controller: learning again replaces it.
    processor.midiLearn.learn (reso);
    // Sent on channel 3, where the controllers use channel 1. The message that makes the binding
    // also moves the parameter, which is why reso reads 90 / 127, about 0.709, below.
    runBlock (processor, { { juce::MidiMessage::channelPressureChange (3, 90), 0 } });
    EXPECT_EQ (processor.midiLearn.sourceOf (reso), MidiLearn::kChannelPressure);
    runBlock (processor, { { cc (20, 127), 0 } });
    processor.controllerRelay.flush();
    EXPECT_NEAR (valueOf (processor, "reso"), 90.0f / 127.0f, 1e-6f) << "the unbound CC 20 moves nothing";

    processor.midiLearn.forget (reso);
    EXPECT_EQ (processor.midiLearn.sourceOf (reso), MidiLearn::kNone);
    // A binding that outlived forget() would bring reso down to 10 / 127, about 0.079.
    runBlock (processor, { { juce::MidiMessage::channelPressureChange (3, 10), 0 } });
    processor.controllerRelay.flush();
    EXPECT_NEAR (valueOf (processor, "reso"), 90.0f / 127.0f, 1e-6f);
}

TEST (MidiLearn, ABoundControllerTakesEffectFromItsSamplePosition)
{
    // Each call builds a new processor, so the three runs differ only in the controller. The first
    // block starts the note and the second, which is returned, carries CC 74; a negative position
    // sends none.
    const auto play = [] (int ccPosition)
    {
        VantoProcessor processor;
        processor.setCurrentProgram (0);
        setValue (processor, "rmix", 0.0f);
        processor.midiLearn.bind (74, paramIndex ("cutoff"));
        prepare (processor);
        runBlock (processor, { { juce::MidiMessage::noteOn (1, 48, (juce::uint8) 110), 0 } });
        std::vector<std::pair<juce::MidiMessage, int>> events;
        if (ccPosition >= 0)
            events.push_back ({ cc (74, 127), ccPosition });
        return runBlock (processor, events);
    };

    const auto early = play (100), late = play (300), none = play (-1);
    // Exact comparison; identical blocks give the full length, 512, which the upper bounds below
    // reject.
    const auto firstDifference = [] (const std::vector<float>& a, const std::vector<float>& b)
    {
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i])
                return (int) i;
        return (int) a.size();
    };
    // A controller applied at the start of the block would show before sample 100 and fail here;
    // one held back to the next block would fail the upper bound. Ten samples are allowed for the
    // change to reach the output.
    EXPECT_GE (firstDifference (early, none), 100);
    EXPECT_LT (firstDifference (early, none), 110);
    EXPECT_GE (firstDifference (late, none), 300);
    EXPECT_LT (firstDifference (late, none), 310);
}

TEST (MidiLearn, TheHostSeesTheMoveAndTheLastWriterWins)
{
    VantoProcessor processor;
    HostListener host;
    processor.addListener (&host);
    const int cutoff = paramIndex ("cutoff");
    processor.midiLearn.bind (20, cutoff);
    prepare (processor);

    // CC 127 is the top of the range, 1.0 normalised or 20000 Hz. The raw value moves within the
    // block, while the report to the host waits for flush().
    runBlock (processor, { { cc (20, 127), 10 } });
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("cutoff")->load(), 20000.0f) << "the next block starts from it";
    EXPECT_TRUE (host.changes.empty()) << "nothing reaches the host from the audio thread";
    processor.controllerRelay.flush();
    ASSERT_EQ (host.changes.size(), 1u);
    EXPECT_EQ (host.changes[0].first, cutoff);
    EXPECT_FLOAT_EQ (host.changes[0].second, 1.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, "cutoff"), 20000.0f);

    // Host automation after the controller, before the relay runs: the
    // host's value stays and the relay reports nothing.
    runBlock (processor, { { cc (20, 0), 10 } });
    setValue (processor, "cutoff", 500.0f);
    // Cleared after setValue() so that the list holds only what flush() reports.
    host.changes.clear();
    processor.controllerRelay.flush();
    EXPECT_TRUE (host.changes.empty());
    EXPECT_NEAR (valueOf (processor, "cutoff"), 500.0f, 0.01f);
    // An empty block lets the engine pick up the value; a leftover controller value would show
    // here as 20 Hz.
    runBlock (processor, {});
    EXPECT_NEAR (processor.getEngine().params[cutoff], 500.0f, 0.01f);

    // A controller after the host: the controller's value wins.
    runBlock (processor, { { cc (20, 0), 10 } });
    processor.controllerRelay.flush();
    EXPECT_FLOAT_EQ (valueOf (processor, "cutoff"), 20.0f);
    // The listener is declared after the processor and so destroyed first; it must be off the
    // processor's list before then.
    processor.removeListener (&host);
}

TEST (MidiLearn, BindingsTravelInTheStateBlock)
{
    VantoProcessor processor;
    processor.midiLearn.bind (20, paramIndex ("cutoff"));
    processor.midiLearn.bind (MidiLearn::kChannelPressure, paramIndex ("l1rate"));
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    VantoProcessor restored;
    // Held only by the receiving processor, to show that a restore replaces the bindings and does
    // not merge them.
    restored.midiLearn.bind (30, paramIndex ("reso"));
    restored.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (restored.midiLearn.sourceOf (paramIndex ("cutoff")), 20);
    EXPECT_EQ (restored.midiLearn.sourceOf (paramIndex ("l1rate")), MidiLearn::kChannelPressure);
    EXPECT_EQ (restored.midiLearn.sourceOf (paramIndex ("reso")), MidiLearn::kNone);
    EXPECT_EQ (stateText (restored), stateText (processor));

    // A block without bindings leaves them alone; bindings to unknown
    // parameters or unlearnable controllers are skipped.
    VantoProcessor plain;
    juce::MemoryBlock plainBlock;
    plain.getStateInformation (plainBlock);
    restored.setStateInformation (plainBlock.getData(), (int) plainBlock.getSize());
    EXPECT_EQ (restored.midiLearn.sourceOf (paramIndex ("cutoff")), 20);

    auto text = stateText (plain);
    // Puts a binding list in front of the closing tag, whose 8 characters are replaced and written
    // again at the end.
    text.replace (text.rfind ("</Kelvo>"), 8,
                  "<MIDI_LEARN><BINDING source=\"64\" param=\"cutoff\"/><BINDING source=\"7\" param=\"nosuch\"/>"
                  "<BINDING source=\"x\" param=\"reso\"/><BINDING source=\"7\" param=\"glide\"/></MIDI_LEARN></Kelvo>");
    const auto crafted = blockWithText (text);
    restored.setStateInformation (crafted.getData(), (int) crafted.getSize());
    // The list replaces the earlier bindings even where its entries are refused: cutoff loses CC
    // 20 although its own entry, the pedal 64, is skipped.
    EXPECT_EQ (restored.midiLearn.sourceOf (paramIndex ("cutoff")), MidiLearn::kNone);
    EXPECT_EQ (restored.midiLearn.sourceOf (paramIndex ("reso")), MidiLearn::kNone);
    EXPECT_EQ (restored.midiLearn.sourceOf (paramIndex ("glide")), 7);
}

TEST (ProgramChange, SelectsAFactoryProgramOffTheAudioThread)
{
    VantoProcessor processor;
    prepare (processor);
    runBlock (processor, { { juce::MidiMessage::programChange (1, 5), 40 } });
    EXPECT_EQ (processor.getCurrentProgram(), 0) << "carried out by the message thread";
    processor.controllerRelay.flush();
    EXPECT_EQ (processor.getCurrentProgram(), 5);
    // The tolerance is 0.001 for values up to 1 and a thousandth of the value above that.
    for (const auto& [id, value] : kelvo::presets()[5].values)
        EXPECT_NEAR (valueOf (processor, id), value, 1e-3f * std::max (1.0f, std::abs (value))) << id;

    // Programs run from 0 to 23, so 24 is the first number without a preset.
    for (int ignored : { 24, 99, 127 })
    {
        runBlock (processor, { { juce::MidiMessage::programChange (1, ignored), 0 } });
        processor.controllerRelay.flush();
        EXPECT_EQ (processor.getCurrentProgram(), 5) << ignored;
    }
    runBlock (processor, { { juce::MidiMessage::programChange (16, 23), 0 } });
    processor.controllerRelay.flush();
    EXPECT_EQ (processor.getCurrentProgram(), 23);
}
