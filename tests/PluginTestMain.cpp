#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The framework's message manager and fonts are set up once for the whole
// run, so editor tests can build components and paint snapshots with no
// display.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
