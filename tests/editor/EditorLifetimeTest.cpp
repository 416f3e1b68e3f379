#include "editor/VantoEditor.h"
#include "processor/VantoProcessor.h"

#include <gtest/gtest.h>

// The framework's leak detector (debug builds) and valgrind or ASan runs of
// this test catch editors, controls or attachments that outlive a close.
TEST (EditorLifetime, OpeningAndClosingFiftyTimesLeavesNothingBehind)
{
    VantoProcessor processor;
    const int desktopComponents = juce::Desktop::getInstance().getNumComponents();

    for (int i = 0; i < 50; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (dynamic_cast<VantoEditor*> (editor.get()), nullptr);
        editor->setSize (590 + 30 * i, 421);
        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }

    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopComponents);

    // The parameters still work after all those attachments are gone.
    auto* cutoff = processor.apvts.getParameter ("cutoff");
    cutoff->setValueNotifyingHost (cutoff->convertTo0to1 (500.0f));
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("cutoff")->load(), 500.0f, 0.01f);
}

// The EXPRESSION panel lives in a call-out box of its own, modal over the
// window: closing the window with it open closes it, and nothing it does
// afterwards reaches the closed window.
TEST (EditorLifetime, ClosingTheWindowClosesTheExpressionPanel)
{
    VantoProcessor processor;
    auto& modal = *juce::ModalComponentManager::getInstance();
    const int modalBefore = modal.getNumModalComponents();
    auto editor = std::make_unique<VantoEditor> (processor);
    editor->expressionMenu.openPanel();
    juce::Component::SafePointer<ExpressionPanel> panel = editor->expressionMenu.panel;
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (modal.getNumModalComponents(), modalBefore + 1);
    editor->expressionMenu.openPanel(); // a second click while it is open opens no other
    EXPECT_EQ (modal.getNumModalComponents(), modalBefore + 1);

    editor.reset();
    EXPECT_EQ (modal.getNumModalComponents(), modalBefore);
    if (panel != nullptr) // deleted once the message loop runs
        panel->rows[0].dest.setSelectedId (kelvo::dest::vca + 1, juce::sendNotificationSync);
    EXPECT_EQ (processor.expression.get(), kelvo::ExpressionSettings{});
}
