#pragma once

#include "KeyboardMapping.h"
#include "NotePitches.h"
#include "ScalaScale.h"

#include <string>
#include <string_view>

namespace kelvo
{

// The instrument's tuning as the user chose it: a scale file and a keyboard
// mapping file, kept as their text (that is what a saved state carries),
// and the key pitches they give. A file that cannot be read, or that does
// not fit the other file, is refused with a message and changes nothing.
// Without files: twelve-tone equal temperament, A4 at 440 Hz.
class Tuning
{
public:
    // Each returns an empty string on success, else what is wrong.
    std::string loadScale (std::string_view text, std::string_view name);
    std::string loadMapping (std::string_view text, std::string_view name);
    // Both at once (an empty text stands for the default), as a saved state
    // restores them: all or nothing.
    std::string load (std::string_view scaleText, std::string_view scaleName, std::string_view mappingText, std::string_view mappingName);
    void resetScale();
    void resetMapping();
    void reset();

    bool isDefault() const { return scaleSource.empty() && mappingSource.empty(); }
    const std::string& scaleText() const { return scaleSource; }
    const std::string& mappingText() const { return mappingSource; }
    const std::string& scaleName() const { return scaleLabel; }
    const std::string& mappingName() const { return mappingLabel; }
    const NotePitches& notePitches() const { return pitches; }

private:
    std::string scaleSource, scaleLabel, mappingSource, mappingLabel;
    ScalaScale scale = ScalaScale::twelveToneEqual();
    KeyboardMapping mapping = KeyboardMapping::standard();
    NotePitches pitches;
};

} // namespace kelvo
