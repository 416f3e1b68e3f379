#include "EditorFixture.h"

#include <map>

using EditorLayout = EditorFixture;

TEST_F (EditorLayout, OneControlPerTableRowInTableOrderGroupedBySection)
{
    const auto* table = kelvo::paramTable();
    ASSERT_EQ (editor->controls.size(), kelvo::kNumParams);

    std::map<juce::String, std::vector<const char*>> expectedBySection;
    for (int row = 0; row < kelvo::kNumParams; ++row)
    {
        const auto& c = *editor->controls[row];
        EXPECT_STREQ (c.info.id, table[row].id);
        EXPECT_EQ (c.nameLabel.getText(), juce::String (table[row].name));
        // A knob for a continuous row, a selector for a choice; choice rows
        // show no value text.
        EXPECT_EQ (c.knob.isVisible(), table[row].choices == nullptr) << table[row].id;
        EXPECT_EQ (c.valueLabel.isVisible(), table[row].choices == nullptr) << table[row].id;
        EXPECT_EQ (c.box.getNumItems() > 0, table[row].choices != nullptr) << table[row].id;
        expectedBySection[table[row].section].push_back (table[row].id);
    }

    ASSERT_EQ ((int)editor->sections.size(), kelvo::kNumSections);
    for (int i = 0; i < kelvo::kNumSections; ++i)
    {
        const auto& s = editor->sections[(size_t)i];
        EXPECT_EQ (s.name, juce::String (kelvo::sectionOrder()[i]));
        const auto& expected = expectedBySection[s.name];
        ASSERT_EQ (s.controls.size(), expected.size()) << s.name;
        for (size_t k = 0; k < expected.size(); ++k)
            EXPECT_STREQ (s.controls[k]->info.id, expected[k]) << s.name;
    }
}

TEST_F (EditorLayout, ModulesAndCellsSitWhereTheRackPutsThem)
{
    // Columns are filled top to bottom first; "|" separates columns.
    struct Module
    {
        const char* name;
        int x, width, top;
        int cellW, cellH;
        const char* columns;
    };
    const Module modules[] = {
        { "VCO 1", 25, 134, 44, 70, 54, "v1wave v1oct v1shape" },
        { "VCO 2", 161, 228, 44, 70, 54, "v2wave v2oct v2semi | v2fine v2shape v2sync" },
        { "MIXER", 391, 167, 44, 70, 66, "m1 m2 | mnoise mring" },
        { "VCF", 560, 228, 44, 70, 54, "ftype cutoff reso | fkey fdrive" },
        { "VCA", 791, 134, 44, 70, 66, "vcamode vcalvl" },
        { "OUTPUT", 927, 228, 44, 70, 54, "vmode glide bend | dmix rmix volume" },
        { "ENV 1", 25, 208, 392, 70, 66, "e1a e1d | e1s e1r" },
        { "ENV 2", 235, 208, 392, 70, 66, "e2a e2d | e2s e2r" },
        { "LFO 1", 444, 152, 392, 70, 54, "l1wave l1rate l1sync" },
        { "LFO 2", 598, 152, 392, 70, 54, "l2wave l2rate l2sync" },
    };

    EXPECT_EQ (editor->rowTop[0], 44);
    EXPECT_EQ (editor->rowTop[1], 392);

    for (const auto& m : modules)
    {
        SCOPED_TRACE (m.name);
        EXPECT_EQ (section (m.name).bounds, juce::Rectangle<int> (m.x, m.top, m.width, 318));

        const auto columns = juce::StringArray::fromTokens (m.columns, "|", "");
        int previousX = -1;
        for (const auto& column : columns)
        {
            const auto ids = juce::StringArray::fromTokens (column.trim(), " ", "");
            const int x = control (ids[0].toRawUTF8()).getX();
            EXPECT_GT (x, previousX);
            previousX = x;
            for (int row = 0; row < ids.size(); ++row)
            {
                const auto& c = control (ids[row].toRawUTF8());
                EXPECT_EQ (c.getBounds(), juce::Rectangle<int> (x, m.top + 44 + row * m.cellH, m.cellW, m.cellH)) << ids[row];
                // Inside the module's panel, clear of its 8-unit margins.
                EXPECT_GE (c.getX(), m.x + 8) << ids[row];
                EXPECT_LE (c.getRight(), m.x + m.width - 8) << ids[row];
            }
        }
    }

    // One column of three 70-wide cells, centred in the 118-wide interior.
    EXPECT_EQ (control ("v1wave").getX(), 57);
}

