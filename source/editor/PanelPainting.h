#pragma once

#include <juce_graphics/juce_graphics.h>

// The painted parts of the panel, each on a Graphics already scaled to
// design units. The frame, the rails, the module faces and the cable
// sockets are what no value changes (the editor paints them once per
// size); a cable's legend follows its parameters.
namespace panel
{
// The ribbed metal frame, the dark interior and the corner blocks.
void paintFrame (juce::Graphics& g);

// A rail across the interior with the wordmarks; the top rail's bright
// edge is its lowest line, the others' their first.
void paintRail (juce::Graphics& g, float top, bool isTop);

// The bar between the two rows of modules.
void paintMiddleRail (juce::Graphics& g, float top);

// A module's plate: its edges, screws, title and subtitle, and the line
// above the jack field when it has one.
void paintModuleFace (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& title,
                      const juce::String& subtitle, bool hasJackField);

// The socket at the left of a cable's row, in the cable's colour.
void paintCableSocket (juce::Graphics& g, juce::Rectangle<int> cableRow, juce::Colour colour);

// Where a cable's legend goes in its row: right of the amount knob.
juce::Rectangle<float> cableLegendArea (juce::Rectangle<int> cableRow);

// What a cable joins, on two lines, or "free" for an empty legend (a cable
// with an end OFF).
void paintCableLegend (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& legend);
} // namespace panel
