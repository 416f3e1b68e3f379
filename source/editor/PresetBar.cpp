#include "PresetBar.h"

#include "../library/PresetFileName.h"
#include "../presets/Presets.h"
#include "../processor/VantoProcessor.h"

namespace
{
// An unreadable preset file in the list: greyed, not selectable, with the
// reason in its tooltip.
class UnreadableItem : public juce::PopupMenu::CustomComponent, public juce::SettableTooltipClient
{
public:
    UnreadableItem (const juce::String& name, const juce::String& reason)
        : juce::PopupMenu::CustomComponent (false)
        , text (name + "  (unreadable)")
    {
        setTooltip ("Cannot load this file: " + reason);
    }

    void getIdealSize (int& width, int& height) override
    {
        width = 260;
        height = 22;
    }

    void paint (juce::Graphics& g) override
    {
        g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha (0.4f));
        g.setFont (juce::Font (juce::FontOptions (14.0f)));
        g.drawText (text, getLocalBounds().reduced (12, 0), juce::Justification::centredLeft, true);
    }

private:
    juce::String text;
};

// The list opens in a window of its own, where the editor's tooltip window
// does not look; this one shows only the unreadable entries' reasons.
class ListTooltips : public juce::TooltipWindow
{
public:
    ListTooltips()
        : juce::TooltipWindow (nullptr, 500)
    {
    }

    juce::String getTipFor (juce::Component& component) override
    {
        return dynamic_cast<UnreadableItem*> (&component) != nullptr ? juce::TooltipWindow::getTipFor (component) : juce::String();
    }
};

juce::String loadedText (const LoadedPreset& loaded)
{
    return loaded.kind == LoadedPreset::Kind::user ? loaded.category + " / " + loaded.name : loaded.displayName();
}
} // namespace

PresetBar::PresetBar (VantoProcessor& p, juce::ComboBox& presetBox, juce::Button& previous, juce::Button& next)
    : processor (p)
    , session (p.session)
    , box (presetBox)
    , previousButton (previous)
    , nextButton (next)
{
    setInterceptsMouseClicks (false, true);

    search.setTextToShowWhenEmpty ("Search", juce::Colours::grey);
    search.setTooltip ("Shows only the presets whose name, category or author contains this text.");
    search.onTextChange = [this]
    { rebuildList(); };
    search.onEscapeKey = [this]
    { search.clear(); rebuildList(); };
    addAndMakeVisible (search);

    saveButton.setTooltip ("Save the sound over the loaded user preset.");
    saveAsButton.setTooltip ("Save the sound as a new user preset.");
    moreButton.setTooltip ("Rename, delete, import or export presets.");
    undoButton.setTooltip ("Undo (Ctrl+Z)");
    redoButton.setTooltip ("Redo (Ctrl+Shift+Z)");
    copyButton.setTooltip ("Copy the sound playing into the other slot.");
    for (auto* button : { &saveButton, &saveAsButton, &moreButton, &undoButton, &redoButton, &abButton, &copyButton })
        addAndMakeVisible (button);

    modifiedMark.setInterceptsMouseClicks (false, false);
    modifiedMark.setJustificationType (juce::Justification::centred);
    modifiedMark.setBorderSize ({});
    modifiedMark.setTooltip ("The sound differs from the loaded preset.");
    addChildComponent (modifiedMark);

    saveButton.onClick = [this]
    { askToSave(); };
    saveAsButton.onClick = [this]
    {
        const auto loaded = session.getLoaded();
        const auto& bank = kelvo::presets();
        const auto category = loaded.kind == LoadedPreset::Kind::user ? loaded.category
                                                                      : juce::String (bank[(size_t) juce::jlimit (0, (int) bank.size() - 1, loaded.program)].category);
        const auto entry = session.loadedEntry();
        showSaveAsDialog (session.library.unusedName (loaded.displayName(), category), category,
                          entry ? entry->author : juce::String(), entry ? entry->comment : juce::String());
    };
    moreButton.onClick = [this]
    { showMoreMenu(); };
    undoButton.onClick = [this]
    { session.history.undo(); refresh(); };
    redoButton.onClick = [this]
    { session.history.redo(); refresh(); };
    abButton.onClick = [this]
    {
        session.history.record ("A/B", [this]
                                { session.toggleCompare(); });
        refresh();
    };
    copyButton.onClick = [this]
    { session.copyToOtherSlot(); };

    box.onChange = [this]
    { loadId (box.getSelectedId()); };
    previousButton.onClick = [this]
    { step (-1); };
    nextButton.onClick = [this]
    { step (1); };
    box.setTooltip ("Presets. Arrows step through them.");

    // The list is read again each time it is opened.
    struct Reread : juce::MouseListener
    {
        explicit Reread (PresetBar& b)
            : bar (b)
        {
        }
        void mouseDown (const juce::MouseEvent&) override { bar.rebuildList(); }
        PresetBar& bar;
    };
    rereadOnOpen = std::make_unique<Reread> (*this);
    box.addMouseListener (rereadOnOpen.get(), false);

    listTooltips = std::make_unique<ListTooltips>();

    rebuildList();
    refresh();
}

