#include "PanelPainting.h"

#include "JuceCompat.h"
#include "Palette.h"
#include "RackLayout.h"

namespace panel
{
namespace
{
const juce::String kFontName{ "Helvetica Neue" };

constexpr float kInset = (float) rack::kInset;
constexpr float kInteriorWidth = (float) rack::kInteriorWidth;
constexpr float kRailHeight = (float) rack::kRailHeight;

juce::FontOptions font (float height, int style, float kerning = 0.0f)
{
    return juce::FontOptions (kFontName, height, style).withKerningFactor (kerning);
}

void fillCircle (juce::Graphics& g, float cx, float cy, float diameter)
{
    g.fillEllipse (cx - diameter / 2.0f, cy - diameter / 2.0f, diameter, diameter);
}

// The maker's wordmark: outlined letters leaning right, ending 18 units
// before the rail's end.
void paintMakerMark (juce::Graphics& g, float railTop)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font (20.0f, juce::Font::bold, 0.12f), "BRASSOAK", 0.0f, 0.0f);
    juce::Path letters;
    glyphs.createPath (letters);
    const auto b = letters.getBounds();
    const float X = kInset + kInteriorWidth - 18.0f - b.getWidth();
    const float Y = railTop + 15.0f - b.getHeight() / 2.0f;
    const juce::AffineTransform slant (1.0f, -0.18f, X - b.getX() + 0.18f * b.getY(),
                                       0.0f, 1.0f, Y - b.getY());
    g.strokePath (letters, juce::PathStrokeType (1.1f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt), slant);
}

void paintScrews (juce::Graphics& g, juce::Rectangle<float> plate)
{
    const float x = plate.getX(), y = plate.getY(), w = plate.getWidth(), h = plate.getHeight();
    for (const auto screw : { juce::Point<float> (x + 10.0f, y + 7.0f), juce::Point<float> (x + w - 10.0f, y + 7.0f),
                              juce::Point<float> (x + 10.0f, y + h - 7.0f), juce::Point<float> (x + w - 10.0f, y + h - 7.0f) })
    {
        g.setColour (juce::Colour (0xff9fa2a4u));
        fillCircle (g, screw.x, screw.y, 7.0f);
        g.setColour (juce::Colour (0xff45484cu));
        g.drawLine (screw.x - 2.5f, screw.y - 1.0f, screw.x + 2.5f, screw.y + 1.0f, 1.0f);
    }
}
} // namespace

void paintFrame (juce::Graphics& g)
{
    const float W = (float) rack::kRackWidth;
    const float H = (float) rack::kRackHeight;

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe6e7e8u), 0.0f, 0.0f, juce::Colour (0xff8d9094u), 0.0f, H, false));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 6.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    for (int y = 2; (float) y < H; y += 2)
        g.fillRect (0.0f, (float) y, W, 1.0f);

    const juce::Rectangle<float> interior (kInset, kInset, kInteriorWidth, H - 2.0f * kInset);
    g.setColour (colours::bg);
    g.fillRect (interior);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
    g.drawRect (interior, 1.5f);

    const float far = W - 2.0f * kInset, low = H - 2.0f * kInset;
    for (const auto corner : { juce::Point<float> (0.0f, 0.0f), juce::Point<float> (far, 0.0f),
                               juce::Point<float> (0.0f, low), juce::Point<float> (far, low) })
    {
        g.setColour (juce::Colour (0xff1d1e20u));
        g.fillRoundedRectangle (corner.x, corner.y, 28.0f, 28.0f, 5.0f);
        g.setColour (juce::Colour (0xff3a3c3fu));
        g.fillEllipse (corner.x + 10.0f, corner.y + 10.0f, 8.0f, 8.0f);
    }
}

