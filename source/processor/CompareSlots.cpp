#include "CompareSlots.h"

#include "../stored/StateChecks.h"

#include <cmath>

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

std::unique_ptr<juce::XmlElement> CompareSlots::toXml() const
{
    const auto current = getState();
    auto element = std::make_unique<juce::XmlElement> (kTag);
    element->setAttribute ("active", current.active == 0 ? "A" : "B");
    if (current.aside)
    {
        auto* aside = element->createNewChildElement ("ASIDE");
        const auto* table = kelvo::paramTable();
        for (int i = 0; i < kelvo::kNumParams; ++i)
        {
            auto* value = aside->createNewChildElement ("VALUE");
            value->setAttribute ("param", table[i].id);
            value->setAttribute ("value", (double) current.aside->values[(size_t) i]);
        }
        aside->addChildElement (current.aside->loaded.toXml (current.aside->loaded.isModified (current.aside->values)).release());
    }
    return element;
}

void CompareSlots::readFrom (const juce::XmlElement& element, const SoundValues& playing)
{
    State restored;
    restored.active = element.getStringAttribute ("active") == "B" ? 1 : 0;

    if (const auto* aside = element.getChildByName ("ASIDE"))
    {
        Slot slot;
        slot.values = playing;
        for (const auto* value : aside->getChildWithTagNameIterator ("VALUE"))
        {
            const int row = kelvo::findParam (value->getStringAttribute ("param").toRawUTF8());
            const auto number = kelvo::state::readStoredNumber (value->getStringAttribute ("value"));
            if (row < 0 || ! number)
                continue;
            const auto& info = kelvo::paramTable()[row];
            auto held = juce::jlimit ((double) info.min, (double) info.max, *number);
            if (info.isChoice())
                held = std::round (held);
            slot.values[(size_t) row] = (float) held;
        }

        // A slot that does not say where it came from shows as an edit of Init.
        slot.loaded.reference = slot.values;
        slot.loaded.restoredAsModified = true;
        if (const auto* loaded = aside->getChildByName (LoadedPreset::kTag))
            slot.loaded.readFrom (*loaded);
        restored.aside = slot;
    }
    setState (restored);
}
