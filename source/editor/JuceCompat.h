#pragma once

// The editor is written against JUCE 8's font API. Debian ships JUCE 7.0.5,
// which has no juce::FontOptions and no static GlyphArrangement::getStringWidth;
// on that version this header supplies the two, and on JUCE 8 it adds nothing
// but the width helper's forwarding.

#include <juce_graphics/juce_graphics.h>

#if JUCE_MAJOR_VERSION < 8

namespace juce
{

// The subset of JUCE 8's FontOptions that Kelvo uses, converting to a Font
// wherever one is expected (g.setFont (options), juce::Font (options)).
class FontOptions
{
public:
    FontOptions() = default;
    explicit FontOptions (float fontHeight)
        : height (fontHeight)
    {
    }
    FontOptions (float fontHeight, int styleFlags)
        : height (fontHeight)
        , flags (styleFlags)
    {
    }
    FontOptions (const String& typefaceName, float fontHeight, int styleFlags)
        : name (typefaceName)
        , height (fontHeight)
        , flags (styleFlags)
    {
    }
    FontOptions (const String& typefaceName, const String& typefaceStyle, float fontHeight)
        : name (typefaceName)
        , style (typefaceStyle)
        , height (fontHeight)
    {
    }

    [[nodiscard]] FontOptions withName (const String& x) const { return with (&FontOptions::name, x); }
    [[nodiscard]] FontOptions withStyle (const String& x) const { return with (&FontOptions::style, x); }
    [[nodiscard]] FontOptions withHeight (float x) const { return with (&FontOptions::height, x); }
    [[nodiscard]] FontOptions withKerningFactor (float x) const { return with (&FontOptions::kerning, x); }
    [[nodiscard]] FontOptions withHorizontalScale (float x) const { return with (&FontOptions::horizontalScale, x); }

    String getName() const { return name; }
    String getStyle() const { return style; }
    float getHeight() const { return height; }
    float getKerningFactor() const { return kerning; }
    float getHorizontalScale() const { return horizontalScale; }

    operator Font() const
    {
        Font font = name.isEmpty() ? Font (height, flags) : Font (name, height, flags);
        if (style.isNotEmpty())
            font.setTypefaceStyle (style);
        font.setExtraKerningFactor (kerning);
        font.setHorizontalScale (horizontalScale);
        return font;
    }

private:
    template <typename Member, typename Value>
    FontOptions with (Member member, Value value) const
    {
        auto copy = *this;
        copy.*member = value;
        return copy;
    }

    String name, style;
    float height = 14.0f;
    int flags = Font::plain;
    float kerning = 0.0f;
    float horizontalScale = 1.0f;
};

} // namespace juce

#endif

namespace kelvo
{
// Width of a single line of text; GlyphArrangement::getStringWidth on JUCE 8.
inline float stringWidth (const juce::Font& font, const juce::String& text)
{
#if JUCE_MAJOR_VERSION < 8
    return font.getStringWidthFloat (text);
#else
    return juce::GlyphArrangement::getStringWidth (font, text);
#endif
}
} // namespace kelvo
