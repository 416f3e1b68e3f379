#include "ExpressionPanel.h"

#include "../params/PatchPoints.h"
#include "JuceCompat.h"
#include "Palette.h"

namespace
{
// A row: the route's name over what sends it, its destination and amount.
constexpr int kTitleHeight = 28;
constexpr int kRowHeight = 56;
constexpr int kMargin = 12;
constexpr int kNameWidth = 150;
constexpr int kDestWidth = 118;

const juce::Colour kPanelLight{ 0xffe9e9e6u };
} // namespace

ExpressionPanel::ExpressionPanel()
{
    setSize (kWidth, kHeight);
    for (size_t r = 0; r < rows.size(); ++r)
    {
        auto& row = rows[r];
        const auto& choice = expressionchoices::kRoutes[r];

        row.name.setText (choice.name, juce::dontSendNotification);
        row.name.setFont (juce::FontOptions (13.0f, juce::Font::bold));
        row.explanation.setText (choice.explanation, juce::dontSendNotification);
        row.explanation.setFont (juce::FontOptions (10.5f));
        row.explanation.setMinimumHorizontalScale (1.0f);
        for (auto* label : { &row.name, &row.explanation })
        {
            label->setColour (juce::Label::textColourId, colours::text);
            label->setBorderSize ({});
            addAndMakeVisible (*label);
        }

        for (int d = 0; d < kelvo::kNumPatchPoints; ++d)
            row.dest.addItem (kelvo::patchDest (d).name, d + 1);
        row.dest.onChange = [this, r]
        { report (r, true); };
        addAndMakeVisible (row.dest);

        row.amount.setSliderStyle (juce::Slider::LinearHorizontal);
        row.amount.setRange (-1.0, 1.0, 0.01);
        row.amount.setDoubleClickReturnValue (true, 0.0);
        row.amount.setTextBoxStyle (juce::Slider::TextBoxRight, false, 52, 20);
        row.amount.setColour (juce::Slider::textBoxTextColourId, colours::text);
        row.amount.setColour (juce::Slider::textBoxOutlineColourId, colours::edge);
        row.amount.setColour (juce::Slider::trackColourId, colours::dim);
        row.amount.setColour (juce::Slider::backgroundColourId, colours::edge);
        row.amount.setColour (juce::Slider::thumbColourId, colours::accent);
        row.amount.onValueChange = [this, r]
        { report (r, false); };
        row.amount.onDragStart = [this]
        {
            if (onGestureStart)
                onGestureStart();
        };
        row.amount.onDragEnd = [this]
        {
            if (onGestureEnd)
                onGestureEnd();
        };
        addAndMakeVisible (row.amount);
    }
}

void ExpressionPanel::show (const kelvo::ExpressionRoutes& routes)
{
    for (size_t r = 0; r < rows.size(); ++r)
    {
        const auto& route = expressionchoices::routeOf (routes, expressionchoices::kRoutes[r].route);
        const bool routed = expressionchoices::isRouted (route);
        rows[r].dest.setSelectedId ((routed ? route.dest : kelvo::dest::off) + 1, juce::dontSendNotification);
        rows[r].amount.setValue (route.amount, juce::dontSendNotification);
        rows[r].amount.setEnabled (routed);
    }
}

void ExpressionPanel::report (size_t r, bool destChosen)
{
    auto& row = rows[r];
    kelvo::ExpressionRoute route{ row.dest.getSelectedId() - 1, (float) row.amount.getValue() };
    if (destChosen && route.dest != kelvo::dest::off && route.amount == 0.0f)
    {
        route.amount = kFirstAmount;
        row.amount.setValue (route.amount, juce::dontSendNotification);
    }
    row.amount.setEnabled (route.dest != kelvo::dest::off);
    if (onChange)
        onChange (expressionchoices::kRoutes[r].route, route);
}

void ExpressionPanel::paint (juce::Graphics& g)
{
    g.fillAll (kPanelLight);
    g.setColour (colours::text);
    g.setFont (juce::FontOptions (14.0f, juce::Font::bold).withKerningFactor (0.06f));
    g.drawText ("EXPRESSION", kMargin, 0, getWidth() - 2 * kMargin, kTitleHeight, juce::Justification::centredLeft);
    g.setColour (colours::edge);
    for (size_t r = 0; r < rows.size(); ++r)
        g.fillRect (kMargin, kTitleHeight + (int) r * kRowHeight, getWidth() - 2 * kMargin, 1);

    // The panel's own hint: the editor's tooltips would show beneath it.
    const int hintTop = kTitleHeight + (int) rows.size() * kRowHeight;
    g.setColour (colours::dim);
    g.setFont (juce::FontOptions (10.5f));
    g.drawText ("Two more cables, from each note's own pressure and slide. Amount -1 to +1; double-click for 0.",
                kMargin, hintTop, getWidth() - 2 * kMargin, getHeight() - hintTop, juce::Justification::centredLeft);
}

void ExpressionPanel::resized()
{
    for (size_t r = 0; r < rows.size(); ++r)
    {
        auto area = juce::Rectangle<int> (0, kTitleHeight + (int) r * kRowHeight, getWidth(), kRowHeight).reduced (kMargin, 8);
        auto text = area.removeFromLeft (kNameWidth);
        rows[r].name.setBounds (text.removeFromTop (18));
        rows[r].explanation.setBounds (text.withHeight (28));
        rows[r].explanation.setJustificationType (juce::Justification::topLeft);
        area.removeFromLeft (6);
        rows[r].dest.setBounds (area.removeFromLeft (kDestWidth).withSizeKeepingCentre (kDestWidth, 22));
        area.removeFromLeft (8);
        rows[r].amount.setBounds (area.withSizeKeepingCentre (area.getWidth(), 24));
    }
}
