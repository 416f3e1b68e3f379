#include "Tuning.h"

namespace kelvo
{

std::string Tuning::load (std::string_view scaleText, std::string_view scaleName, std::string_view mappingText, std::string_view mappingName)
{
    ScalaScale newScale = ScalaScale::twelveToneEqual();
    if (! scaleText.empty())
    {
        auto parsed = parseScalaScale (scaleText);
        if (! parsed.scale)
            return "Scale: " + parsed.error;
        newScale = std::move (*parsed.scale);
    }

    KeyboardMapping newMapping = KeyboardMapping::standard();
    if (! mappingText.empty())
    {
        auto parsed = parseKeyboardMapping (mappingText);
        if (! parsed.mapping)
            return "Keyboard mapping: " + parsed.error;
        newMapping = std::move (*parsed.mapping);
    }

    auto tuned = tunedNotePitches (newScale, newMapping);
    if (! tuned.pitches)
        return tuned.error;

    scale = std::move (newScale);
    mapping = std::move (newMapping);
    pitches = *tuned.pitches;
    scaleSource = scaleText;
    scaleLabel = scaleText.empty() ? std::string_view() : scaleName;
    mappingSource = mappingText;
    mappingLabel = mappingText.empty() ? std::string_view() : mappingName;
    return {};
}

std::string Tuning::loadScale (std::string_view text, std::string_view name)
{
    if (text.empty())
        return "Scale: the file is empty";
    return load (text, name, mappingSource, mappingLabel);
}

std::string Tuning::loadMapping (std::string_view text, std::string_view name)
{
    if (text.empty())
        return "Keyboard mapping: the file is empty";
    return load (scaleSource, scaleLabel, text, name);
}

void Tuning::resetScale()
{
    if (! load ({}, {}, mappingSource, mappingLabel).empty())
        reset(); // the mapping needs degrees twelve-tone equal does not give
}

void Tuning::resetMapping()
{
    if (! load (scaleSource, scaleLabel, {}, {}).empty())
        reset();
}

void Tuning::reset() { load ({}, {}, {}, {}); }

} // namespace kelvo
