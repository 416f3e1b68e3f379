#include "EditorFixture.h"

#include "editor/Palette.h"
#include "presets/Presets.h"

namespace
{
// Records what the processor tells its host.
struct HostDisplay : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        programChanges += details.programChanged ? 1 : 0;
    }
    int programChanges = 0;
};
} // namespace

class PresetBrowser : public EditorFixture
{
protected:
    void SetUp() override { processor.addListener (&host); }
    void TearDown() override { processor.removeListener (&host); }

    void tick() { editor->timerCallback(); }

    HostDisplay host;
};

TEST_F (PresetBrowser, MenuGroupsPresetsUnderCategoryHeadersWithIdsOneAboveTheProgram)
{
    const auto& bank = kelvo::presets();
    juce::StringArray expected;
    for (auto* const* category = kelvo::presetCategories(); *category != nullptr; ++category)
    {
        expected.add (juce::String ("# ") + *category);
        for (size_t i = 0; i < bank.size(); ++i)
            if (juce::String (bank[i].category) == *category)
                expected.add (juce::String ((int)i + 1) + " " + bank[i].name);
    }

    juce::StringArray shown;
    for (juce::PopupMenu::MenuItemIterator it (*editor->presetBox.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            shown.add ("# " + item.text);
        else if (! item.isSeparator)
        {
            shown.add (juce::String (item.itemID) + " " + item.text);
            EXPECT_TRUE (item.isEnabled);
            EXPECT_FALSE (item.isTicked);
        }
    }
    EXPECT_EQ (shown, expected);
    EXPECT_EQ (editor->presetBox.getTooltip(), "Presets. Arrows step through them.");
}

TEST_F (PresetBrowser, ChoosingAnItemAppliesItsProgramAndTellsTheHost)
{
    const int n = processor.getNumPrograms();
    ASSERT_GE (n, 2);
    const int program = n - 1;

    setFromHost ("cutoff", 77.0f); // an edit the preset must overwrite
    editor->presetBox.setSelectedId (program + 1, juce::sendNotificationSync);

    EXPECT_EQ (processor.getCurrentProgram(), program);
    EXPECT_NE (raw ("cutoff"), 77.0f);
    EXPECT_EQ (host.programChanges, 1);
}

TEST_F (PresetBrowser, ArrowsStepThroughTheProgramsAndWrapAround)
{
    const int n = processor.getNumPrograms();
    ASSERT_GE (n, 2);
    struct Case
    {
        const char* name;
        int from;
        bool next;
        int to;
    };
    const Case cases[] = {
        { "next", 0, true, 1 },
        { "next wraps from the last to the first", n - 1, true, 0 },
        { "previous wraps from the first to the last", 0, false, n - 1 },
        { "previous", n - 1, false, n - 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor.setCurrentProgram (c.from);
        host.programChanges = 0;
        (c.next ? editor->nextButton : editor->prevButton).onClick();
        EXPECT_EQ (processor.getCurrentProgram(), c.to);
        EXPECT_EQ (host.programChanges, 1);

        tick();
        EXPECT_EQ (editor->presetBox.getSelectedId(), c.to + 1);
        EXPECT_EQ (editor->presetBox.getText(), processor.getProgramName (c.to));
    }
}

TEST_F (PresetBrowser, RestoredProgramIsShownWithoutBeingApplied)
{
    if (processor.getNumPrograms() < 6)
        GTEST_SKIP() << "needs a bank of at least six presets";

    processor.setCurrentProgram (5);
    setFromHost ("cutoff", 333.0f);
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    processor.setCurrentProgram (0);
    tick();
    ASSERT_EQ (editor->presetBox.getSelectedId(), 1);

    host.programChanges = 0;
    processor.setStateInformation (state.getData(), (int)state.getSize());
    tick();

    EXPECT_EQ (editor->presetBox.getSelectedId(), 6);
    EXPECT_NEAR (raw ("cutoff"), 333.0f, 0.01f); // the stored edit survives
    EXPECT_EQ (host.programChanges, 0);
}

TEST_F (PresetBrowser, TimerFollowsCablesChangedFromTheHost)
{
    // Cable 1 is unplugged so that only cable 3 ends at the LFO 1 jack.
    setFromHost ("c1src", 0.0f);
    setFromHost ("c3src", (float)kelvo::source::lfo1);
    setFromHost ("c3dst", (float)kelvo::dest::cutoff);
    tick();

    auto& amount = control ("c3amt");
    EXPECT_TRUE (amount.knob.isEnabled());
    EXPECT_FALSE (control ("c1amt").knob.isEnabled());
    EXPECT_EQ (editor->lastCables[2], std::make_pair (3.0f, 6.0f));

    // The plug at cable 3's source jack carries cable 3's colour.
    const juce::Point<int> lfoJack (494 + 1, 670 + 1);
    EXPECT_EQ (snapshot().getPixelAt (lfoJack.x, lfoJack.y), cableColour (2));

    setFromHost ("c3dst", 0.0f);
    tick();
    EXPECT_FALSE (amount.knob.isEnabled());
    EXPECT_EQ (editor->lastCables[2], std::make_pair (3.0f, 0.0f));
    EXPECT_NE (snapshot().getPixelAt (lfoJack.x, lfoJack.y), cableColour (2));
}

TEST_F (PresetBrowser, TimerDisablesRateKnobsWhileTheirLfoIsSynced)
{
    struct Case
    {
        const char* sync;
        const char* rate;
        float value;
        bool enabled;
    };
    const Case cases[] = {
        { "l1sync", "l1rate", 3.0f, false }, // 1/4
        { "l1sync", "l1rate", 0.0f, true },  // FREE
        { "l2sync", "l2rate", 5.0f, false }, // 1/16
        { "l2sync", "l2rate", 0.0f, true },
    };
    for (const auto& c : cases)
    {
        setFromHost (c.sync, c.value);
        tick();
        EXPECT_EQ (control (c.rate).knob.isEnabled(), c.enabled) << c.sync << " = " << c.value;
    }
}

TEST_F (PresetBrowser, LevelRepaintsOnlyWhenItMovesMoreThanOneHundredth)
{
    struct Step
    {
        float level;
        float painted; // the level the lamp shows afterwards
    };
    const Step steps[] = {
        { 0.005f, 0.0f },  // too small a change: no repaint
        { 0.02f, 0.02f },  // repainted
        { 0.025f, 0.02f }, // measured from the last repaint, not the last tick
        { 0.035f, 0.035f },
        { 0.0f, 0.0f },
    };
    for (const auto& s : steps)
    {
        processor.outputLevel.store (s.level);
        tick();
        EXPECT_FLOAT_EQ (editor->lastLevel, s.painted) << s.level;
    }
}
