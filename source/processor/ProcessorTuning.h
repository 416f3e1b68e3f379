#pragma once

#include "../engine/Engine.h"
#include "../files/XmlReader.h"
#include "../tuning/Tuning.h"
#include "LatestValue.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

// The processor's tuning: loaded and stored on the message thread (and by
// whichever thread a host restores state on), handed to the audio thread as
// a finished key-pitch table through a LatestValue.
class ProcessorTuning
{
public:
    ProcessorTuning();

    // Empty on success, else the reason; a failure keeps the tuning as it was.
    juce::String loadScale (std::string_view text, const juce::String& name);
    juce::String loadMapping (std::string_view text, const juce::String& name);
    // Reads a .scl or .kbm file (by its extension): a regular file only,
    // refused unread when it is too large to be a tuning file.
    juce::String loadFile (const juce::File& file);
    void resetScale();
    void resetMapping();
    void reset();

    // "12-TET" or the scale's and the mapping's names, for the editor.
    juce::String describe() const;
    bool isDefault() const;
    // A restored state's tuning could not be read: its text is kept for the
    // next save, and twelve-tone equal plays until a tuning is loaded.
    bool isUnreadable() const;

    // The state block's TUNING child: present only when a file is loaded.
    std::optional<kelvo::xml::Element> stored() const;
    // Restores from a state block's child; a block without one plays equal
    // temperament. One whose files cannot be read plays equal temperament
    // too, keeps the child to store again unchanged, and returns what is
    // wrong (empty when all is well).
    juce::String restore (const std::optional<kelvo::xml::Element>& stored);

    // Audio thread: gives the engine a newer table when one was published.
    void applyTo (kelvo::Engine& engine) noexcept
    {
        if (published.acquire())
            engine.notePitches = published.current();
    }

    static bool isTuningFile (const juce::String& path);

    // Counts the changes, so a watcher sees that one happened.
    uint32_t revision() const noexcept { return changes.load(); }

private:
    juce::String afterChange (const std::string& error);

    // Whatever the user loads or resets replaces an unreadable stored tuning.
    void forgetUnreadable() { unreadable.reset(); }

    mutable std::mutex mutex;
    kelvo::Tuning tuning;
    std::optional<kelvo::xml::Element> unreadable; // the stored TUNING child that could not be read
    LatestValue<kelvo::NotePitches> published;
    std::atomic<uint32_t> changes{ 0 };
};
