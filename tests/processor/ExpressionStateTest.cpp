// The expression settings in what the processor keeps: a state block holds
// the MPE zones and the routes and gives them back, a block from before
// them means MPE off with nothing routed (and is written back as it was),
// a user preset carries the routes but not the zones, and a factory preset
// leaves both alone.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

using namespace kelvo_test;

namespace
{
kelvo::ExpressionSettings playerSettings()
{
    kelvo::ExpressionSettings settings;
    settings.zones.configure (false, 6);
    settings.zones.configure (true, 4);
    settings.zones.setBendRange (false, false, 24.0f);
    settings.zones.setBendRange (true, true, 7.0f);
    settings.routes = { { kelvo::dest::vca, 0.7f }, { kelvo::dest::cutoff, -0.35f } };
    return settings;
}

juce::MemoryBlock saved (VantoProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

kelvo::UserPreset presetOf (VantoProcessor& source)
{
    kelvo::UserPreset preset;
    preset.name = "Mine";
    preset.category = "Bass";
    preset.sound = *source.soundXml();
    return preset;
}
} // namespace

TEST (ExpressionState, aProjectKeepsTheZonesAndTheRoutes)
{
    VantoProcessor source;
    source.expression.set (playerSettings());
    const auto block = saved (source);

    VantoProcessor restored;
    ASSERT_TRUE (restored.restoreState (block.getData(), block.getSize()).soundRestored);
    EXPECT_EQ (restored.expression.get(), playerSettings());
    EXPECT_EQ (saved (restored), block);
}

TEST (ExpressionState, aBlockFromBeforeIsMpeOffWithNothingRoutedAndStaysAsItWas)
{
    for (const auto* name : { "acid-patch-edited.state", "session-before-state-format.state", "partial-block-resaved.state" })
    {
        SCOPED_TRACE (name);
        const auto block = fixture (name);
        VantoProcessor processor;
        processor.expression.set (playerSettings());
        ASSERT_TRUE (processor.restoreState (block.getData(), block.getSize()).soundRestored);
        EXPECT_EQ (processor.expression.get(), kelvo::ExpressionSettings{});

        const auto again = saved (processor);
        const juce::String text (static_cast<const char*> (again.getData()) + 8, again.getSize() - 8);
        EXPECT_FALSE (text.contains ("<MPE"));
        EXPECT_FALSE (text.contains ("<EXPRESSION"));
    }
}

TEST (ExpressionState, aUserPresetCarriesTheRoutesButNotTheZones)
{
    VantoProcessor source;
    auto sourceSettings = playerSettings();
    sourceSettings.routes = { { kelvo::dest::reso, 0.25f }, {} };
    source.expression.set (sourceSettings);
    const auto withRoutes = presetOf (source);

    VantoProcessor processor;
    processor.expression.set (playerSettings());
    ASSERT_TRUE (processor.session.loadUserPreset (withRoutes));
    EXPECT_EQ (processor.expression.get().routes, sourceSettings.routes);
    EXPECT_EQ (processor.expression.get().zones, playerSettings().zones);

    // Saved with both OFF, it brings them back OFF.
    source.expression.set ({});
    ASSERT_TRUE (processor.session.loadUserPreset (presetOf (source)));
    EXPECT_EQ (processor.expression.get().routes, kelvo::ExpressionRoutes{});

    // A preset saved before routes existed says nothing of them; nor does a
    // factory preset.
    processor.expression.set (playerSettings());
    auto older = presetOf (source);
    older.sound.deleteAllChildElementsWithTagName ("EXPRESSION");
    ASSERT_TRUE (processor.session.loadUserPreset (older));
    EXPECT_EQ (processor.expression.get(), playerSettings());
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.expression.get(), playerSettings());
}
