#pragma once

#include "../processor/MidiLearn.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Right-click on a knob or selector: "Learn MIDI CC" waits for the next
// controller that moves and binds it to that control's parameter; "Forget"
// removes the binding. Listens to the controls' mouse clicks without taking
// them, so the controls themselves stay plain framework widgets.
class MidiLearnMenu : private juce::MouseListener
{
public:
    explicit MidiLearnMenu (MidiLearn& bindings)
        : learn (bindings)
    {
    }
    ~MidiLearnMenu() override;

    // Listens for right-clicks on `control`, which edits parameter `param`.
    void attach (juce::Component& control, int param);

    // A control's tooltip: its own text, and the controller bound to it.
    static juce::String tooltipWith (const juce::String& tooltip, int source);

    // Builds the menu for a parameter and acts on the item chosen.
    juce::PopupMenu menuFor (int param);

private:
    void mouseDown (const juce::MouseEvent& event) override;

    MidiLearn& learn;
    std::vector<std::pair<juce::Component::SafePointer<juce::Component>, int>> attached;
};