PresetBar::~PresetBar()
{
    box.removeMouseListener (rereadOnOpen.get());
    box.onChange = nullptr;
}

void PresetBar::layoutAround (const juce::Rectangle<int>& b)
{
    boxArea = b;
    const int y = b.getY(), h = b.getHeight();
    // Left of the level lamp (which sits 22 units left of the < arrow) and
    // right of the > arrow.
    const int left = b.getX() - 28 - 32 - 182, right = b.getRight() + 32;
    setBounds (left, y, right + 220 - left, h);

    const auto place = [&] (juce::Component& c, int x, int w)
    { c.setBounds (x - getX(), 0, w, h); };
    place (search, left, 96);
    place (undoButton, left + 100, 40);
    place (redoButton, left + 142, 40);
    place (saveButton, right, 40);
    place (saveAsButton, right + 44, 56);
    place (moreButton, right + 104, 24);
    place (abButton, right + 134, 24);
    place (copyButton, right + 162, 50);
    place (modifiedMark, b.getRight() - 40, 18);
}

bool PresetBar::matchesSearch (const kelvo::UserPresetLibrary::Entry& entry) const
{
    const auto text = search.getText().trim();
    return text.isEmpty() || entry.name.containsIgnoreCase (text) || entry.category.containsIgnoreCase (text) || entry.author.containsIgnoreCase (text);
}

void PresetBar::rebuildList()
{
    entries = session.library.list();
    box.clear (juce::dontSendNotification);

    const auto filter = search.getText().trim();
    const auto& bank = kelvo::presets();
    for (const auto* const* category = kelvo::presetCategories(); *category != nullptr; ++category)
    {
        const juce::String name (*category);
        bool headed = false;
        for (size_t i = 0; i < bank.size(); ++i)
        {
            if (bank[i].category == nullptr || name != bank[i].category || bank[i].name == nullptr || *bank[i].name == 0)
                continue;
            if (filter.isNotEmpty() && ! juce::String (bank[i].name).containsIgnoreCase (filter) && ! name.containsIgnoreCase (filter))
                continue;
            if (! headed && name.isNotEmpty())
                box.addSectionHeading (name);
            headed = true;
            box.addItem (bank[i].name, (int) i + 1);
        }
    }

    juce::String heading;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        if (! matchesSearch (entry))
            continue;
        if (heading != entry.category || i == 0)
        {
            heading = entry.category;
            box.addSectionHeading ("User: " + heading);
        }
        if (entry.isReadable())
            box.addItem (entry.name, kUserIdBase + (int) i);
        else
            box.getRootMenu()->addCustomItem (-1, std::make_unique<UnreadableItem> (entry.name, entry.error), nullptr);
    }

    lastShownId = -1;
    refresh();
}

int PresetBar::idOfLoaded() const
{
    const auto loaded = session.getLoaded();
    if (loaded.kind == LoadedPreset::Kind::factory)
        return loaded.program + 1;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].isReadable() && entries[i].name == loaded.name && entries[i].category.equalsIgnoreCase (loaded.category))
            return kUserIdBase + (int) i;
    return 0;
}

