#pragma once

#include "JuceCompat.h"
#include "Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's look-and-feel: metal knobs with a pale cap, compact dark
// selector boxes, light popup menus and tooltips. Holds no state.
class VantoLook : public juce::LookAndFeel_V4
{
public:
    VantoLook();
    ~VantoLook() override;

    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
};
