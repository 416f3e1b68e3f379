#include "EditorFixture.h"

#include "editor/Palette.h"

using PanelPaint = EditorFixture;

TEST_F (PanelPaint, LevelLampGlowsFromAFifthToFullAtHalfScale)
{
    struct Case
    {
        const char* name;
        float level;
        float alpha; // 0.2 + 0.8 * min (2 * level, 1)
    };
    const Case cases[] = {
        { "silence", 0.0f, 0.2f },
        { "quarter", 0.25f, 0.6f },
        { "half", 0.5f, 1.0f },
        { "loud", 0.9f, 1.0f },
    };

    const juce::Colour rail (0xff111213u);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (VantoEditor::lampAlpha (c.level), c.alpha, 1.0e-6f);

        // The lamp, 8 units across at (480, 25), lies on the top rail: its
        // middle pixel is the accent blended over the rail.
        editor->lastLevel = c.level;
        const auto pixel = snapshot().getPixelAt (484, 29);
        const auto expected = rail.interpolatedWith (colours::accent, c.alpha);
        EXPECT_NEAR (pixel.getRed(), expected.getRed(), 2);
        EXPECT_NEAR (pixel.getGreen(), expected.getGreen(), 2);
        EXPECT_NEAR (pixel.getBlue(), expected.getBlue(), 2);
    }
}

TEST_F (PanelPaint, RackAndItsRibbingEndAtTheBottomRail)
{
    // H = 392 + 362 = 754. Between the bottom rail (ends at 740) and H the
    // frame shows, ribbed on even rows; below H the dark surround begins.
    const auto image = snapshot();
    const juce::Colour surround (0xff050506u);
    EXPECT_GT (image.getPixelAt (600, 752).getBrightness(), image.getPixelAt (600, 753).getBrightness());
    EXPECT_NE (image.getPixelAt (600, 753), surround);
    EXPECT_EQ (image.getPixelAt (600, 754), surround);
    EXPECT_EQ (image.getPixelAt (600, 760), surround);
}

TEST (PanelTexts, ModuleTitlesAndSubtitles)
{
    struct Case
    {
        const char* section;
        const char* title;
        const char* subtitle;
    };
    const Case cases[] = {
        { "VCO 1", "M-10  VCO 1", "OSCILLATOR" },
        { "OUTPUT", "M-90  OUTPUT", "VOICE / FX" },
        { "LFO 2", "M-61  LFO 2", "LFO / S&H" },
        { "PATCH", "M-70  PATCH", "8 ATTENUATORS" },
        { "ELSEWHERE", "ELSEWHERE", "" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (VantoEditor::moduleTitle (c.section), juce::String (c.title)) << c.section;
        EXPECT_EQ (VantoEditor::moduleSubtitle (c.section), juce::String (c.subtitle)) << c.section;
    }
}

TEST (PanelTexts, CableLegendNamesBothEndsOrSaysFree)
{
    struct Case
    {
        const char* name;
        int source, dest;
        const char* text;
    };
    const Case cases[] = {
        { "default cable", 2, 6, "ENV 2\n> CUTOFF" },
        { "long pair", 11, 10, "WHEEL\n> LFO2 RATE" },
        { "last entries", 12, 12, "RAND\n> NOISE" },
        { "destination off", 3, 0, "free" },
        { "source off", 0, 6, "free" },
        { "both off", 0, 0, "free" },
        { "out of range is held to the last entry", 40, 6, "RAND\n> CUTOFF" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (VantoEditor::cableLegendText (c.source, c.dest), juce::String (c.text)) << c.name;
}

TEST (PanelTexts, EveryLegendFitsItsTwoLinesWithoutSquashing)
{
    // The legend's text area is the cable row (193 wide) less 74 units.
    const float areaWidth = 193.0f - 74.0f;
    const juce::Font font = juce::FontOptions ("Helvetica Neue", 8.5f, juce::Font::bold);
    for (int s = 1; s <= 12; ++s)
        for (int d = 1; d <= 12; ++d)
            for (const auto& line : juce::StringArray::fromLines (VantoEditor::cableLegendText (s, d)))
                EXPECT_LT (kelvo::stringWidth (font, line), areaWidth) << s << " > " << d << ": " << line;
}
