// The rail's MPE and EXPRESSION items on an open editor: the menu's choices
// reach the processor, the EXPRESSION panel edits the routes, and both
// items follow zones that a controller changes by MIDI.

#include "EditorFixture.h"

namespace
{
// The item of this text, looked for in submenus too.
const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}

void choose (const juce::PopupMenu& menu, const juce::String& text)
{
    const auto* item = findItem (menu, text);
    ASSERT_NE (item, nullptr) << text;
    ASSERT_TRUE (item->action != nullptr) << text;
    item->action();
}

const juce::String kArrow = juce::String::charToString ((juce::juce_wchar) 0x2192);
const juce::String kPm = juce::String::charToString ((juce::juce_wchar) 0x00b1);
} // namespace

using ExpressionMenus = EditorFixture;

TEST_F (ExpressionMenus, TurningMpeOnFromTheMenuRoutesPressureAndSlide)
{
    EXPECT_EQ (editor->mpeMenu.getButtonText(), "MPE: off");
    EXPECT_EQ (editor->expressionMenu.getButtonText(), "EXPRESSION: OFF");
    EXPECT_TRUE (findItem (editor->mpeMenu.menu(), "MPE off")->isTicked);

    choose (editor->mpeMenu.menu(), "Lower zone (manager channel 1)");
    const auto on = processor.expression.get();
    EXPECT_EQ (on.zones, kelvo::ExpressionSettings::defaultZones());
    EXPECT_EQ (on.routes, kelvo::ExpressionSettings::defaultRoutes());
    EXPECT_EQ (editor->mpeMenu.getButtonText(), "MPE: lower zone, 15 channels, " + kPm + "48");
    EXPECT_EQ (editor->expressionMenu.getButtonText(), "PRESSURE " + kArrow + " VCA, SLIDE " + kArrow + " CUTOFF");

    // The zone's own submenus, as they read now.
    choose (editor->mpeMenu.menu(), "10 (channels 2-11)");
    choose (editor->mpeMenu.menu(), kPm + "24 semitones"); // the notes' range comes first
    const auto set = processor.expression.get();
    EXPECT_EQ (set.zones.lower.members, 10);
    EXPECT_EQ (set.zones.lower.noteBendRange, 24.0f);
    EXPECT_EQ (set.zones.lower.managerBendRange, 2.0f);
    EXPECT_NE (findItem (editor->mpeMenu.menu(), "Lower zone: channels 2-11"), nullptr);
    EXPECT_NE (findItem (editor->mpeMenu.menu(), "PRESSURE " + kArrow + " VCA +0.70..."), nullptr);

    choose (editor->mpeMenu.menu(), "MPE off");
    EXPECT_FALSE (processor.expression.get().zones.isOn());
    EXPECT_EQ (processor.expression.get().routes, kelvo::ExpressionSettings::defaultRoutes());
}

TEST_F (ExpressionMenus, ThePanelSetsWhereEachRouteGoes)
{
    editor->expressionMenu.openPanel();
    ASSERT_NE (editor->expressionMenu.panel, nullptr);
    auto& slide = editor->expressionMenu.panel->rows[1];
    EXPECT_FALSE (slide.amount.isEnabled());

    // A destination chosen at amount 0 starts where it is heard.
    slide.dest.setSelectedId (kelvo::dest::reso + 1, juce::sendNotificationSync);
    EXPECT_EQ (processor.expression.get().routes.slide, (kelvo::ExpressionRoute{ kelvo::dest::reso, ExpressionPanel::kFirstAmount }));
    EXPECT_TRUE (slide.amount.isEnabled());
    slide.amount.setValue (-0.4, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.expression.get().routes.slide.amount, -0.4f);
    EXPECT_EQ (processor.expression.get().routes.pressure.dest, kelvo::dest::off);
    EXPECT_EQ (editor->expressionMenu.getButtonText(), "PRESSURE: OFF, SLIDE " + kArrow + " RESO");

    // A state or the host changing the routes shows in the open panel.
    auto settings = processor.expression.get();
    settings.routes.pressure = { kelvo::dest::noise, 1.0f };
    processor.expression.set (settings);
    editor->timerCallback();
    EXPECT_EQ (editor->expressionMenu.panel->rows[0].dest.getSelectedId(), kelvo::dest::noise + 1);
    EXPECT_EQ (editor->expressionMenu.panel->rows[0].amount.getValue(), 1.0);
}

