#pragma once

#include "MidiLearn.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

// Carries what MIDI controllers change on the audio thread to the message
// thread: parameters moved by learned controllers (so the host and the
// editor see them) and program changes (carried out as the host's own).
// The audio thread only stores atomics; a timer does the rest.
class ControllerRelay : private juce::Timer
{
public:
    ControllerRelay (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& state, MidiLearn& bindings);
    ~ControllerRelay() override;

    // Audio thread: moves a parameter to a controller's value (0..127) and
    // returns its value in the parameter's own unit, for the engine from
    // this event on. The parameter's atomic changes at once, so the next
    // block starts from it too.
    float moveParameter (int param, int value) noexcept;
    // Audio thread: a program change, carried out by the next flush.
    void requestProgram (int program) noexcept { pendingProgram.store (program); }

    // Message thread (the timer calls it): tells the host about the moved
    // parameters, unless something else (host automation, the editor) has
    // set one since, which then stays; runs a requested program change; and,
    // in the standalone, saves changed bindings as the next start's default.
    void flush();

    // The standalone's default bindings.
    static juce::File standaloneBindingsFile();

private:
    void timerCallback() override { flush(); }

    juce::AudioProcessor& processor;
    MidiLearn& bindings;
    std::array<juce::RangedAudioParameter*, kelvo::kNumParams> parameters{};
    std::array<std::atomic<float>*, kelvo::kNumParams> rawValues{};
    std::array<std::atomic<float>, kelvo::kNumParams> movedTo{};
    std::atomic<uint64_t> moved{ 0 }; // one bit per parameter
    std::atomic<int> pendingProgram{ -1 };
    uint32_t savedRevision = 0;
    bool isStandalone = false;
};
