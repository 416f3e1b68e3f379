#pragma once

#include "PresetFile.h"

#include <functional>
#include <vector>

namespace kelvo
{
// The user's presets on disk: one .kelvopreset file per sound in
// <root>/<Category>/. The library writes only inside its root, writes every
// file whole (temporary file and rename), and never rewrites, renames or
// deletes a file it cannot read. Every call reads the folder afresh, so
// presets copied in by hand appear; results are plain words for the user.
class UserPresetLibrary
{
public:
    // ${XDG_DATA_HOME:-~/.local/share}/Kelvo/Presets
    static juce::File defaultFolder();

    // The seven categories the factory bank uses, offered when saving.
    static juce::StringArray factoryCategories();

    explicit UserPresetLibrary (juce::File rootFolder = defaultFolder());

    const juce::File& getRoot() const noexcept { return root; }

    struct Entry
    {
        juce::File file;
        juce::String name, category, author, comment;
        juce::String error; // why the file cannot be loaded; empty when it can

        bool isReadable() const { return error.isEmpty(); }
    };

    // Every preset file, sorted by category then name; unreadable ones
    // carry their reason and the folder's name as category.
    std::vector<Entry> list() const;

    // The readable preset with this name in this category (case ignored).
    // Reads the file named after the preset first, the rest of the category
    // only when that is not it.
    std::optional<Entry> find (const juce::String& name, const juce::String& category) const;

    // The readable presets with this name in any category, found the same way.
    std::vector<Entry> findByName (const juce::String& name) const;

    struct SaveResult
    {
        juce::Result result = juce::Result::ok();
        bool nameTaken = false; // refused because another preset has the name
        juce::File file;
    };

    // Saves a preset under its name and category. When the category already
    // holds a preset of that name, the save is refused with nameTaken set
    // unless overwrite is true. afterTemporaryWritten is for tests (see
    // replaceFileAtomically).
    SaveResult save (const UserPreset& preset, bool overwrite,
                     const std::function<bool (const juce::File&)>& afterTemporaryWritten = {}) const;

    // Gives a readable preset a new name and category (rewritten under the
    // new file name; the old file is removed only once the new one exists).
    SaveResult rename (const Entry& entry, const juce::String& newName, const juce::String& newCategory) const;

    // Moves a readable preset to the desktop's trash, or deletes it when
    // there is none.
    juce::Result remove (const Entry& entry) const;

    // Copies a .kelvopreset, or a state file saved by Kelvo, into the
    // library. A name already taken in the category gets a number.
    SaveResult importFile (const juce::File& source) const;

    // Writes a preset to a file of the user's choosing, whole (temporary
    // file and rename), or a readable preset of the library.
    static juce::Result exportTo (const UserPreset& preset, const juce::File& destination);
    juce::Result exportTo (const Entry& entry, const juce::File& destination) const;

    // A preset name not yet used in the category: the name itself, or the
    // name followed by 2, 3, ...
    juce::String unusedName (const juce::String& name, const juce::String& category) const;

    // Checks what a user typed before anything is written.
    static juce::Result checkName (const juce::String& name, const juce::String& category);

private:
    juce::Array<juce::File> categoryFolders() const;
    std::vector<Entry> listFolder (const juce::File& folder) const;
    bool isInside (const juce::File& file) const;
    juce::File categoryFolder (const juce::String& category) const;
    juce::File freeFileFor (const juce::String& name, const juce::String& category) const;

    juce::File root;
};
} // namespace kelvo
