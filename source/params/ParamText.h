#pragma once

#include "ParamTable.h"

#include <optional>
#include <string>

namespace kelvo
{

// Display text of a continuous parameter's value, e.g. "1.20 kHz", "5 ms",
// "+50 %", "-6.0 dB".
std::string formatParamValue (const ParamInfo& row, float value);

// Reads text typed for a continuous parameter back into its own unit.
// Understands every text formatParamValue writes ("1.20 kHz", "5 ms",
// "+50 %", "-6.0 dB", "+7 st"), with or without the space; a bare number is
// taken in the parameter's own unit. Returns nothing for text that holds no
// finite number. The result is not limited to the range.
std::optional<float> parseParamValue (const ParamInfo& row, const std::string& text);

// A number typed on a command line: the whole text, blanks around it
// aside, as strtod reads it, and finite; nothing otherwise.
std::optional<double> parseTypedNumber (const std::string& text);

} // namespace kelvo
