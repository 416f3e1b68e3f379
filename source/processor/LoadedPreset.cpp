#include "LoadedPreset.h"

#include "../presets/Presets.h"

#include <cmath>

bool LoadedPreset::isModified (const SessionSound& current) const
{
    if (restoredAsModified || current.routes != reference.routes)
        return true;
    const auto& values = reference.values;
    for (size_t i = 0; i < values.size(); ++i)
        if (std::abs (current.values[i] - values[i]) > 1e-6f * std::max (1.0f, std::abs (values[i])))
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

kelvo::state::PresetRecord LoadedPreset::record (bool modified) const
{
    kelvo::state::PresetRecord stored;
    stored.user = kind == Kind::user;
    stored.program = program;
    stored.name = name.toStdString();
    stored.category = category.toStdString();
    stored.modified = modified;
    return stored;
}

LoadedPreset LoadedPreset::fromRecord (const kelvo::state::PresetRecord& stored)
{
    LoadedPreset record;
    record.kind = stored.user ? Kind::user : Kind::factory;
    record.program = stored.user ? 0 : stored.program;
    record.name = juce::String::fromUTF8 (stored.name.data(), (int) stored.name.size());
    record.category = juce::String::fromUTF8 (stored.category.data(), (int) stored.category.size());
    record.restoredAsModified = stored.modified;
    return record;
}