void paintRail (juce::Graphics& g, float top, bool isTop)
{
    g.setColour (juce::Colour (0xff111213u));
    g.fillRect (kInset, top, kInteriorWidth, kRailHeight);
    g.setColour (juce::Colour (0xff2c2d30u));
    g.fillRect (kInset, isTop ? (float) (int) (top + kRailHeight - 1.0f) : top, kInteriorWidth, 1.0f);

    g.setColour (colours::rackText);
    g.setFont (font (19.0f, juce::Font::bold, 0.06f));
    g.drawText ("KELVO", juce::Rectangle<float> (kInset + 14.0f, top, kInteriorWidth - 14.0f, kRailHeight), juce::Justification::centredLeft, true);
    g.setFont (font (17.0f, juce::Font::plain, 0.08f));
    g.drawText ("MODULAR SYSTEM", juce::Rectangle<float> (kInset + 100.0f, top, kInteriorWidth - 100.0f, kRailHeight), juce::Justification::centredLeft, true);

    paintMakerMark (g, top);
}

void paintMiddleRail (juce::Graphics& g, float top)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffb9bbbdu), 0.0f, top, juce::Colour (0xff6d7073u), 0.0f, top + kRailHeight, false));
    g.fillRect (kInset, top + 6.0f, kInteriorWidth, 18.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.fillRect (kInset, top + 15.0f, kInteriorWidth, 1.0f);
    g.setColour (juce::Colour (0xff1c1d1fu));
    g.fillRect (kInset, top, kInteriorWidth, 6.0f);
    g.fillRect (kInset, top + 24.0f, kInteriorWidth, 6.0f);
}

void paintModuleFace (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& title,
                      const juce::String& subtitle, bool hasJackField)
{
    const auto r = bounds.toFloat();
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe4e5e3u), x, y, juce::Colour (0xffc6c8c6u), x + w, y + h, false));
    g.fillRect (r);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));
    g.fillRect ((float) (int) x, y, 1.0f, h);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x8c));
    g.fillRect ((float) (int) (x + w) - 1.0f, y, 1.0f, h);

    paintScrews (g, r);

    g.setColour (colours::text);
    g.setFont (font (11.5f, juce::Font::bold));
    g.drawText (title, juce::Rectangle<float> (x, y + 14.0f, w, 14.0f), juce::Justification::centred, true);
    g.setFont (font (7.5f, juce::Font::plain, 0.08f));
    g.drawText (subtitle, juce::Rectangle<float> (x, y + 28.0f, w, 10.0f), juce::Justification::centred, false);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x40));
    g.fillRect (x + 6.0f, (float) ((int) y + 40), w - 12.0f, 1.0f);
    if (hasJackField)
        g.fillRect (x + 6.0f, (float) ((int) (y + h) - 110), w - 12.0f, 1.0f);

    g.setColour (colours::text.withAlpha ((juce::uint8) 0x8c));
    g.setFont (font (8.0f, juce::Font::bold, 0.15f));
    g.drawText ("KELVO", juce::Rectangle<float> (x, y + h - 18.0f, w, 10.0f), juce::Justification::centred, false);
}

void paintCableSocket (juce::Graphics& g, juce::Rectangle<int> cableRow, juce::Colour colour)
{
    const auto r = cableRow.toFloat();
    g.setColour (juce::Colour (0xff202123u));
    fillCircle (g, r.getX() + 9.0f, r.getY() + 20.0f, 12.0f);
    g.setColour (colour);
    fillCircle (g, r.getX() + 9.0f, r.getY() + 20.0f, 8.0f);
}

juce::Rectangle<float> cableLegendArea (juce::Rectangle<int> cableRow)
{
    const auto r = cableRow.toFloat();
    return { r.getX() + 74.0f, r.getY() + 2.0f, juce::jmax (r.getWidth() - 74.0f, 0.0f), 40.0f };
}

void paintCableLegend (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& legend)
{
    g.setColour (colours::text);
    g.setFont (font (8.5f, juce::Font::bold));
    if (legend.isNotEmpty())
        g.drawFittedText (legend, area.toNearestInt(), juce::Justification::centredLeft, 2, 0.0f);
    else
    {
        g.setColour (colours::text.withAlpha ((juce::uint8) 0x66));
        g.drawText ("free", area, juce::Justification::centredLeft, false);
    }
}
} // namespace panel
