#include "editor/VantoEditor.h"
#include "presets/Presets.h"
#include "processor/VantoProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Points the user preset library at a fresh folder for one test.
struct TemporaryLibraryFolder
{
    TemporaryLibraryFolder()
    {
        folder = juce::File::createTempFile ("kelvo-xdg");
        folder.createDirectory();
        old = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
        setenv ("XDG_DATA_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~TemporaryLibraryFolder()
    {
        setenv ("XDG_DATA_HOME", old.toRawUTF8(), 1);
        folder.deleteRecursively();
    }
    juce::File presets() const { return folder.getChildFile ("Kelvo/Presets"); }

    juce::File folder;
    juce::String old;
};

struct MenuItem
{
    juce::String text;
    int id;
    bool enabled, header, custom;
};

std::vector<MenuItem> menuOf (juce::ComboBox& box)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        if (! item.isSeparator)
            items.push_back ({ item.text, item.itemID, item.isEnabled, item.isSectionHeader, item.customComponent != nullptr });
    }
    return items;
}
} // namespace

class PresetBarTest : public ::testing::Test
{
protected:
    float value (const char* id)
    {
        auto* p = processor.apvts.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    // A knob turned in the editor: one gesture.
    void turn (const char* id, float v)
    {
        auto* p = processor.apvts.getParameter (id);
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (v));
        p->endChangeGesture();
        processor.session.history.flush();
    }

    PresetBar& bar() { return editor->presetBar; }

    TemporaryLibraryFolder library;
    VantoProcessor processor;
    std::unique_ptr<VantoEditor> editor = std::make_unique<VantoEditor> (processor);
};

TEST_F (PresetBarTest, savedPresetIsListedAfterTheFactoryBankUnderItsCategory)
{
    processor.setCurrentProgram (1);
    turn ("cutoff", 321.0f);
    editor->timerCallback();
    EXPECT_TRUE (bar().modifiedMark.isVisible());

    ASSERT_TRUE (bar().saveAs ("My Bass", "Bass", "Me", "warm", false).wasOk());
    EXPECT_TRUE (library.presets().getChildFile ("Bass/My Bass.kelvopreset").existsAsFile());
    editor->timerCallback();
    EXPECT_FALSE (bar().modifiedMark.isVisible());
    EXPECT_EQ (editor->presetBox.getSelectedId(), PresetBar::kUserIdBase);
    EXPECT_EQ (editor->presetBox.getText(), "My Bass");

    const auto items = menuOf (editor->presetBox);
    ASSERT_GE (items.size(), 2u);
    EXPECT_EQ (items[items.size() - 2].text, "User: Bass");
    EXPECT_TRUE (items[items.size() - 2].header);
    EXPECT_EQ (items.back().text, "My Bass");
    EXPECT_EQ (items.back().id, PresetBar::kUserIdBase);

    bool taken = false;
    EXPECT_TRUE (bar().saveAs ("my bass", "Bass", {}, {}, false, &taken).failed());
    EXPECT_TRUE (taken);
    EXPECT_TRUE (bar().saveAs ("", "Bass", {}, {}, false).failed());

    turn ("cutoff", 999.0f);
    editor->timerCallback();
    EXPECT_TRUE (bar().modifiedMark.isVisible());
}

TEST_F (PresetBarTest, choosingAUserPresetLoadsItAndUndoRedoStepOverTheLoad)
{
    processor.setCurrentProgram (1);
    turn ("cutoff", 321.0f);
    ASSERT_TRUE (bar().saveAs ("My Bass", "Bass", {}, {}, false).wasOk());

    processor.setCurrentProgram (4);
    processor.session.history.clear();
    editor->timerCallback();
    editor->presetBox.setSelectedId (PresetBar::kUserIdBase, juce::sendNotificationSync);
    EXPECT_NEAR (value ("cutoff"), 321.0f, 0.01f);
    EXPECT_EQ (processor.session.getLoaded().name, "My Bass");

    const juce::KeyPress undo ('z', juce::ModifierKeys::commandModifier, 0);
    const juce::KeyPress redo ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);
    ASSERT_TRUE (editor->keyPressed (undo) || bar().keyPressed (undo, editor.get()));
    EXPECT_EQ (processor.session.getLoaded().displayName(), "Acid Patch");
    EXPECT_GT (std::abs (value ("cutoff") - 321.0f), 1.0f);
    editor->timerCallback();
    EXPECT_EQ (editor->presetBox.getSelectedId(), 5);
    EXPECT_TRUE (bar().redoButton.isEnabled());

    bar().keyPressed (redo, editor.get());
    EXPECT_EQ (processor.session.getLoaded().name, "My Bass");
    EXPECT_NEAR (value ("cutoff"), 321.0f, 0.01f);
}

