#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The framework's message manager and fonts are set up once for the whole
// run, so editor tests can build components and paint snapshots with no
// display.
int main (int argc, char** argv)
{
    // No test reads or writes the user's own preset library.
    const auto presets = juce::File::createTempFile ("kelvo-test-data");
    presets.createDirectory();
    setenv ("XDG_DATA_HOME", presets.getFullPathName().toRawUTF8(), 1);

    juce::ScopedJuceInitialiser_GUI framework;
    ::testing::InitGoogleTest (&argc, argv);
    const int failed = RUN_ALL_TESTS();
    presets.deleteRecursively();
    return failed;
}
