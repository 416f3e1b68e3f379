#pragma once

#include "../midi/ExpressionSettings.h"
#include "CompareSlots.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

class VantoProcessor;
class PresetSession;

// Undo and redo of what the user does in the editor, on the message thread
// only. A step is one knob or selector gesture (from the parameters'
// gesture begin to its end; gestures that end in the same turn of the
// message loop, such as the three parameters of one cable, make one step),
// or one call of record() (a preset load, an A/B swap, a choice of the MPE
// menu). Changes without a gesture, such as host automation, are not
// recorded; undoing a step sets back only the parameters, and of the
// expression settings only the zones or routes, that step changed.
class EditHistory : private juce::AudioProcessorListener, private juce::AsyncUpdater
{
public:
    static constexpr int kMaxSteps = 100;

    EditHistory (VantoProcessor& processor, PresetSession& session);
    ~EditHistory() override;

    // Runs a change made by the editor and records it as one step.
    void record (const juce::String& name, const std::function<void()>& change);

    bool undo();
    bool redo();
    bool canUndo() const;
    bool canRedo() const;
    void clear();

    // Records a gesture that has ended without waiting for the message loop.
    void flush();

    // Around an editor gesture that changes no parameter (an expression
    // route's amount dragged), recorded as a parameter gesture is.
    void beginGesture();
    void endGesture();

    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    struct Moment
    {
        SoundValues values{};
        LoadedPreset loaded;
        CompareSlots::State compare;
        kelvo::ExpressionSettings expression;
    };

private:
    class Step;

    Moment now() const;
    void restore (const Moment& target, const Moment& from);
    void push (const juce::String& name, const Moment& before, const Moment& after);

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override;
    void handleAsyncUpdate() override;

    VantoProcessor& processor;
    PresetSession& session;
    juce::UndoManager undoManager{ kMaxSteps, kMaxSteps };
    int openGestures = 0;
    bool gestureStepPending = false;
    bool restoring = false;
    Moment beforeGesture;
};
