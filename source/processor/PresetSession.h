#pragma once

#include "../library/UserPresetLibrary.h"
#include "../state/StateFormat.h"
#include "CompareSlots.h"
#include "EditHistory.h"
#include "LoadedPreset.h"

#include <juce_core/juce_core.h>

#include <optional>

class VantoProcessor;

// What a person does with sounds, on the message thread: which preset the
// sound came from and whether it has changed since, the A/B slots, the undo
// history and the user preset library's saves, renames, deletions, imports
// and exports. The processor owns it (a host stores its records with the
// state) and hands it the sound's values; the preset bar is a view of it.
// The record and the slots may also be read and restored by a host's own
// thread, with the state.
class PresetSession
{
public:
    explicit PresetSession (VantoProcessor& processor);

    // Where the sound came from, and whether it has changed since.
    LoadedPreset getLoaded() const;
    void setLoaded (const LoadedPreset& record);
    void markLoaded (LoadedPreset record); // the current sound becomes its reference
    bool isModified() const;

    // Restores a user preset's sound and records it as the loaded preset.
    bool loadUserPreset (const kelvo::UserPreset& preset);

    // A/B: swaps the playing sound with the one aside, or copies it there;
    // the MPE zones stay with the controller.
    void toggleCompare();
    void copyToOtherSlot();

    // The records the state block keeps beside the sound, and their restore
    // once the sound is restored. A block without a record of its preset
    // names the factory program it was last set to, whose values are
    // factoryReference (with the routes as restored, since a factory
    // program leaves them alone): the sound counts as modified where it
    // differs.
    void writeRecords (kelvo::state::State& state) const;
    void restoreRecords (const kelvo::state::State& state, const SoundValues& factoryReference);

    // The sound as a user preset of this name and category.
    kelvo::UserPreset currentPreset (const juce::String& name, const juce::String& category) const;
    // Saves the sound in the library and makes it the loaded preset.
    kelvo::UserPresetLibrary::SaveResult saveAs (const juce::String& name, const juce::String& category, const juce::String& author,
                                                 const juce::String& comment, bool overwrite);
    // The library's entry of the loaded user preset, when it has one.
    std::optional<kelvo::UserPresetLibrary::Entry> loadedEntry() const;
    // Renames or deletes the loaded preset's entry; the record follows
    // (a deleted preset's sound stays, no longer matching a preset).
    juce::Result renameLoaded (const kelvo::UserPresetLibrary::Entry& entry, const juce::String& name, const juce::String& category);
    juce::Result removeLoaded (const kelvo::UserPresetLibrary::Entry& entry);
    // Writes the sound as a preset file, under the loaded preset's name.
    juce::Result exportSound (const juce::File& destination) const;

    kelvo::UserPresetLibrary library;
    CompareSlots compare;
    EditHistory history;

private:
    // The values and routes playing now, and a sound to play instead.
    SessionSound currentSound() const;
    void play (const SessionSound& sound);

    VantoProcessor& processor;
    mutable juce::CriticalSection loadedLock;
    LoadedPreset loaded;
};
