#pragma once

#include "ExpressionPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The rail's EXPRESSION button: shows where pressure and slide go
// ("PRESSURE → VCA, SLIDE → CUTOFF") and opens the EXPRESSION panel over
// the window to change it.
class ExpressionMenu : public juce::TextButton
{
public:
    ExpressionMenu();
    // Closes the panel, which would otherwise outlive the window it points into.
    ~ExpressionMenu() override;

    // The settings the button shows and the panel starts from.
    std::function<kelvo::ExpressionSettings()> getSettings;
    // Called with the settings each change in the panel makes.
    std::function<void (const kelvo::ExpressionSettings&)> onChange;
    // Around a drag of an amount, so that it makes one step.
    std::function<void()> onGestureStart, onGestureEnd;

    // Brings the button's text, and the panel while it is open, up to
    // date with the settings.
    void refresh();

    void openPanel();
    // The panel while it is open.
    juce::Component::SafePointer<ExpressionPanel> panel;

private:
    void clicked() override { openPanel(); }

    juce::Component::SafePointer<juce::CallOutBox> box;
};
