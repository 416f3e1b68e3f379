#include "PatchOverlay.h"

#include "../params/ParamTable.h"
#include "Palette.h"

#include <cmath>

PatchOverlay::PatchOverlay()
{
    setInterceptsMouseClicks (true, false);
}

PatchOverlay::~PatchOverlay() = default;

const PatchOverlay::Jack* PatchOverlay::jackAt (juce::Point<float> p) const
{
    for (const auto& jack : jacks)
        if (jack.pos.getDistanceFrom (p) < kHitRadius)
            return &jack;
    return nullptr;
}

const PatchOverlay::Jack* PatchOverlay::findJack (bool isSource, int index) const
{
    for (const auto& jack : jacks)
        if (jack.isSource == isSource && jack.index == index)
            return &jack;
    return nullptr;
}

void PatchOverlay::mouseMove (const juce::MouseEvent& e)
{
    if (carrying >= 0)
    {
        mousePos = e.position;
        repaint();
    }
}

void PatchOverlay::mouseDown (const juce::MouseEvent& e)
{
    const auto* jack = jackAt (e.position);
    dragMoved = false;
    mousePos = e.position;

    if (jack == nullptr)
        carrying = -1;
    else if (jack->isSource)
        carrying = jack->index;
    else if (carrying >= 0)
    {
        const int source = carrying;
        carrying = -1;
        if (connect)
            connect (source, jack->index);
    }
    else if (unplug)
        unplug (jack->index);

    repaint();
}

void PatchOverlay::mouseDrag (const juce::MouseEvent& e)
{
    mousePos = e.position;
    if (! dragMoved)
        dragMoved = juce::roundToInt (e.position.getDistanceFrom (e.mouseDownPosition)) >= kDragThreshold;
    repaint();
}

void PatchOverlay::mouseUp (const juce::MouseEvent& e)
{
    // A press that hardly moved is a click: the cable stays on the pointer
    // until the next press.
    if (carrying < 0 || ! dragMoved)
        return;

    const int source = carrying;
    carrying = -1;
    if (const auto* jack = jackAt (e.position); jack != nullptr && ! jack->isSource && connect)
        connect (source, jack->index);
    repaint();
}

bool PatchOverlay::hitTest (int x, int y)
{
    // While a cable is carried every click belongs to the overlay.
    return carrying >= 0 || jackAt ({ (float) x, (float) y }) != nullptr;
}

void PatchOverlay::paint (juce::Graphics& g)
{
    const juce::Font labelFont = juce::FontOptions (8.0f, juce::Font::bold);

    for (const auto& jack : jacks)
    {
        const float x = jack.pos.x, y = jack.pos.y;

        g.setColour (colours::text);
        g.setFont (labelFont);
        g.drawText (jack.label, juce::Rectangle<float> (x - 22.0f, y - 21.0f, 44.0f, 9.0f), juce::Justification::centred, false);

        juce::Path nut;
        for (int i = 0; i < 6; ++i)
        {
            const auto theta = juce::degreesToRadians (30.0f + 60.0f * (float) i);
            const juce::Point<float> corner (x + 9.0f * std::cos (theta), y + 9.0f * std::sin (theta));
            if (i == 0)
                nut.startNewSubPath (corner);
            else
                nut.lineTo (corner);
        }
        nut.closeSubPath();
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe8e8e6u), x, y - 9.0f,
                                                 juce::Colour (0xff8c8e90u), x, y + 9.0f, false));
        g.fillPath (nut);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x73));
        g.strokePath (nut, juce::PathStrokeType (0.7f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

        g.setColour (juce::Colour (0xff1a1b1cu));
        g.fillEllipse (x - 4.75f, y - 4.75f, 9.5f, 9.5f);
        g.setColour (juce::Colours::black);
        g.fillEllipse (x - 2.75f, y - 2.75f, 5.5f, 5.5f);

        if (jack.isSource)
        {
            g.setColour (colours::accent);
            g.fillRect (x - 7.0f, y + 11.5f, 14.0f, 2.0f);
        }
    }

    for (int k = 0; k < kelvo::kNumCables; ++k)
    {
        if (! getDest)
            break;
        const int s = getSource ? getSource (k) : 0;
        const int d = getDest (k);
        if (s <= 0 || d <= 0)
            continue;

        const auto* from = findJack (true, s);
        const auto* to = findJack (false, d);
        if (from != nullptr && to != nullptr)
            drawCable (g, from->pos, to->pos, cableColour (k));
    }

    if (carrying >= 0)
        if (const auto* from = findJack (true, carrying))
            drawCable (g, from->pos, mousePos, colours::accent);
}

void PatchOverlay::drawCable (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, juce::Colour colour)
{
    // Longer cables hang deeper, as a real cord between two jacks would.
    const float sag = from.getDistanceFrom (to) * 0.28f + 46.0f;
    juce::Path cord;
    cord.startNewSubPath (from);
    cord.cubicTo (from.translated (0.0f, sag), to.translated (0.0f, sag), to);

    const auto stroke = [&] (juce::Colour c, float thickness, float dx, float dy)
    {
        g.setColour (c);
        g.strokePath (cord, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                      juce::AffineTransform::translation (dx, dy));
    };
    stroke (juce::Colours::black.withAlpha ((juce::uint8) 0x66), 6.0f, 2.0f, 4.0f);
    stroke (juce::Colour (0xff3d3f42u), 5.2f, 0.0f, 0.0f);
    stroke (juce::Colour (0xff76797du), 3.4f, 0.0f, 0.0f);
    stroke (juce::Colours::white.withAlpha ((juce::uint8) 0x40), 1.0f, -0.8f, -0.8f);

    for (const auto p : { from, to })
    {
        g.setColour (juce::Colour (0xff202123u));
        g.fillEllipse (p.x - 6.5f, p.y - 6.5f, 13.0f, 13.0f);
        g.setColour (colour);
        g.fillEllipse (p.x - 4.25f, p.y - 4.25f, 8.5f, 8.5f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
        g.fillEllipse (p.x - 1.5f - 1.5f, p.y - 1.5f - 1.5f, 3.0f, 3.0f);
    }
}
