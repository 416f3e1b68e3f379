#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's named colours (ARGB), shared by the look-and-feel, the panel
// painting and the patch overlay.
namespace colours
{
const juce::Colour bg{ 0xff0b0b0cu };
const juce::Colour edge{ 0xff8f918fu };
const juce::Colour text{ 0xff141516u };
const juce::Colour dim{ 0xff3c3f43u };
const juce::Colour accent{ 0xffd8432bu };
const juce::Colour violet{ 0xff141516u }; // deliberately the same as text
const juce::Colour rackText{ 0xfff2f2f0u };
} // namespace colours

// Colour of cable n (0-based); the legend dot and both plugs use it.
inline juce::Colour cableColour (int n)
{
    static const juce::uint32 cols[] = { 0xffe63b2e, 0xfff2c230, 0xff2f80ed, 0xff27ae60,
                                         0xfff2994a, 0xff9b51e0, 0xff2dd4d4, 0xfff45fa0 };
    return juce::Colour (cols[((n % 8) + 8) % 8]);
}