TEST_F (EditorLayout, PatchShowsOnlyTheEightAmountKnobsInTwoColumnsOfFour)
{
    EXPECT_EQ (section ("PATCH").bounds, juce::Rectangle<int> (752, 392, 403, 318));
    ASSERT_EQ (editor->cableRows.size(), (size_t)kelvo::kNumCables);

    const int rowY[4] = { 436, 497, 558, 619 };
    for (int c = 0; c < kelvo::kNumCables; ++c)
    {
        SCOPED_TRACE (c + 1);
        const int column = c / 4;
        EXPECT_EQ (editor->cableRows[(size_t)c], juce::Rectangle<int> (760 + 193 * column, rowY[c % 4], 193, 61));

        const auto& source = *editor->controls[kelvo::param::cableSource (c)];
        const auto& dest = *editor->controls[kelvo::param::cableDest (c)];
        const auto& amount = *editor->controls[kelvo::param::cableAmount (c)];
        EXPECT_FALSE (source.isVisible());
        EXPECT_FALSE (dest.isVisible());
        EXPECT_TRUE (amount.isVisible());
        EXPECT_EQ (amount.getBounds(), juce::Rectangle<int> (780 + 193 * column, rowY[c % 4], 52, 61));
    }
}

TEST_F (EditorLayout, HiddenCableSelectorsStayAttachedToTheirParameters)
{
    setFromHost ("c3src", (float)kelvo::source::lfo1);
    setFromHost ("c3dst", (float)kelvo::dest::cutoff);
    EXPECT_EQ (control ("c3src").box.getSelectedId(), kelvo::source::lfo1 + 1);
    EXPECT_EQ (control ("c3dst").box.getSelectedId(), kelvo::dest::cutoff + 1);

    // And the other way: the hidden selector still drives its parameter.
    control ("c3src").box.setSelectedId (kelvo::source::random + 1, juce::sendNotificationSync);
    EXPECT_EQ (raw ("c3src"), (float)kelvo::source::random);
}

TEST_F (EditorLayout, ValueTextFollowsHostAutomationAndDoubleClickRestoresTheDefault)
{
    auto& cutoff = control ("cutoff");
    EXPECT_EQ (cutoff.valueLabel.getText(), "1.20 kHz");

    setFromHost ("cutoff", 440.0f);
    EXPECT_EQ (cutoff.valueLabel.getText(), "440 Hz");
    EXPECT_NEAR (cutoff.knob.getValue(), 440.0, 0.01);

    cutoff.knob.mouseDoubleClick (mouseEvent (cutoff.knob, { 10.0f, 10.0f }, { 10.0f, 10.0f }));
    EXPECT_NEAR (raw ("cutoff"), 1200.0f, 0.01f);
    EXPECT_EQ (cutoff.valueLabel.getText(), "1.20 kHz");

    // A bipolar amount returns to its own default, not to the middle.
    setFromHost ("c4amt", -0.7f);
    auto& amount = control ("c4amt");
    amount.knob.mouseDoubleClick (mouseEvent (amount.knob, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    EXPECT_NEAR (raw ("c4amt"), 0.5f, 1.0e-5f);
}

TEST_F (EditorLayout, KeyboardCoversTheRangeBelowTheRack)
{
    EXPECT_EQ (editor->keyboard.getBounds(), juce::Rectangle<int> (14, 764, 1152, 68));
    EXPECT_EQ (editor->keyboard.getRangeStart(), 24);
    EXPECT_EQ (editor->keyboard.getRangeEnd(), 108);
    // 50 white keys from C to C fill the width exactly.
    EXPECT_FLOAT_EQ (editor->keyboard.getKeyWidth() * 50.0f, 1152.0f);
}

TEST_F (EditorLayout, WindowScalesAtAFixedAspectRatioBetweenHalfAndDoubleSize)
{
    EXPECT_EQ (editor->getWidth(), 1180);
    EXPECT_EQ (editor->getHeight(), 842);
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    struct Case
    {
        const char* name;
        int requestedWidth;
        int width, height;
    };
    const Case cases[] = {
        { "smallest", 590, 590, 421 },
        { "design size", 1180, 1180, 842 },
        { "largest", 2360, 2360, 1684 },
        { "below the limit", 300, 590, 421 },
        { "above the limit", 5000, 2360, 1684 },
    };

    const auto& cutoff = control ("cutoff");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A drag of the right edge, as a host's resizer makes it.
        constrainer->setBoundsForComponent (editor.get(), { 0, 0, c.requestedWidth, editor->getHeight() }, false, false, false, true);
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);

        // The layout is untouched; one transform scales everything.
        const float s = (float)c.width / 1180.0f;
        EXPECT_EQ (cutoff.getBounds(), juce::Rectangle<int> (560 + 8 + (106 - 70) / 2, 44 + 44 + 54, 70, 54));
        const auto onScreen = editor->getLocalArea (&cutoff, cutoff.getLocalBounds().toFloat());
        EXPECT_NEAR (onScreen.getX(), (float)cutoff.getX() * s, 0.01f);
        EXPECT_NEAR (onScreen.getWidth(), 70.0f * s, 0.01f);
    }
}
