#include "CompareSlots.h"

CompareSlots::Slot CompareSlots::toggle (const Slot& playing)
{
    const juce::ScopedLock scope (lock);
    auto next = state.aside.value_or (playing);
    state.aside = playing;
    state.active = 1 - state.active;
    return next;
}

void CompareSlots::copyToOther (const Slot& playing)
{
    const juce::ScopedLock scope (lock);
    state.aside = playing;
}

int CompareSlots::activeSlot() const
{
    const juce::ScopedLock scope (lock);
    return state.active;
}

CompareSlots::State CompareSlots::getState() const
{
    const juce::ScopedLock scope (lock);
    return state;
}

void CompareSlots::setState (const State& newState)
{
    const juce::ScopedLock scope (lock);
    state = newState;
}

kelvo::state::CompareRecord CompareSlots::record() const
{
    const auto current = getState();
    kelvo::state::CompareRecord stored;
    stored.bPlays = current.active != 0;
    if (current.aside)
    {
        const auto& slot = *current.aside;
        auto& aside = stored.aside.emplace();
        for (size_t i = 0; i < aside.values.size(); ++i)
            aside.values[i] = slot.sound.values[i];
        aside.routes = slot.sound.routes;
        aside.loaded = slot.loaded.record (slot.loaded.isModified (slot.sound));
    }
    return stored;
}

void CompareSlots::restore (const kelvo::state::CompareRecord& stored, const SoundValues& playing)
{
    State restored;
    restored.active = stored.bPlays ? 1 : 0;
    if (stored.aside)
    {
        Slot slot;
        for (size_t i = 0; i < slot.sound.values.size(); ++i)
            slot.sound.values[i] = stored.aside->values[i].value_or (playing[i]);
        slot.sound.routes = stored.aside->routes.value_or (kelvo::ExpressionRoutes{});

        // A slot that does not say where it came from shows as an edit of Init.
        if (stored.aside->loaded)
            slot.loaded = LoadedPreset::fromRecord (*stored.aside->loaded);
        else
            slot.loaded.restoredAsModified = true;
        slot.loaded.reference = slot.sound;
        restored.aside = slot;
    }
    setState (restored);
}
