#include "LoadedPreset.h"

#include "../presets/Presets.h"
#include "../stored/StateChecks.h"

#include <cmath>

bool LoadedPreset::isModified (const SoundValues& current) const
{
    if (restoredAsModified)
        return true;
    for (size_t i = 0; i < current.size(); ++i)
        if (std::abs (current[i] - reference[i]) > 1e-6f * std::max (1.0f, std::abs (reference[i])))
            return true;
    return false;
}

juce::String LoadedPreset::displayName() const
{
    if (kind == Kind::user)
        return name;
    const auto& bank = kelvo::presets();
    return (unsigned) program < (unsigned) bank.size() ? juce::String (bank[(size_t) program].name) : juce::String();
}

bool LoadedPreset::sameSourceAs (const LoadedPreset& other) const
{
    if (kind != other.kind)
        return false;
    return kind == Kind::factory ? program == other.program
                                 : name == other.name && category == other.category;
}

std::unique_ptr<juce::XmlElement> LoadedPreset::toXml (bool modified) const
{
    auto element = std::make_unique<juce::XmlElement> (kTag);
    if (kind == Kind::factory)
    {
        element->setAttribute ("kind", "factory");
        element->setAttribute ("program", program);
    }
    else
    {
        element->setAttribute ("kind", "user");
        element->setAttribute ("name", name);
        element->setAttribute ("category", category);
    }
    element->setAttribute ("modified", modified ? 1 : 0);
    return element;
}

bool LoadedPreset::readFrom (const juce::XmlElement& element)
{
    const auto storedKind = element.getStringAttribute ("kind");
    const auto modified = kelvo::state::readStoredNumber (element.getStringAttribute ("modified"));
    if (storedKind == "factory")
    {
        const auto number = kelvo::state::readStoredNumber (element.getStringAttribute ("program"));
        if (! number || *number < 0.0 || *number >= (double) kelvo::presets().size() || *number != std::floor (*number))
            return false;
        kind = Kind::factory;
        program = (int) *number;
        name = category = {};
    }
    else if (storedKind == "user")
    {
        if (element.getStringAttribute ("name").trim().isEmpty())
            return false;
        kind = Kind::user;
        name = element.getStringAttribute ("name").trim();
        category = element.getStringAttribute ("category").trim();
    }
    else
    {
        return false;
    }
    restoredAsModified = modified && *modified != 0.0;
    return true;
}
