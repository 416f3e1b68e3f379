#include "RealtimeGuard.h"

#include "editor/VantoEditor.h"
#include "processor/VantoProcessor.h"

#include <gtest/gtest.h>

// The editor's timer runs thirty times a second while the instrument plays:
// a tick in which only the level moves, or nothing does, allocates nothing.
TEST (EditorTick, ATickWithTheLevelMovingAllocatesNothing)
{
    VantoProcessor processor;
    VantoEditor editor (processor);
    editor.timerCallback(); // the first tick catches up with everything

    RealtimeGuard::Scope scope;
    for (int tick = 0; tick < 200; ++tick)
    {
        processor.outputLevel.store ((float) (tick % 7) * 0.1f);
        editor.timerCallback();
    }
    EXPECT_EQ (scope.counts().allocations, 0);
}