namespace
{
// The MPE configuration message on channel 16, an upper zone of five, as
// a controller sends it.
void configureUpperZoneByMidi (VantoProcessor& processor)
{
    processor.setRateAndBufferSizeDetails (48000.0, 64);
    processor.prepareToPlay (48000.0, 64);
    juce::MidiBuffer midi;
    for (const auto& [number, value] : { std::pair{ 101, 0 }, { 100, 6 }, { 6, 5 } })
        midi.addEvent (juce::MidiMessage::controllerEvent (16, number, value), 0);
    juce::AudioBuffer<float> buffer (2, 64);
    processor.processBlock (buffer, midi);
    processor.releaseResources();
}
} // namespace

TEST_F (ExpressionMenus, TheRailFollowsZonesAControllerConfigures)
{
    configureUpperZoneByMidi (processor);
    editor->timerCallback();
    EXPECT_EQ (editor->mpeMenu.getButtonText(), "MPE: upper zone, 5 channels, " + kPm + "48");
    EXPECT_TRUE (findItem (editor->mpeMenu.menu(), "Upper zone (manager channel 16)")->isTicked);
}

TEST_F (ExpressionMenus, UndoingARouteKeepsZonesAControllerConfiguredSince)
{
    editor->expressionMenu.openPanel();
    ASSERT_NE (editor->expressionMenu.panel, nullptr);
    editor->expressionMenu.panel->rows[0].dest.setSelectedId (kelvo::dest::pan + 1, juce::sendNotificationSync);
    configureUpperZoneByMidi (processor);

    ASSERT_TRUE (processor.session.history.undo());
    EXPECT_EQ (processor.expression.get().routes, kelvo::ExpressionRoutes{});
    EXPECT_EQ (processor.expression.get().zones.upper.members, 5);
}

TEST_F (ExpressionMenus, ChoicesAndDragsAreStepsOfTheEditHistory)
{
    auto& history = processor.session.history;
    choose (editor->mpeMenu.menu(), "Both zones (managers 1 and 16)");
    ASSERT_TRUE (history.canUndo());

    // A drag of an amount is one step, however many values it passes.
    editor->expressionMenu.openPanel();
    ASSERT_NE (editor->expressionMenu.panel, nullptr);
    auto& pressure = editor->expressionMenu.panel->rows[0];
    pressure.amount.onDragStart();
    for (const double amount : { 0.6, 0.4, 0.2 })
        pressure.amount.setValue (amount, juce::sendNotificationSync);
    pressure.amount.onDragEnd();
    history.flush();
    EXPECT_FLOAT_EQ (processor.expression.get().routes.pressure.amount, 0.2f);

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (processor.expression.get().routes, kelvo::ExpressionSettings::defaultRoutes());
    EXPECT_TRUE (processor.expression.get().zones.upper.isOn());
    editor->timerCallback();
    EXPECT_NEAR (editor->expressionMenu.panel->rows[0].amount.getValue(), kelvo::ExpressionSettings::defaultRoutes().pressure.amount, 1e-6);

    // Undoing the menu's choice turns MPE off and takes its routes away.
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (processor.expression.get(), kelvo::ExpressionSettings{});
    editor->timerCallback();
    EXPECT_EQ (editor->mpeMenu.getButtonText(), "MPE: off");
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (processor.expression.get().zones.lower.members, 7);
}
