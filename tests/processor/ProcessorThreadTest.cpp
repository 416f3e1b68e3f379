#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

using namespace kelvo_test;

// The message thread switches programs, restores state (also right after
// selecting a program, as a VST3 host reopening a session does), moves
// knobs, loads user presets, undoes and redoes, swaps A/B and reports
// values late while the audio thread renders: every value crosses through
// atomics, so the output stays finite and bounded and neither side stalls.
// Run as each wrapper the late reports differ for.
namespace
{
void changeWhileRendering (juce::AudioProcessor::WrapperType wrapper)
{
    constexpr int kBlock = 128;
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    VantoProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor.setRateAndBufferSizeDetails (48000.0, kBlock);
    processor.prepareToPlay (48000.0, kBlock);

    VantoProcessor other;
    other.setCurrentProgram (19);
    setValue (other, "cutoff", 250.0f);
    juce::MemoryBlock savedState;
    other.getStateInformation (savedState);

    kelvo::UserPreset userPreset;
    userPreset.name = "Mine";
    userPreset.category = "Bass";
    setValue (other, "reso", 0.8f);
    userPreset.sound = *other.soundXml();

    std::atomic<bool> done { false };
    std::atomic<bool> badSample { false };
    std::atomic<int> blocksRendered { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, kBlock);
        int note = 36;
        while (! done.load())
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 5);
            midi.addEvent (juce::MidiMessage::noteOff (1, note > 36 ? note - 1 : 84), 60);
            note = note < 84 ? note + 1 : 36;
            processor.processBlock (buffer, midi);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < kBlock; ++i)
                    if (! (std::abs (buffer.getSample (channel, i)) <= 1.0f))
                        badSample = true;
            ++blocksRendered;
        }
    });

    std::mt19937 random (99);
    const auto* table = kelvo::paramTable();
    for (int iteration = 0; iteration < 1500; ++iteration)
    {
        switch (iteration % 7)
        {
            case 0:
                processor.session.history.record ("Load", [&]
                                                  { processor.setCurrentProgram ((int) (random() % 24)); });
                break;
            case 1:
                if (random() % 2 == 0)
                    processor.setCurrentProgram ((int) (random() % 24));
                processor.setStateInformation (savedState.getData(), (int) savedState.getSize());
                break;
            case 2:
                processor.session.history.record ("Load", [&]
                                                  { processor.session.loadUserPreset (userPreset); });
                break;
            case 3:
                processor.session.history.record ("A/B", [&]
                                                  { processor.session.toggleCompare(); });
                break;
            case 4: (void) (random() % 2 == 0 ? processor.session.history.undo() : processor.session.history.redo()); break;
            case 5: processor.session.copyToOtherSlot(); break;
            default:
            {
                auto& p = parameter (processor, table[random() % kelvo::kNumParams].id);
                p.beginChangeGesture();
                p.setValueNotifyingHost ((float) (random() % 1001) / 1000.0f);
                p.endChangeGesture();
                break;
            }
        }
        if (iteration % 10 == 0)
            processor.lateReport.flush(); // the timer's turn
        if (iteration % 50 == 0)
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            EXPECT_GT (block.getSize(), 9u);
            EXPECT_GE (processor.getCurrentProgram(), 0);
            (void) processor.session.isModified();
            (void) processor.outputLevel.load();
        }
    }

    // Let the audio thread see the last change before stopping it.
    const int target = blocksRendered.load() + 4;
    while (blocksRendered.load() < target)
        std::this_thread::yield();
    done = true;
    audio.join();

    EXPECT_FALSE (badSample.load());
    EXPECT_TRUE (std::isfinite (processor.outputLevel.load()));
}
} // namespace

TEST (ProcessorThreads, programAndStateChangesWhileRendering)
{
    for (auto wrapper : { juce::AudioProcessor::wrapperType_Undefined, juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_LV2 })
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (wrapper));
        changeWhileRendering (wrapper);
    }
}
