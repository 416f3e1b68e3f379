#pragma once

#include "LoadedPreset.h"

#include <optional>

// A/B compare: two complete sounds (values and expression routes), one
// playing (the parameters and routes themselves) and one kept aside; the
// MPE zones belong to the controller and stay. Toggling swaps them;
// copying puts the playing sound into the other slot. The slot aside is
// stored in the state block as a "COMPARE" child that older versions
// skip. Not for the audio thread.
class CompareSlots
{
public:
    struct Slot
    {
        SessionSound sound;
        LoadedPreset loaded;
    };

    struct State
    {
        int active = 0; // 0 = A plays, 1 = B plays
        std::optional<Slot> aside;
    };

    // Keeps the playing sound and returns the one to play now: the sound
    // aside, or the same sound when the other slot is still empty.
    Slot toggle (const Slot& playing);
    void copyToOther (const Slot& playing);

    int activeSlot() const;
    State getState() const;
    void setState (const State& state);

    // As the state block records it (its COMPARE child).
    kelvo::state::CompareRecord record() const;
    // Restores a stored slot; values it leaves out take the playing sound's,
    // and one without routes has none (a slot stored before there were
    // any).
    void restore (const kelvo::state::CompareRecord& stored, const SoundValues& playing);

private:
    mutable juce::CriticalSection lock;
    State state;
};
