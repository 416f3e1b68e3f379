#pragma once

#include <functional>

#include "../library/UserPresetLibrary.h"
#include "JuceCompat.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class VantoProcessor;
class PresetSession;

// The preset controls on the top rail around the editor's preset box: the
// box lists the factory bank and then the user's presets by category, the
// arrows step through both, and beside them sit the search field, Save,
// Save As, a menu with Rename, Delete, Import and Export, undo and redo, and
// A/B compare. A view of the processor's preset session: what a button
// does is the session's, loads and swaps go through its edit history.
// Everything here runs on the message thread.
class PresetBar : public juce::Component, public juce::KeyListener
{
public:
    static constexpr int kUserIdBase = 1000; // box ids: factory program + 1, user preset kUserIdBase + index

    PresetBar (VantoProcessor& processor, juce::ComboBox& box, juce::Button& previous, juce::Button& next);
    ~PresetBar() override;

    // Lays the controls out around the box, in the parent's coordinates.
    void layoutAround (const juce::Rectangle<int>& boxBounds);

    // Shows the loaded preset, its modified mark and what can be undone.
    void refresh();

    // Reads the library folder again and rebuilds the box's list, filtered
    // by the search text.
    void rebuildList();

    // Loads the entry behind a box id, as choosing it in the box does.
    void loadId (int id);
    void step (int delta);

    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

    // The library as listed in the box, read again by rebuildList.
    std::vector<kelvo::UserPresetLibrary::Entry> entries;
    juce::TextEditor search;
    juce::TextButton saveButton{ "Save" }, saveAsButton{ "Save As" }, moreButton{ "..." };
    juce::TextButton undoButton{ "Undo" }, redoButton{ "Redo" };
    juce::TextButton abButton{ "A" }, copyButton{ "A > B" };
    juce::Label modifiedMark;

    // What a user typed can be checked without a dialog (tests use these).
    juce::Result saveAs (const juce::String& name, const juce::String& category, const juce::String& author,
                         const juce::String& comment, bool overwrite, bool* nameTaken = nullptr);

private:
    bool matchesSearch (const kelvo::UserPresetLibrary::Entry& entry) const;
    int idOfLoaded() const;
    // Shows the question (or message) beside this bar; once answered, the
    // window is painted again where the dialog was and onAnswer gets the
    // button's number (1 for the first, 0 for the last), unless the bar is
    // gone by then.
    void ask (const juce::MessageBoxOptions& question, std::function<void (PresetBar&, int button)> onAnswer);
    void showMessage (const juce::String& title, const juce::String& message);
    void repaintWindow();
    void askToSave();
    void showSaveAsDialog (const juce::String& name, const juce::String& category, const juce::String& author, const juce::String& comment);
    void showRenameDialog();
    void askToDelete();
    void importPreset();
    void exportPreset();
    void showMoreMenu();

    VantoProcessor& processor;
    PresetSession& session;
    juce::ComboBox& box;
    juce::Button& previousButton;
    juce::Button& nextButton;
    std::unique_ptr<juce::AlertWindow> dialog;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Rectangle<int> boxArea;
    std::unique_ptr<juce::MouseListener> rereadOnOpen;
    std::unique_ptr<juce::TooltipWindow> listTooltips;
    int lastShownId = -1;
    int shownModified = -1, shownSlot = -1; // -1: not shown yet

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
