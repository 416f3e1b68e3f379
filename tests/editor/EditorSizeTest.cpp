#include "EditorFixture.h"

#include "../processor/ProcessorTestSupport.h"

using EditorSize = EditorFixture;

TEST_F (EditorSize, TheZoomStepsAndTheStateBlockKeepTheWindowSize)
{
    struct Case
    {
        float scale;
        int width, height;
    };
    for (const auto& c : { Case{ 0.5f, 590, 421 }, Case{ 0.75f, 885, 632 }, Case{ 2.0f, 2360, 1684 }, Case{ 1.5f, 1770, 1263 } })
    {
        editor->zoomMenu.onZoom (c.scale);
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
    }
    EXPECT_EQ (editor->zoomMenu.getButtonText(), "ZOOM 150 %");

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    EXPECT_NE (kelvo_test::stateText (processor).find ("editorWidth=\"1770\""), std::string::npos);

    // Another instance restores the size before its editor opens.
    VantoProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());
    VantoEditor reopened (restored);
    EXPECT_EQ (reopened.getWidth(), 1770);
    EXPECT_EQ (reopened.getHeight(), 1263);

    // A block without a size, or with one out of range or unreadable,
    // leaves the size alone.
    VantoProcessor plain;
    for (const char* width : { "", "99999", "abc", "nan" })
    {
        auto text = kelvo_test::stateText (plain);
        if (*width != 0)
            text.insert (text.find ("<Kelvo ") + 7, "editorWidth=\"" + std::string (width) + "\" ");
        const auto other = kelvo_test::blockWithText (text);
        restored.setStateInformation (other.getData(), (int) other.getSize());
        EXPECT_EQ (restored.editorWidth.load(), 1770) << width;
    }
}
