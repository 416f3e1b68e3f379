#include "ProcessorTestSupport.h"

#include "presets/Presets.h"

#include <gtest/gtest.h>

using namespace kelvo_test;

namespace
{
juce::MemoryBlock saveState (VantoProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void loadState (VantoProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// The values a factory preset leaves: table defaults with its settings.
Snapshot factorySound (int program)
{
    return kelvo::programValues (program);
}

void expectSound (VantoProcessor& processor, const Snapshot& expected, const char* context)
{
    const auto actual = snapshot (processor);
    for (int i = 0; i < kelvo::kNumParams; ++i)
        EXPECT_NEAR (actual[(size_t) i], expected[(size_t) i], 1e-4f * std::max (1.0f, std::abs (expected[(size_t) i])))
            << context << ": " << kelvo::paramTable()[i].id;
}

kelvo::UserPreset userPreset (const char* name, const char* category, float cutoff, const kelvo::ExpressionRoutes& routes = {})
{
    VantoProcessor source;
    source.setCurrentProgram (1);
    setValue (source, "cutoff", cutoff);
    source.expression.setRoutes (routes);
    kelvo::UserPreset preset;
    preset.name = name;
    preset.category = category;
    preset.sound = *source.soundXml();
    return preset;
}

// A knob turned as the editor's attachment turns it: one gesture around
// several changes.
void drag (VantoProcessor& processor, const char* id, std::initializer_list<float> values)
{
    auto& p = parameter (processor, id);
    p.beginChangeGesture();
    for (float v : values)
        p.setValueNotifyingHost (p.convertTo0to1 (v));
    p.endChangeGesture();
}

// Routes as the editor's EXPRESSION panel changes them: a choice is one
// step of the history, a dragged amount one gesture.
void chooseRoutes (VantoProcessor& processor, const kelvo::ExpressionRoutes& routes)
{
    processor.session.history.record ("Expression", [&]
                                      { processor.expression.setRoutes (routes); });
}

void dragRoutes (VantoProcessor& processor, const kelvo::ExpressionRoutes& routes)
{
    auto& history = processor.session.history;
    history.beginGesture();
    processor.expression.setRoutes (routes);
    history.endGesture();
    history.flush();
}

const kelvo::ExpressionRoutes kRoutesA{ { kelvo::dest::vca, 0.7f }, { kelvo::dest::cutoff, 0.6f } };
const kelvo::ExpressionRoutes kRoutesB{ { kelvo::dest::reso, -0.25f }, {} };

kelvo::MpeZoneLayout lowerZone (int members)
{
    kelvo::MpeZoneLayout zones;
    zones.configure (false, members);
    return zones;
}
} // namespace

// A block stored before the loaded-preset record existed: Acid Patch with
// the cutoff at 800 Hz, cable 2 at -0.25 and the voice mode at MONO.
TEST (LoadedPresetRecord, aBlockWithoutTheRecordRestoresAsBeforeAndShowsItsProgramModified)
{
    const auto file = juce::File (KELVO_GOLDEN_DIR).getSiblingFile ("processor/fixtures/acid-patch-edited.state");
    juce::MemoryBlock block;
    ASSERT_TRUE (file.loadFileAsData (block));

    auto expected = factorySound (4);
    expected[(size_t) kelvo::findParam ("cutoff")] = 800.0f;
    expected[(size_t) kelvo::findParam ("c2amt")] = -0.25f;
    expected[(size_t) kelvo::findParam ("vmode")] = 1.0f;

    VantoProcessor processor;
    setValue (processor, "reso", 0.9f);
    loadState (processor, block);
    expectSound (processor, expected, "fixture");
    EXPECT_EQ (processor.getCurrentProgram(), 4);
    EXPECT_EQ (processor.session.getLoaded().kind, LoadedPreset::Kind::factory);
    EXPECT_EQ (processor.session.getLoaded().displayName(), "Acid Patch");
    EXPECT_TRUE (processor.session.isModified());

    // The same program without edits is not modified.
    VantoProcessor plain;
    plain.setCurrentProgram (4);
    auto text = stateText (plain);
    text = text.substr (0, text.find ("<LOADED")) + "</Kelvo>";
    VantoProcessor reopened;
    loadState (reopened, blockWithText (text));
    EXPECT_EQ (reopened.getCurrentProgram(), 4);
    EXPECT_FALSE (reopened.session.isModified());
}

TEST (LoadedPresetRecord, aFreshProcessorPlaysInitUnmodified)
{
    VantoProcessor processor;
    EXPECT_EQ (processor.session.getLoaded().displayName(), "Init");
    EXPECT_FALSE (processor.session.isModified());
    setValue (processor, "reso", 0.61f);
    EXPECT_TRUE (processor.session.isModified());
}

TEST (LoadedPresetRecord, theProjectRemembersTheUserPresetAndItsMark)
{
    for (const bool edited : { false, true })
    {
        VantoProcessor processor;
        ASSERT_TRUE (processor.session.loadUserPreset (userPreset ("My Bass", "Bass", 300.0f)));
        EXPECT_FALSE (processor.session.isModified());
        if (edited)
            setValue (processor, "reso", 0.77f);

        const auto block = saveState (processor);
        VantoProcessor reopened;
        loadState (reopened, block);
        const auto record = reopened.session.getLoaded();
        EXPECT_EQ (record.kind, LoadedPreset::Kind::user);
        EXPECT_EQ (record.name, "My Bass");
        EXPECT_EQ (record.category, "Bass");
        EXPECT_EQ (reopened.session.isModified(), edited);
        EXPECT_NEAR (valueOf (reopened, "cutoff"), 300.0f, 0.01f);

        // Saved again, the block holds one record, not two.
        const auto again = stateText (reopened);
        EXPECT_EQ (again.find ("<LOADED"), again.rfind ("<LOADED"));
        EXPECT_EQ (again.find ("<COMPARE"), again.rfind ("<COMPARE"));
    }
}

// The routes are part of the sound a user preset saves, so changing them
// marks the preset as changing a knob does; a factory preset leaves them
// alone, so they count as they were when it was loaded. The zones belong
// to the controller and never mark it.
TEST (LoadedPresetRecord, aRouteChangeMarksThePresetAndUndoingItClearsTheMark)
{
    const struct
    {
        const char* name;
        void (*load) (VantoProcessor&);
    } loads[] = {
        { "factory", [] (VantoProcessor& p)
          { p.setCurrentProgram (4); } },
        { "user, both routes OFF", [] (VantoProcessor& p)
          { p.session.loadUserPreset (userPreset ("Plain", "Bass", 300.0f)); } },
        { "user, routed", [] (VantoProcessor& p)
          { p.session.loadUserPreset (userPreset ("Routed", "Lead", 300.0f, kRoutesA)); } },
    };
    const struct
    {
        const char* name;
        void (*change) (VantoProcessor&, const kelvo::ExpressionRoutes&);
    } changes[] = { { "a choice", chooseRoutes }, { "a drag", dragRoutes } };

    for (const auto& load : loads)
        for (const auto& change : changes)
        {
            SCOPED_TRACE (std::string (load.name) + ", " + change.name);
            VantoProcessor processor;
            processor.expression.set ({ {}, kRoutesB });
            auto& history = processor.session.history;
            history.record ("Load", [&]
                            { load.load (processor); });
            const auto loadedRoutes = processor.expression.get().routes;
            ASSERT_FALSE (processor.session.isModified());

            auto edited = loadedRoutes;
            edited.slide = { kelvo::dest::pan, 0.5f };
            change.change (processor, edited);
            EXPECT_TRUE (processor.session.isModified());
            EXPECT_NE (stateText (processor).find ("modified=\"1\""), std::string::npos) << "the project keeps the mark";

            ASSERT_TRUE (history.undo());
            EXPECT_EQ (processor.expression.get().routes, loadedRoutes);
            EXPECT_FALSE (processor.session.isModified());
            ASSERT_TRUE (history.redo());
            EXPECT_TRUE (processor.session.isModified());
            ASSERT_TRUE (history.undo());

            processor.expression.set ({ lowerZone (7), loadedRoutes });
            EXPECT_FALSE (processor.session.isModified()) << "zones are the controller's";
        }
}

TEST (LoadedPresetRecord, unusableRecordsFallBackToTheProgramNumber)
{
    const char* records[] = {
        "<LOADED kind=\"factory\" program=\"99\" modified=\"0\"/>",
        "<LOADED kind=\"factory\" program=\"nan\"/>",
        "<LOADED kind=\"user\" name=\"  \"/>",
        "<LOADED kind=\"other\"/>",
    };
    for (const auto* r : records)
    {
        VantoProcessor processor;
        loadState (processor, blockWithText (std::string ("<Kelvo program=\"2\">") + r + "</Kelvo>"));
        EXPECT_EQ (processor.session.getLoaded().kind, LoadedPreset::Kind::factory) << r;
        EXPECT_EQ (processor.session.getLoaded().program, 2) << r;
    }
}

// A preset's sound passes the checks of a state block: values held to
// range, unreadable or absent values keep the current value, and a
// parameter the preset does not mention takes its default, as with a
// factory preset.
TEST (UserPresetLoad, valuesAreHeldToRangeAndMissingOnesKeepTheCurrentValue)
{
    kelvo::UserPreset preset;
    preset.name = "Odd";
    preset.category = "Bass";
    preset.sound = *juce::parseXML ("<Kelvo><PARAM id=\"cutoff\" value=\"1e30\"/><PARAM id=\"reso\" value=\"-5\"/>"
                                    "<PARAM id=\"volume\" value=\"nan\"/><PARAM id=\"vmode\" value=\"7\"/><PARAM id=\"glide\"/></Kelvo>");
    VantoProcessor processor;
    setValue (processor, "volume", -7.0f);
    setValue (processor, "fdrive", 0.3f);
    setValue (processor, "glide", 0.25f);
    ASSERT_TRUE (processor.session.loadUserPreset (preset));
    EXPECT_EQ (valueOf (processor, "cutoff"), 20000.0f);
    EXPECT_EQ (valueOf (processor, "reso"), 0.0f);
    EXPECT_NEAR (valueOf (processor, "volume"), -7.0f, 1e-4f);
    EXPECT_EQ (valueOf (processor, "vmode"), 1.0f);
    EXPECT_NEAR (valueOf (processor, "glide"), 0.25f, 1e-4f);
    EXPECT_NEAR (valueOf (processor, "fdrive"), kelvo::paramTable()[kelvo::findParam ("fdrive")].def, 1e-4f);

    preset.sound = juce::XmlElement ("NotKelvo");
    EXPECT_FALSE (processor.session.loadUserPreset (preset));
    EXPECT_EQ (processor.session.getLoaded().name, "Odd");
}

// Tuning and MIDI learn belong to the instrument, not to a sound: loading
// a preset keeps them, restoring a state block replaces them.
TEST (UserPresetLoad, keepsTheTuningAndTheLearnedControllers)
{
    VantoProcessor processor;
    ASSERT_TRUE (processor.tuning.loadScale ("! five.scl\nFive equal steps\n 5\n!\n240.\n480.\n720.\n960.\n2/1\n", "five").isEmpty());
    processor.midiLearn.bind (74, kelvo::findParam ("cutoff"));

    ASSERT_TRUE (processor.session.loadUserPreset (userPreset ("Mine", "Bass", 400.0f)));
    EXPECT_FALSE (processor.tuning.isDefault());
    EXPECT_EQ (processor.midiLearn.sourceOf (kelvo::findParam ("cutoff")), 74);
    EXPECT_NEAR (valueOf (processor, "cutoff"), 400.0f, 0.01f);
}

TEST (Undo, aWholeDragIsOneStepAndHostAutomationIsNotRecorded)
{
    VantoProcessor processor;
    auto& history = processor.session.history;

    drag (processor, "cutoff", { 500.0f, 700.0f, 900.0f });
    history.flush();
    setValue (processor, "reso", 0.8f); // automation: no gesture
    history.flush();
    drag (processor, "volume", { -3.0f });
    history.flush();

    ASSERT_TRUE (history.undo());
    EXPECT_NEAR (valueOf (processor, "volume"), kelvo::paramTable()[kelvo::findParam ("volume")].def, 1e-4f);
    EXPECT_NEAR (valueOf (processor, "cutoff"), 900.0f, 0.01f);
    ASSERT_TRUE (history.undo());
    EXPECT_NEAR (valueOf (processor, "cutoff"), kelvo::paramTable()[kelvo::findParam ("cutoff")].def, 0.01f);
    EXPECT_NEAR (valueOf (processor, "reso"), 0.8f, 1e-4f) << "automation stays";
    EXPECT_FALSE (history.undo());

    ASSERT_TRUE (history.redo());
    EXPECT_NEAR (valueOf (processor, "cutoff"), 900.0f, 0.01f);
    ASSERT_TRUE (history.redo());
    EXPECT_NEAR (valueOf (processor, "volume"), -3.0f, 1e-4f);
    EXPECT_FALSE (history.redo());
}

// A cable is three parameters changed in one go: one step.
TEST (Undo, aCablePatchedAsThreeGesturesInOneTurnIsOneStep)
{
    VantoProcessor processor;
    drag (processor, "c3src", { 2.0f });
    drag (processor, "c3dst", { 5.0f });
    drag (processor, "c3amt", { 0.5f });
    processor.session.history.flush();
    drag (processor, "c3amt", { -0.4f });
    processor.session.history.flush();

    ASSERT_TRUE (processor.session.history.undo());
    EXPECT_NEAR (valueOf (processor, "c3amt"), 0.5f, 1e-4f);
    EXPECT_EQ (valueOf (processor, "c3src"), 2.0f);
    ASSERT_TRUE (processor.session.history.undo());
    EXPECT_EQ (valueOf (processor, "c3src"), 0.0f);
    EXPECT_EQ (valueOf (processor, "c3dst"), 0.0f);
    EXPECT_FALSE (processor.session.history.canUndo());
}

TEST (Undo, presetLoadsAndAbSwapsAreStepsWithTheirRecords)
{
    VantoProcessor processor;
    auto& history = processor.session.history;
    history.record ("Load", [&]
                    { processor.setCurrentProgram (4); });
    drag (processor, "cutoff", { 1234.0f });
    history.flush();
    const auto edited = snapshot (processor);
    const auto mine = userPreset ("My Bass", "Bass", 321.0f);
    history.record ("Load", [&]
                    { processor.session.loadUserPreset (mine); });
    EXPECT_EQ (processor.session.getLoaded().name, "My Bass");

    history.record ("A/B", [&]
                    { processor.session.toggleCompare(); }); // B is empty: a copy
    EXPECT_EQ (processor.session.compare.activeSlot(), 1);
    history.record ("Load", [&]
                    { processor.setCurrentProgram (4); });
    history.record ("A/B", [&]
                    { processor.session.toggleCompare(); });
    EXPECT_EQ (processor.session.compare.activeSlot(), 0);
    EXPECT_EQ (processor.session.getLoaded().name, "My Bass");
    EXPECT_NEAR (valueOf (processor, "cutoff"), 321.0f, 0.01f);

    ASSERT_TRUE (history.undo()); // the swap back
    EXPECT_EQ (processor.session.compare.activeSlot(), 1);
    expectSound (processor, factorySound (4), "B holds Acid Patch");
    EXPECT_EQ (processor.session.getLoaded().displayName(), "Acid Patch");
    ASSERT_TRUE (history.undo()); // the load into B
    ASSERT_TRUE (history.undo()); // the first swap
    EXPECT_EQ (processor.session.compare.activeSlot(), 0);
    ASSERT_TRUE (history.undo()); // the user preset load
    expectSound (processor, edited, "the edit before loading");
    EXPECT_EQ (processor.session.getLoaded().displayName(), "Acid Patch");
    EXPECT_TRUE (processor.session.isModified());

    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (history.redo());
    EXPECT_EQ (processor.session.getLoaded().name, "My Bass");
    EXPECT_EQ (processor.session.compare.activeSlot(), 0);
}

TEST (Undo, theHistoryKeepsTheLastHundredSteps)
{
    VantoProcessor processor;
    for (int i = 1; i <= 150; ++i)
    {
        drag (processor, "cutoff", { 100.0f + (float) i });
        processor.session.history.flush();
    }
    int undone = 0;
    while (processor.session.history.undo())
        ++undone;
    EXPECT_EQ (undone, EditHistory::kMaxSteps);
    EXPECT_NEAR (valueOf (processor, "cutoff"), 150.0f, 0.01f);
}

TEST (Compare, toggleSwapsTwoCompleteSoundsAndCopyFillsTheOtherSlot)
{
    VantoProcessor processor;
    processor.setCurrentProgram (4);
    processor.session.toggleCompare(); // B starts as a copy of A
    EXPECT_EQ (processor.session.compare.activeSlot(), 1);
    expectSound (processor, factorySound (4), "copy");

    processor.setCurrentProgram (9);
    processor.session.toggleCompare();
    expectSound (processor, factorySound (4), "A");
    EXPECT_EQ (processor.session.getLoaded().program, 4);
    processor.session.toggleCompare();
    expectSound (processor, factorySound (9), "B");
    EXPECT_EQ (processor.session.getLoaded().program, 9);

    processor.session.copyToOtherSlot(); // B > A
    processor.session.toggleCompare();
    expectSound (processor, factorySound (9), "A after the copy");
}

TEST (Compare, theSlotAsideIsStoredInTheStateBlockAndReadStrictly)
{
    VantoProcessor processor;
    processor.setCurrentProgram (4);
    processor.session.toggleCompare();
    processor.setCurrentProgram (9);
    setValue (processor, "cutoff", 555.0f);

    VantoProcessor reopened;
    loadState (reopened, saveState (processor));
    EXPECT_EQ (reopened.session.compare.activeSlot(), 1);
    EXPECT_NEAR (valueOf (reopened, "cutoff"), 555.0f, 0.01f);
    EXPECT_TRUE (reopened.session.isModified());
    reopened.session.toggleCompare();
    expectSound (reopened, factorySound (4), "A restored");
    EXPECT_FALSE (reopened.session.isModified());
    EXPECT_EQ (reopened.session.getLoaded().displayName(), "Acid Patch");

    // Stored values that are not numbers keep the playing sound's; others
    // are held to range.
    VantoProcessor strict;
    loadState (strict, blockWithText ("<Kelvo><PARAM id=\"cutoff\" value=\"1000\"/><COMPARE active=\"A\"><ASIDE>"
                                      "<VALUE param=\"cutoff\" value=\"nan\"/><VALUE param=\"reso\" value=\"9\"/>"
                                      "<VALUE param=\"vmode\" value=\"0.6\"/></ASIDE></COMPARE></Kelvo>"));
    strict.session.toggleCompare();
    EXPECT_NEAR (valueOf (strict, "cutoff"), 1000.0f, 0.01f);
    EXPECT_EQ (valueOf (strict, "reso"), 1.0f);
    EXPECT_EQ (valueOf (strict, "vmode"), 1.0f);
}

// The routes are part of each slot's sound; the zones stay with the
// controller whichever slot plays.
TEST (Compare, aSwapCarriesTheRoutesAndLeavesTheZones)
{
    VantoProcessor processor;
    processor.expression.set ({ lowerZone (15), kRoutesA });
    processor.setCurrentProgram (4);
    processor.session.toggleCompare(); // B starts as a copy of A
    EXPECT_EQ (processor.expression.get().routes, kRoutesA);
    processor.expression.setRoutes (kRoutesB);
    EXPECT_TRUE (processor.session.isModified());

    const struct
    {
        int slot;
        kelvo::ExpressionRoutes routes;
        bool modified;
    } swaps[] = { { 0, kRoutesA, false }, { 1, kRoutesB, true }, { 0, kRoutesA, false } };
    for (const auto& swap : swaps)
    {
        SCOPED_TRACE (swap.slot);
        processor.expression.set ({ lowerZone (5 + swap.slot), processor.expression.get().routes }); // a controller's configuration
        processor.session.toggleCompare();
        EXPECT_EQ (processor.session.compare.activeSlot(), swap.slot);
        EXPECT_EQ (processor.expression.get().routes, swap.routes);
        EXPECT_EQ (processor.expression.get().zones, lowerZone (5 + swap.slot));
        EXPECT_EQ (processor.session.isModified(), swap.modified);
    }

    processor.session.copyToOtherSlot(); // A > B
    processor.session.toggleCompare();
    EXPECT_EQ (processor.expression.get().routes, kRoutesA);
}

TEST (Compare, theRoutesAsideAreStoredWithTheSlotAndASlotFromBeforeHasNone)
{
    VantoProcessor processor;
    processor.expression.setRoutes (kRoutesA);
    processor.setCurrentProgram (4);
    processor.session.toggleCompare();
    processor.setCurrentProgram (9);
    processor.expression.setRoutes (kRoutesB);
    const auto block = saveState (processor);

    VantoProcessor reopened;
    loadState (reopened, block);
    EXPECT_EQ (reopened.expression.get().routes, kRoutesB);
    EXPECT_EQ (saveState (reopened), block);
    reopened.session.toggleCompare();
    EXPECT_EQ (reopened.expression.get().routes, kRoutesA);
    EXPECT_FALSE (reopened.session.isModified());
    EXPECT_EQ (reopened.session.getLoaded().displayName(), "Acid Patch");

    // A slot aside without routes is written as before: no EXPRESSION in COMPARE.
    reopened.expression.setRoutes ({});
    reopened.session.copyToOtherSlot();
    reopened.expression.setRoutes (kRoutesB);
    const auto text = stateText (reopened);
    const auto start = text.find ("<COMPARE");
    const auto compare = text.substr (start, text.find ("</COMPARE>") - start);
    EXPECT_EQ (compare.find ("<EXPRESSION"), std::string::npos) << compare;

    // A block saved before routes existed keeps a slot aside that had none.
    VantoProcessor older;
    older.expression.setRoutes (kRoutesB);
    const auto before = fixture ("session-before-state-format.state");
    loadState (older, before);
    EXPECT_EQ (saveState (older), before);
    older.session.toggleCompare();
    EXPECT_EQ (older.expression.get().routes, kelvo::ExpressionRoutes{});
}
