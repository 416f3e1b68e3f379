#pragma once

#include "../engine/Engine.h"
#include "../library/PresetFile.h"
#include "ControllerRelay.h"
#include "LateValueReport.h"
#include "MidiLearn.h"
#include "PresetSession.h"
#include "ProcessorExpression.h"
#include "ProcessorTuning.h"
#include "StateNotice.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

// The plug-in: translates between the host and kelvo::Engine. It owns the
// parameters, the on-screen keyboard's note state and the engine; its audio
// callback snapshots the parameters once per block and renders the engine
// in slices cut at MIDI event positions.
class VantoProcessor : public juce::AudioProcessor
{
public:
    VantoProcessor();
    ~VantoProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    // A block that cannot be read leaves the sound as it was; what went
    // wrong is posted to stateNotice for the editor to show.
    void setStateInformation (const void* data, int sizeInBytes) override;
    // The same, for callers that report problems themselves. A block that
    // cannot be read changes nothing and says why; a readable sound whose
    // tuning cannot be read is restored, plays equal temperament, and the
    // tuning's problem is returned.
    struct StateRestore
    {
        bool soundRestored = false;
        juce::String problem; // plain words; empty when everything was restored
    };
    StateRestore restoreState (const void* data, size_t sizeInBytes);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState apvts;
    juce::MidiKeyboardState keyboardState;
    std::atomic<float> outputLevel{ 0.0f };
    std::atomic<int> currentProgram{ 0 };
    ProcessorTuning tuning;
    // The editor's width as the user left it (its height follows the fixed
    // aspect ratio); 0 until the editor is resized or a state names one.
    std::atomic<int> editorWidth{ 0 };
    MidiLearn midiLearn;
    // MPE zones and the PRESSURE and SLIDE routes.
    ProcessorExpression expression;
    // Problems met while restoring a host's state, waiting for the editor.
    StateNotice stateNotice;
    ControllerRelay controllerRelay{ *this, apvts, midiLearn };
    // Values a host missed, told again once the audio thread has run.
    LateValueReport lateReport{ *this, apvts };

    // Whole sounds, for the preset session; not for the audio thread.
    // restoreSound takes a "Kelvo" element through the same reader as a
    // state block (values held to range, unreadable ones keep the current
    // value, missing ones take their default) and returns false when it is
    // not one. A sound carries the expression routes too (a sound without
    // them leaves them as they are), but not the MPE zones.
    SoundValues currentValues() const;
    void applyValues (const SoundValues& values);
    bool restoreSound (const juce::XmlElement& sound);
    std::unique_ptr<juce::XmlElement> soundXml() const;

    // The loaded preset, A/B, undo and the user preset library.
    PresetSession session{ *this };

    // Runs first in the destructor, on the thread that deletes the
    // processor: an audio path that holds the processor outside the
    // framework's player lets go of it there.
    std::function<void()> beforeDestruction;

private:
    // A controller or channel pressure: moves the parameter it is bound
    // to; false when none is.
    bool moveLearnedParameter (int source, int value);
    void restoreStoredSound (const kelvo::state::State& stored);
    std::vector<int> storedOrder() const;
    SoundValues factoryPresetValues (int program) const;

    kelvo::Engine engine;
    // What the MIDI decoder hands back: MIDI learn and program changes.
    struct DecoderHooks : kelvo::MidiDecoder::Hooks
    {
        explicit DecoderHooks (VantoProcessor& p)
            : processor (p)
        {
        }
        bool learnedSourceMoved (int source, int value) override { return processor.moveLearnedParameter (source, value); }
        void programChanged (int program) override;
        VantoProcessor& processor;
    };
    DecoderHooks decoderHooks{ *this };
    kelvo::MidiDecoder midiDecoder{ engine, decoderHooks };
    // The order of the state block's parameters, as the last restored block
    // or sound named them (table order until then).
    mutable juce::CriticalSection orderLock;
    std::vector<int> paramOrder;

public:
    // Read-only view for tests and tools that run on the audio thread.
    const kelvo::Engine& getEngine() const noexcept { return engine; }

private:
    std::array<std::atomic<float>*, kelvo::kNumParams> rawParams{};
    std::vector<float> scratchL, scratchR;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantoProcessor)
};
