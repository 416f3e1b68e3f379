#pragma once

#include "../params/ParamValues.h"
#include "../state/StateFormat.h"

#include <juce_core/juce_core.h>

#include <array>

using SoundValues = kelvo::ParamValues;

// A sound as the preset session keeps, compares and swaps it: the 64
// values and where PRESSURE and SLIDE go, as a user preset saves it. The
// MPE zones are not part of it: they belong to the controller.
struct SessionSound
{
    SoundValues values{};
    kelvo::ExpressionRoutes routes;
};

// Which preset the current sound came from (a factory program, or a user
// preset by name and category) and what it sounded like when loaded, so
// that the editor can mark the name while the sound differs. Stored in the
// state block as a "LOADED" child that older versions skip.
struct LoadedPreset
{
    enum class Kind
    {
        factory,
        user
    };

    Kind kind = Kind::factory;
    int program = 0;                 // factory program number
    juce::String name, category;     // user preset
    SessionSound reference;          // the sound right after loading
    bool restoredAsModified = false; // restored from a block that said "modified"

    static LoadedPreset factory (int program)
    {
        LoadedPreset record;
        record.program = program;
        return record;
    }

    bool isModified (const SessionSound& current) const;
    juce::String displayName() const;
    bool sameSourceAs (const LoadedPreset& other) const;

    // As the state block records it (its LOADED child); a restored record
    // takes its reference from the caller.
    kelvo::state::PresetRecord record (bool modified) const;
    static LoadedPreset fromRecord (const kelvo::state::PresetRecord& stored);
};
