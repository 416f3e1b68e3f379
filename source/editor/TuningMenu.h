#pragma once

#include "../processor/ProcessorTuning.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The rail's tuning button: shows the tuning in use and offers to load a
// Scala scale or keyboard mapping, or to go back to equal temperament.
// Files dropped on the window come here too. What goes wrong is said in a
// message box; the tuning then stays as it was.
class TuningMenu : public juce::TextButton
{
public:
    explicit TuningMenu (ProcessorTuning& tuning);

    // Loads the tuning files among `paths`; true when there was one.
    bool loadFiles (const juce::StringArray& paths);
    // Brings the button's text up to date with the tuning.
    void refresh();

    // The last error shown, for tests.
    juce::String lastError;

private:
    void clicked() override;
    void choose (const juce::String& title, const juce::String& pattern);
    void report (const juce::String& error);
    void repaintWindow();

    ProcessorTuning& tuning;
    std::unique_ptr<juce::FileChooser> chooser;
};
