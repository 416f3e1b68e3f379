#pragma once

#include "ExpressionChoices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// The EXPRESSION panel: where a note's PRESSURE and SLIDE go, one row each
// with what the controller sends for it, a destination (the cables' twelve,
// or OFF) and an amount on a cable attenuator's scale. Shows the routes it
// is given and reports each change; a drag of an amount is one gesture.
class ExpressionPanel : public juce::Component
{
public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 164;
    // A destination chosen while its amount is 0 starts here, so it is heard.
    static constexpr float kFirstAmount = 0.5f;

    ExpressionPanel();

    void show (const kelvo::ExpressionRoutes& routes);

    std::function<void (expressionchoices::Route, kelvo::ExpressionRoute)> onChange;
    std::function<void()> onGestureStart, onGestureEnd;

    void paint (juce::Graphics& g) override;
    void resized() override;

    struct Row
    {
        juce::Label name, explanation;
        juce::ComboBox dest;
        juce::Slider amount;
    };
    std::array<Row, 2> rows;

private:
    void report (size_t row, bool destChosen);
};
