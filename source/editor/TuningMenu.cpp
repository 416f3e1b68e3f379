/*
 * Shows the current tuning on a button and changes it through a popup menu. Both the file dialog
 * and files dropped on the editor end in loadFiles(), which passes failures on to report(). The
 * button text is a copy that does not follow the tuning by itself, so refresh() has to run after a
 * change. Dialogs are asynchronous, so their callbacks hold a SafePointer and do nothing once the
 * button is gone.
 */
#include "TuningMenu.h"

TuningMenu::TuningMenu (ProcessorTuning& t)
    : tuning (t)
{
    setTooltip ("Tuning: load a Scala scale (.scl) or keyboard mapping (.kbm), or drop one on the window.");
    refresh();
}

void TuningMenu::refresh()
{
    const auto text = "TUNING: " + tuning.describe();
    if (getButtonText() != text)
        setButtonText (text);
}

void TuningMenu::clicked()
{
    juce::PopupMenu menu;
    menu.addItem ("Load scale (.scl)...", [this]
                  { choose ("Load a Scala scale", "*.scl;*.SCL"); });
    menu.addItem ("Load keyboard mapping (.kbm)...", [this]
                  { choose ("Load a Scala keyboard mapping", "*.kbm;*.KBM"); });
    menu.addSeparator();
    menu.addItem ("Reset scale", [this]
                  { tuning.resetScale(); refresh(); });
    menu.addItem ("Reset keyboard mapping", [this]
                  { tuning.resetMapping(); refresh(); });
    menu.addItem ("Equal temperament (12-TET)", ! tuning.isDefault(), false, [this]
                  { tuning.reset(); refresh(); });
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this));
}

void TuningMenu::choose (const juce::String& title, const juce::String& pattern)
{
    // The chooser is a member because it must outlive this call: launchAsync() returns at once,
    // and destroying the FileChooser would end the dialog.
    chooser = std::make_unique<juce::FileChooser> (title, juce::File(), pattern);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<TuningMenu> (this)] (const juce::FileChooser& fc)
                          {
                              if (safe == nullptr)
                                  return;
                              safe->repaintWindow();
                              // A cancelled dialog gives an empty File, and then nothing is
                              // loaded.
                              if (fc.getResult() != juce::File())
                                  safe->loadFiles ({ fc.getResult().getFullPathName() });
                          });
}

// Paths that are not tuning files are skipped without an error. The result tells whether a tuning
// file was present, not whether it loaded: a single broken .scl still gives true.
bool TuningMenu::loadFiles (const juce::StringArray& paths)
{
    bool any = false;
    juce::StringArray errors;
    for (const auto& path : paths)
    {
        if (! ProcessorTuning::isTuningFile (path))
            continue;
        any = true;
        const auto error = tuning.loadFile (juce::File (path));
        if (error.isNotEmpty())
            errors.add (error);
    }
    refresh();
    // Errors are gathered over the whole list, so several bad files give one box with a line for
    // each.
    if (! errors.isEmpty())
        report (errors.joinIntoString ("\n"));
    return any;
}

void TuningMenu::report (const juce::String& error)
{
    lastError = error;
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        return; // painted headless: nowhere to show a box
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "The tuning was not changed", error, {}, this,
                                            juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<TuningMenu> (this)] (int)
                                                                                 {
                                                                                     if (safe != nullptr)
                                                                                         safe->repaintWindow(); }));
}

// Where a dialog closed, some window systems leave its picture until the
// window beneath is painted again.
void TuningMenu::repaintWindow()
{
    if (auto* top = getTopLevelComponent())
        top->repaint();
}