void PresetBar::refresh()
{
    const auto loaded = session.getLoaded();
    const int id = idOfLoaded();
    const bool shown = id > 0 && box.indexOfItemId (id) >= 0;
    if (id != lastShownId || (! shown && box.getText() != loadedText (loaded)))
    {
        lastShownId = id;
        if (shown)
            box.setSelectedId (id, juce::dontSendNotification);
        else
            box.setText (loadedText (loaded), juce::dontSendNotification);
    }

    // Texts are set only when they change: the editor's timer calls this
    // thirty times a second, and building a text allocates.
    const bool modified = session.isModified();
    if ((int) modified != shownModified)
    {
        shownModified = (int) modified;
        modifiedMark.setText (modified ? "*" : "", juce::dontSendNotification);
        modifiedMark.setVisible (modified);
    }

    undoButton.setEnabled (session.history.canUndo());
    redoButton.setEnabled (session.history.canRedo());
    saveButton.setEnabled (loaded.kind == LoadedPreset::Kind::user);

    const int active = session.compare.activeSlot();
    if (active == shownSlot)
        return;
    shownSlot = active;
    abButton.setButtonText (active == 0 ? "A" : "B");
    abButton.setTooltip (juce::String ("Playing ") + (active == 0 ? "A; click to hear B." : "B; click to hear A."));
    copyButton.setButtonText (active == 0 ? "A > B" : "B > A");
}

void PresetBar::loadId (int id)
{
    if (id <= 0)
        return;

    if (id < kUserIdBase)
    {
        if (id - 1 == processor.getCurrentProgram() && session.getLoaded().kind == LoadedPreset::Kind::factory && ! session.isModified())
            return;
        session.history.record ("Load preset", [this, id]
                                { processor.setCurrentProgram (id - 1); });
        processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
    }
    else if ((size_t) (id - kUserIdBase) < entries.size())
    {
        const auto entry = entries[(size_t) (id - kUserIdBase)];
        auto read = kelvo::presetfile::read (entry.file);
        if (! read.preset)
        {
            lastShownId = -1;
            refresh();
            showMessage ("Cannot load the preset", "\"" + entry.name + "\" cannot be loaded: " + read.error + ".");
            return;
        }
        read.preset->name = entry.name;
        read.preset->category = entry.category;
        session.history.record ("Load preset", [this, &read]
                                { session.loadUserPreset (*read.preset); });
    }
    lastShownId = -1;
    refresh();
}

void PresetBar::step (int delta)
{
    // Factory programs in number order, then the readable user presets.
    std::vector<int> ids;
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        ids.push_back (i + 1);
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].isReadable())
            ids.push_back (kUserIdBase + (int) i);

    const int n = (int) ids.size();
    if (n == 0)
        return;
    const auto at = std::find (ids.begin(), ids.end(), idOfLoaded());
    const int position = at == ids.end() ? 0 : (int) (at - ids.begin());
    loadId (ids[(size_t) (((position + delta) % n + n) % n)]);
}

bool PresetBar::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const bool command = key.getModifiers().isCommandDown();
    const int code = key.getKeyCode();
    if (command && (code == 'Z' || code == 'z'))
    {
        if (key.getModifiers().isShiftDown())
            session.history.redo();
        else
            session.history.undo();
        refresh();
        return true;
    }
    if (command && (code == 'Y' || code == 'y'))
    {
        session.history.redo();
        refresh();
        return true;
    }
    return false;
}

juce::Result PresetBar::saveAs (const juce::String& name, const juce::String& category, const juce::String& author,
                                const juce::String& comment, bool overwrite, bool* nameTaken)
{
    const auto saved = session.saveAs (name, category, author, comment, overwrite);
    if (nameTaken != nullptr)
        *nameTaken = saved.nameTaken;
    if (saved.result.failed())
        return saved.result;
    rebuildList();
    return juce::Result::ok();
}

// Some X servers without a compositor do not ask for the area a closed
// dialog covered to be painted again.
void PresetBar::repaintWindow()
{
    if (auto* top = getTopLevelComponent())
        top->repaint();
}

void PresetBar::ask (const juce::MessageBoxOptions& question, std::function<void (PresetBar&, int button)> onAnswer)
{
    juce::AlertWindow::showAsync (question.withAssociatedComponent (this),
                                  [safe = SafePointer<PresetBar> (this), onAnswer = std::move (onAnswer)] (int button)
                                  {
                                      if (safe == nullptr)
                                          return;
                                      safe->repaintWindow();
                                      if (onAnswer)
                                          onAnswer (*safe, button);
                                  });
}