TEST_F (PresetBarTest, arrowsStepFromTheFactoryBankIntoTheUserPresetsAndBack)
{
    ASSERT_TRUE (bar().saveAs ("Alpha", "Bass", {}, {}, false).wasOk());
    ASSERT_TRUE (bar().saveAs ("Beta", "Lead", {}, {}, false).wasOk());
    const int last = processor.getNumPrograms() - 1;

    processor.setCurrentProgram (last);
    editor->nextButton.onClick();
    EXPECT_EQ (processor.session.getLoaded().name, "Alpha");
    editor->nextButton.onClick();
    EXPECT_EQ (processor.session.getLoaded().name, "Beta");
    editor->nextButton.onClick();
    EXPECT_EQ (processor.session.getLoaded().kind, LoadedPreset::Kind::factory);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    editor->prevButton.onClick();
    EXPECT_EQ (processor.session.getLoaded().name, "Beta");
}

TEST_F (PresetBarTest, searchFiltersByNameCategoryAndAuthorAsYouType)
{
    ASSERT_TRUE (bar().saveAs ("My Bass", "Bass", "Ann", {}, false).wasOk());
    ASSERT_TRUE (bar().saveAs ("Glass", "Keys", "Bob", {}, false).wasOk());

    struct Case
    {
        const char* text;
        std::vector<juce::String> shown;
    };
    const Case cases[] = {
        { "my bass", { "My Bass" } },
        { "bob", { "Glass" } },
        { "keys", { "Glass" } },
        { "zzz", {} },
    };
    for (const auto& c : cases)
    {
        bar().search.setText (c.text, false);
        bar().search.onTextChange(); // what a typed key triggers
        std::vector<juce::String> shown;
        for (const auto& item : menuOf (editor->presetBox))
            if (! item.header && item.id >= PresetBar::kUserIdBase)
                shown.push_back (item.text);
        EXPECT_EQ (shown, c.shown) << c.text;
    }

    // Factory presets match by name or category too.
    bar().search.setText ("acid", false);
    bar().search.onTextChange();
    const auto items = menuOf (editor->presetBox);
    ASSERT_EQ (items.size(), 2u);
    EXPECT_EQ (items[1].text, "Acid Patch");
}

// Opening the list (a press on the box) rebuilds it from the folder.
TEST_F (PresetBarTest, presetsCopiedInByHandAppearWhenTheListIsReadAgainAndBadOnesAreGreyed)
{
    const auto bass = library.presets().getChildFile ("Bass");
    ASSERT_TRUE (bass.createDirectory().wasOk());
    kelvo::UserPreset preset;
    preset.name = "By Hand";
    preset.category = "Bass";
    preset.sound = *processor.soundXml();
    bass.getChildFile ("By Hand.kelvopreset").replaceWithText (kelvo::presetfile::toText (preset));
    bass.getChildFile ("Broken.kelvopreset").replaceWithText ("<KelvoPreset");

    for (const auto& item : menuOf (editor->presetBox))
        EXPECT_LT (item.id, PresetBar::kUserIdBase) << "not read until the list opens";
    bar().rebuildList();

    const auto items = menuOf (editor->presetBox);
    std::vector<juce::String> user;
    for (const auto& item : items)
        if (item.custom)
            user.push_back ("greyed");
        else if (item.id >= PresetBar::kUserIdBase)
            user.push_back (item.text);
    EXPECT_EQ (user, (std::vector<juce::String>{ "greyed", "By Hand" }));

    // The broken file is skipped by the arrows and left as it was.
    processor.setCurrentProgram (processor.getNumPrograms() - 1);
    editor->nextButton.onClick();
    EXPECT_EQ (processor.session.getLoaded().name, "By Hand");
    EXPECT_EQ (bass.getChildFile ("Broken.kelvopreset").loadFileAsString(), "<KelvoPreset");
}

TEST_F (PresetBarTest, abButtonSwapsSoundsAsOneUndoStep)
{
    processor.setCurrentProgram (4);
    editor->timerCallback();
    bar().abButton.onClick(); // B: a copy of A
    editor->presetBox.setSelectedId (10, juce::sendNotificationSync);
    bar().abButton.onClick();
    editor->timerCallback();
    EXPECT_EQ (processor.getCurrentProgram(), 4);
    EXPECT_EQ (bar().abButton.getButtonText(), "A");
    EXPECT_EQ (bar().copyButton.getButtonText(), "A > B");

    bar().undoButton.onClick();
    EXPECT_EQ (processor.session.getLoaded().program, 9);
    EXPECT_EQ (bar().abButton.getButtonText(), "B");
    EXPECT_EQ (bar().copyButton.getButtonText(), "B > A");
}

// A cable patched in the editor is one step, source, destination and amount together.
TEST_F (PresetBarTest, aCablePatchedInTheEditorIsOneUndoStep)
{
    processor.session.history.clear();
    editor->overlay.connect (kelvo::source::lfo1, kelvo::dest::cutoff);
    processor.session.history.flush();
    int steps = 0;
    while (processor.session.history.undo())
        ++steps;
    EXPECT_EQ (steps, 1);
    for (int k = 0; k < kelvo::kNumCables; ++k)
        EXPECT_FALSE (editor->overlay.getSource (k) == kelvo::source::lfo1 && editor->overlay.getDest (k) == kelvo::dest::cutoff);
}
