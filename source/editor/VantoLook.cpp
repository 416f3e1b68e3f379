/*
 * Draws rotary knobs and combo boxes and supplies the colours and fonts that JUCE asks a
 * look-and-feel for. The constructor fills the colour table once, and the drawing methods hold no
 * state of their own, so a repaint depends just on the arguments and the component passed in. A
 * knob is painted from back to front, with its radii derived from one outer radius, so it keeps
 * its proportions at any size.
 */
#include "VantoLook.h"

#include <cmath>

namespace
{
// Angles run clockwise from twelve o'clock, as the slider's rotary angles do.
juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
{
    // Screen y grows downwards, hence the minus: angle 0 gives the point straight above the
    // centre, and a quarter turn gives the point to its right.
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

// r0 and r1 are distances from the centre. The stroke uses the colour the caller has already set.
void radialLine (juce::Graphics& g, juce::Point<float> centre, float angle, float r0, float r1, float thickness)
{
    g.drawLine ({ onCircle (centre, r0, angle), onCircle (centre, r1, angle) }, thickness);
}

void fillCircle (juce::Graphics& g, juce::Point<float> centre, float radius)
{
    g.fillEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
}
} // namespace

VantoLook::VantoLook()
{
    const juce::Colour boxDark{ 0xff151617u };
    const juce::Colour boxText{ 0xffeeeeecu };
    const juce::Colour menuLight{ 0xffe9e9e6u };

    setColour (juce::ComboBox::backgroundColourId, boxDark);
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff000000u));
    setColour (juce::ComboBox::textColourId, boxText);
    setColour (juce::ComboBox::arrowColourId, boxText);
    setColour (juce::PopupMenu::backgroundColourId, menuLight);
    setColour (juce::PopupMenu::textColourId, colours::text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, boxDark);
    setColour (juce::PopupMenu::highlightedTextColourId, boxText);
    setColour (juce::PopupMenu::headerTextColourId, colours::dim);
    setColour (juce::TooltipWindow::backgroundColourId, menuLight);
    setColour (juce::TooltipWindow::textColourId, colours::text);
    setColour (juce::TooltipWindow::outlineColourId, colours::edge);
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1c1d1fu));
    setColour (juce::TextButton::textColourOffId, colours::rackText);
}

VantoLook::~VantoLook() = default;

juce::Font VantoLook::getPopupMenuFont()
{
    return juce::FontOptions (13.0f);
}

void VantoLook::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // The half-unit inset centres the 1-unit outline inside the component's edge, so it isn't
    // clipped. The clamps stop a box of zero size from giving a negative rectangle.
    const juce::Rectangle<float> r (0.5f, 0.5f, (float)juce::jmax (0, width - 1), (float)juce::jmax (0, height - 1));

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (r, 2.0f);
    g.setColour (juce::Colour (0xff000000u));
    g.drawRoundedRectangle (r, 2.0f, 1.0f);

    const auto w = (float)width;
    const auto midY = (float)height / 2.0f;
    juce::Path arrow;
    arrow.addTriangle (w - 11.0f, midY - 2.0f, w - 5.0f, midY - 2.0f, w - 8.0f, midY + 2.0f);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha ((juce::uint8)0xb2));
    g.fillPath (arrow);
}

juce::Font VantoLook::getComboBoxFont (juce::ComboBox&)
{
    return juce::FontOptions (10.5f, juce::Font::bold);
}

void VantoLook::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label stops 10 units short of the right edge to leave room for the arrow. In a box 80
    // wide it spans 2 to 70, so the text centres on 36, not 40.
    label.setBounds (2, 0, box.getWidth() - 12, box.getHeight());
    label.setFont (getComboBoxFont (box));
    label.setJustificationType (juce::Justification::centred);
}

void VantoLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                                  float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // A 2-unit margin is kept on each side, and the shorter side sets the radius. A 44 x 60 area
    // gives R = 20, centred in the area.
    const auto bw = (float)juce::jmax (0, width - 4);
    const auto bh = (float)juce::jmax (0, height - 4);
    const juce::Point<float> c ((float)x + 2.0f + bw * 0.5f, (float)y + 2.0f + bh * 0.5f);
    const float R = 0.5f * juce::jmin (bw, bh);
    const float span = rotaryEndAngle - rotaryStartAngle;

    // Every radius would be 0; zero-length strokes still leave a speck.
    if (R <= 0.0f)
        return;

    // Scale: longer marks at the start, middle and end of the travel.
    g.setColour (colours::text.withAlpha ((juce::uint8)0xbf));
    for (int i = 0; i <= 10; ++i)
    {
        // Eleven marks split the travel into ten equal steps; mark 5 falls exactly at half the
        // span.
        const bool major = i == 0 || i == 5 || i == 10;
        radialLine (g, c, rotaryStartAngle + (float)i * span / 10.0f, 0.86f * R, major ? R : 0.95f * R, 0.8f);
    }

    // The body stays inside the marks, which begin at 0.86 R. With R = 20, R2 is 15.6 and the
    // marks start at 17.2.
    const float R2 = 0.78f * R;
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x59));
    // Drawn before the body, which covers all but a sliver at the lower right.
    fillCircle (g, c.translated (0.8f, 1.6f), R2);

    // Body, lit from above.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff9a9c9eu), c.x, c.y - R2,
                                             juce::Colour (0xff595b5eu), c.x, c.y + R2, false));
    fillCircle (g, c, R2);

    // Knurling is fixed to the body's rim; it does not turn with the value.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x40));
    for (int k = 0; k < 24; ++k)
        radialLine (g, c, (float)k * juce::MathConstants<float>::twoPi / 24.0f, 0.8f * R2, R2, 0.7f);

    // The cap's radius is below the 0.8 R2 where the knurling starts, so it leaves those lines
    // visible.
    const float R3 = 0.72f * R2;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff7f7f5u), c.x - 0.4f * R3, c.y - R3,
                                             juce::Colour (0xffc4c5c3u), c.x + 0.4f * R3, c.y + R3, false));
    fillCircle (g, c, R3);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x4c));
    g.drawEllipse (c.x - R3, c.y - R3, 2.0f * R3, 2.0f * R3, 0.6f);

    // isEnabled() is false when any parent is disabled too.
    g.setColour (slider.isEnabled() ? juce::Colour (0xff111111u) : juce::Colour (0xff8a8a8au));
    // Drawn last so that it lies over both cap and body. Position 0 points at the first mark and 1
    // at the last, since both use the same start angle and span.
    radialLine (g, c, rotaryStartAngle + sliderPosProportional * span, 0.15f * R3, 0.98f * R2, 2.2f);
}