void PresetBar::showMessage (const juce::String& title, const juce::String& message)
{
    ask (juce::MessageBoxOptions()
             .withIconType (juce::MessageBoxIconType::WarningIcon)
             .withTitle (title)
             .withMessage (message)
             .withButton ("OK"),
         nullptr);
}

void PresetBar::askToSave()
{
    const auto entry = session.loadedEntry();
    if (! entry)
    {
        saveAsButton.onClick();
        return;
    }
    ask (juce::MessageBoxOptions()
             .withIconType (juce::MessageBoxIconType::QuestionIcon)
             .withTitle ("Save preset")
             .withMessage ("Replace \"" + entry->name + "\" in " + entry->category + " with the sound as it is now?")
             .withButton ("Save")
             .withButton ("Cancel"),
         [entry] (PresetBar& bar, int button)
         {
             if (button != 1)
                 return;
             if (auto saved = bar.saveAs (entry->name, entry->category, entry->author, entry->comment, true); saved.failed())
                 bar.showMessage ("The preset was not saved", saved.getErrorMessage());
         });
}

void PresetBar::showSaveAsDialog (const juce::String& name, const juce::String& category, const juce::String& author, const juce::String& comment)
{
    dialog = std::make_unique<juce::AlertWindow> ("Save preset as", "Name, category, and optionally your name and a note.",
                                                  juce::MessageBoxIconType::NoIcon, this);
    dialog->addTextEditor ("name", name, "Name");
    auto categories = kelvo::UserPresetLibrary::factoryCategories();
    for (const auto& entry : entries)
        if (entry.isReadable())
            categories.addIfNotAlreadyThere (entry.category);
    dialog->addComboBox ("category", categories, "Category (pick or type a new one)");
    auto* categoryBox = dialog->getComboBoxComponent ("category");
    categoryBox->setEditableText (true);
    categoryBox->setText (category, juce::dontSendNotification);
    dialog->addTextEditor ("author", author, "Author");
    dialog->addTextEditor ("comment", comment, "Comment");
    dialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([this] (int button)
                                                                        {
        const auto typedName = dialog->getTextEditorContents ("name");
        const auto typedCategory = dialog->getComboBoxComponent ("category")->getText();
        const auto typedAuthor = dialog->getTextEditorContents ("author");
        const auto typedComment = dialog->getTextEditorContents ("comment");
        dialog.reset();
        repaintWindow();
        if (button != 1)
            return;

        if (auto check = kelvo::UserPresetLibrary::checkName (typedName, typedCategory); check.failed())
        {
            showMessage ("The preset was not saved", check.getErrorMessage());
            return;
        }

        bool taken = false;
        const auto saved = saveAs (typedName, typedCategory, typedAuthor, typedComment, false, &taken);
        if (taken)
        {
            const auto other = session.library.unusedName (typedName, typedCategory);
            ask (juce::MessageBoxOptions()
                     .withIconType (juce::MessageBoxIconType::QuestionIcon)
                     .withTitle ("A preset has that name")
                     .withMessage ("\"" + kelvo::cleanDisplayName (typedName) + "\" already exists in "
                                   + kelvo::cleanDisplayName (typedCategory) + ". Replace it, or save as \"" + other + "\"?")
                     .withButton ("Replace")
                     .withButton ("Save as \"" + other + "\"")
                     .withButton ("Cancel"),
                 [typedName, typedCategory, typedAuthor, typedComment, other] (PresetBar& bar, int choice)
                 {
                     if (choice == 0)
                         return;
                     const auto result = choice == 1 ? bar.saveAs (typedName, typedCategory, typedAuthor, typedComment, true)
                                                     : bar.saveAs (other, typedCategory, typedAuthor, typedComment, false);
                     if (result.failed())
                         bar.showMessage ("The preset was not saved", result.getErrorMessage());
                 });
        }
        else if (saved.failed())
        {
            showMessage ("The preset was not saved", saved.getErrorMessage());
        } }));
}

