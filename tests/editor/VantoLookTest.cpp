#include "editor/VantoLook.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The framework's default rotary travel, which the editor keeps.
constexpr float kStart = juce::MathConstants<float>::pi * 1.2f;
constexpr float kEnd = juce::MathConstants<float>::pi * 2.8f;

struct KnobPicture
{
    juce::Image image;
    juce::Point<float> centre;
    float radius; // R: half the smaller side of the slider shrunk by 2
};

KnobPicture drawKnob (int width, int height, float position, bool enabled = true)
{
    VantoLook look;
    juce::Slider slider;
    slider.setEnabled (enabled);
    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (image);
        look.drawRotarySlider (g, 0, 0, width, height, position, kStart, kEnd, slider);
    }
    const float bw = (float)juce::jmax (0, width - 4), bh = (float)juce::jmax (0, height - 4);
    return { image, { 2.0f + bw / 2.0f, 2.0f + bh / 2.0f }, 0.5f * juce::jmin (bw, bh) };
}

juce::Colour pixelAt (const juce::Image& image, juce::Point<float> p)
{
    return image.getPixelAt ((int)std::floor (p.x), (int)std::floor (p.y));
}

// Clockwise from twelve o'clock, as the slider measures its angles.
juce::Point<float> polar (juce::Point<float> c, float r, float angle)
{
    return { c.x + r * std::sin (angle), c.y - r * std::cos (angle) };
}
} // namespace

TEST (VantoLook, KnobOfFourByFourPixelsHasNoSizeAndDrawsNothing)
{
    const auto knob = drawKnob (4, 4, 0.5f);
    EXPECT_EQ (knob.radius, 0.0f);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ (knob.image.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
}

TEST (VantoLook, WideSliderDrawsARoundKnobCentredHorizontally)
{
    // 200 x 60: the knob's diameter comes from the height (60 - 4), not the width.
    const auto knob = drawKnob (200, 60, 0.5f);
    ASSERT_FLOAT_EQ (knob.radius, 28.0f);
    ASSERT_EQ (knob.centre, juce::Point<float> (100.0f, 30.0f));

    const float bodyRadius = 0.78f * knob.radius;
    const float inside = bodyRadius - 4.0f;
    // Left and right of the centre at the same height look alike: the body
    // is lit from above only.
    const auto left = pixelAt (knob.image, knob.centre + juce::Point<float> (-inside, 0.5f));
    const auto right = pixelAt (knob.image, knob.centre + juce::Point<float> (inside, 0.5f));
    EXPECT_EQ (left.getAlpha(), 255);
    EXPECT_EQ (right.getAlpha(), 255);
    EXPECT_NEAR (left.getBrightness(), right.getBrightness(), 0.02f);
    EXPECT_EQ (pixelAt (knob.image, knob.centre + juce::Point<float> (0.5f, -inside)).getAlpha(), 255);
    EXPECT_EQ (pixelAt (knob.image, knob.centre + juce::Point<float> (0.5f, inside)).getAlpha(), 255);

    // A knob stretched to the slider's width would cover these.
    for (const float dx : { -60.0f, -35.0f, 35.0f, 60.0f })
        EXPECT_EQ (pixelAt (knob.image, knob.centre + juce::Point<float> (dx, 0.5f)).getAlpha(), 0) << dx;
}

TEST (VantoLook, PointerFollowsTheValueAcrossTheTravel)
{
    struct Case
    {
        const char* name;
        float position;
        float angle;
    };
    const Case cases[] = {
        { "start", 0.0f, kStart },
        { "middle points straight up", 0.5f, juce::MathConstants<float>::twoPi },
        { "end", 1.0f, kEnd },
    };

    for (const auto& c : cases)
    {
        const auto knob = drawKnob (100, 100, c.position);
        // Halfway out on the cap: dark where the pointer is, pale cap
        // opposite it.
        const float r = 0.5f * 0.78f * knob.radius;
        const auto onPointer = pixelAt (knob.image, polar (knob.centre, r, c.angle));
        const auto opposite = pixelAt (knob.image, polar (knob.centre, r, c.angle + juce::MathConstants<float>::pi));
        EXPECT_LT (onPointer.getBrightness(), 0.3f) << c.name;
        EXPECT_GT (opposite.getBrightness(), 0.7f) << c.name;
    }
}

TEST (VantoLook, DisabledKnobHasAGreyPointer)
{
    const auto enabled = drawKnob (100, 100, 0.0f, true);
    const auto disabled = drawKnob (100, 100, 0.0f, false);
    const float r = 0.5f * 0.78f * enabled.radius;
    const auto where = polar (enabled.centre, r, kStart);

    EXPECT_LT (pixelAt (enabled.image, where).getBrightness(), 0.3f);
    const auto grey = pixelAt (disabled.image, where);
    EXPECT_NEAR (grey.getRed(), 0x8a, 12);
    EXPECT_NEAR (grey.getGreen(), 0x8a, 12);

    // Only the pointer changes.
    const auto beside = polar (enabled.centre, r, kStart + juce::MathConstants<float>::pi);
    EXPECT_EQ (pixelAt (enabled.image, beside), pixelAt (disabled.image, beside));
}

TEST (VantoLook, ClosedSelectorIsDarkWithAPaleArrowNearTheRightEdge)
{
    VantoLook look;
    juce::ComboBox box;
    box.setLookAndFeel (&look);
    juce::Image image (juce::Image::ARGB, 80, 20, true);
    {
        juce::Graphics g (image);
        look.drawComboBox (g, 80, 20, false, 0, 0, 80, 20, box);
    }
    box.setLookAndFeel (nullptr);

    // The arrow's tip sits 8 pixels from the right edge, its top row at
    // mid-height - 2; left of it the box is its dark background.
    const auto arrow = image.getPixelAt (72, 8);
    const auto background = image.getPixelAt (40, 10);
    EXPECT_GT (arrow.getBrightness(), 0.5f);
    EXPECT_EQ (background, juce::Colour (0xff151617u));
}
