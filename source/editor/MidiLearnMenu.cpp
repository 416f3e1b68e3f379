#include "MidiLearnMenu.h"

MidiLearnMenu::~MidiLearnMenu()
{
    for (auto& [control, param] : attached)
        if (control != nullptr)
            control->removeMouseListener (this);
}

void MidiLearnMenu::attach (juce::Component& control, int param)
{
    control.addMouseListener (this, true);
    attached.push_back ({ &control, param });
}

juce::String MidiLearnMenu::tooltipWith (const juce::String& tooltip, int source)
{
    if (source == MidiLearn::kNone)
        return tooltip;
    return tooltip + "\nMIDI: " + MidiLearn::sourceName (source) + " (right-click to forget)";
}

juce::PopupMenu MidiLearnMenu::menuFor (int param)
{
    juce::PopupMenu menu;
    const int source = learn.sourceOf (param);
    const bool waiting = learn.learningParam() == param;
    if (waiting)
        menu.addItem ("Cancel learning", [this]
                      { learn.cancelLearning(); });
    else
        menu.addItem ("Learn MIDI CC", [this, param]
                      { learn.learn (param); });
    menu.addItem ("Forget " + (source == MidiLearn::kNone ? juce::String ("MIDI CC") : MidiLearn::sourceName (source)), source != MidiLearn::kNone,
                  false, [this, param]
                  { learn.forget (param); });
    return menu;
}

void MidiLearnMenu::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isPopupMenu())
        return;
    for (auto& [control, param] : attached)
    {
        if (control == nullptr || (event.eventComponent != control.getComponent() && ! control->isParentOf (event.eventComponent)))
            continue;
        menuFor (param).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (control.getComponent()));
        return;
    }
}