void PresetBar::showRenameDialog()
{
    const auto entry = session.loadedEntry();
    if (! entry)
    {
        showMessage ("Rename preset", "Load one of your own presets first; the factory presets keep their names.");
        return;
    }
    dialog = std::make_unique<juce::AlertWindow> ("Rename preset", "New name and category for \"" + entry->name + "\".",
                                                  juce::MessageBoxIconType::NoIcon, this);
    dialog->addTextEditor ("name", entry->name, "Name");
    dialog->addTextEditor ("category", entry->category, "Category");
    dialog->addButton ("Rename", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([this, entry] (int button)
                                                                        {
        const auto name = dialog->getTextEditorContents ("name");
        const auto category = dialog->getTextEditorContents ("category");
        dialog.reset();
        repaintWindow();
        if (button != 1)
            return;
        if (auto check = kelvo::UserPresetLibrary::checkName (name, category); check.failed())
        {
            showMessage ("The preset was not renamed", check.getErrorMessage());
            return;
        }
        if (const auto renamed = session.renameLoaded (*entry, name, category); renamed.failed())
        {
            showMessage ("The preset was not renamed", renamed.getErrorMessage());
            return;
        }
        rebuildList(); }));
}

void PresetBar::askToDelete()
{
    const auto entry = session.loadedEntry();
    if (! entry)
    {
        showMessage ("Delete preset", "Load one of your own presets first; the factory presets cannot be deleted.");
        return;
    }
    ask (juce::MessageBoxOptions()
             .withIconType (juce::MessageBoxIconType::WarningIcon)
             .withTitle ("Delete preset")
             .withMessage ("Delete \"" + entry->name + "\" (" + entry->category + ")? It goes to the trash where the desktop has one.")
             .withButton ("Delete")
             .withButton ("Cancel"),
         [entry] (PresetBar& bar, int button)
         {
             if (button != 1)
                 return;
             if (auto removed = bar.session.removeLoaded (*entry); removed.failed())
             {
                 bar.showMessage ("The preset was not deleted", removed.getErrorMessage());
                 return;
             }
             bar.rebuildList();
         });
}

void PresetBar::importPreset()
{
    chooser = std::make_unique<juce::FileChooser> ("Import a preset or a saved state", juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                   juce::String ("*") + kelvo::presetfile::kExtension + ";*");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = SafePointer<PresetBar> (this)] (const juce::FileChooser& fc)
                          {
                              if (safe == nullptr || fc.getResult() == juce::File())
                                  return;
                              const auto imported = safe->session.library.importFile (fc.getResult());
                              if (imported.result.failed())
                                  safe->showMessage ("Nothing was imported", imported.result.getErrorMessage());
                              safe->rebuildList();
                          });
}

void PresetBar::exportPreset()
{
    const auto loaded = session.getLoaded();
    chooser = std::make_unique<juce::FileChooser> ("Export the sound as a preset file",
                                                   juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                                       .getChildFile (kelvo::toFileNameComponent (loaded.displayName()) + kelvo::presetfile::kExtension),
                                                   juce::String ("*") + kelvo::presetfile::kExtension);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::warnAboutOverwriting,
                          [safe = SafePointer<PresetBar> (this)] (const juce::FileChooser& fc)
                          {
                              if (safe == nullptr || fc.getResult() == juce::File())
                                  return;
                              if (auto written = safe->session.exportSound (fc.getResult()); written.failed())
                                  safe->showMessage ("The preset was not exported", written.getErrorMessage());
                          });
}

void PresetBar::showMoreMenu()
{
    const bool own = session.loadedEntry().has_value();
    juce::PopupMenu menu;
    menu.addItem ("Rename...", own, false, [this]
                  { showRenameDialog(); });
    menu.addItem ("Delete...", own, false, [this]
                  { askToDelete(); });
    menu.addSeparator();
    menu.addItem ("Import...", [this]
                  { importPreset(); });
    menu.addItem ("Export...", [this]
                  { exportPreset(); });
    menu.addSeparator();
    menu.addItem ("Show the preset folder", [this]
                  {
        session.library.getRoot().createDirectory();
        session.library.getRoot().startAsProcess(); });
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&moreButton));
}
