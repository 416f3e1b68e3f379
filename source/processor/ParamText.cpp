#include "ParamText.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kelvo
{
namespace
{
// Nearest integer with exact halves going to the even neighbour, as the
// default floating-point rounding mode does.
long long nearest (float value) { return std::llrint ((double) value); }

std::string fixed (double value, int decimals)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", decimals, value);
    return text;
}

std::string signPrefix (float value) { return value > 0.0f ? "+" : ""; }

std::string lowerTrimmed (std::string text)
{
    std::string out;
    for (char c : text)
        if (! std::isspace ((unsigned char) c))
            out += (char) std::tolower ((unsigned char) c);
    return out;
}
} // namespace

std::string formatParamValue (const ParamInfo& row, float value)
{
    const std::string unit = row.unit != nullptr ? row.unit : "";

    if (unit == "%")
        return (row.min < 0.0f ? signPrefix (value) : "") + std::to_string (nearest (value * 100.0f)) + " %";

    if (unit == "s")
        return value < 1.0f ? std::to_string (nearest (value * 1000.0f)) + " ms"
                            : fixed (value, 2) + " s";

    if (unit == "ms")
        return std::to_string (nearest (value)) + " ms";

    if (unit == "Hz")
    {
        if (value >= 1000.0f)
            return fixed (value / 1000.0f, 2) + " kHz";
        if (value < 10.0f)
            return fixed (value, 2) + " Hz";
        return std::to_string (nearest (value)) + " Hz";
    }

    if (unit == "dB")
        return signPrefix (value) + fixed (value, 1) + " dB";

    if (unit == "st" || unit == "ct")
        return signPrefix (value) + std::to_string (nearest (value)) + " " + unit;

    return fixed (value, 2);
}

std::optional<float> parseParamValue (const ParamInfo& row, const std::string& text)
{
    const std::string compact = lowerTrimmed (text);
    const char* begin = compact.c_str();

    // The number must lead the text; strtod alone would also accept "nan"
    // and "inf", which are no values for a parameter.
    const char* digits = begin;
    if (*digits == '+' || *digits == '-')
        ++digits;
    if (! (std::isdigit ((unsigned char) *digits) || (*digits == '.' && std::isdigit ((unsigned char) digits[1]))))
        return std::nullopt;

    char* end = nullptr;
    const double number = std::strtod (begin, &end);
    if (! std::isfinite (number))
        return std::nullopt;

    const std::string suffix = end;
    const std::string unit = row.unit != nullptr ? row.unit : "";
    double value = number;

    if (suffix == "khz")
        value = number * 1000.0;
    else if (suffix == "ms")
        value = unit == "s" ? number * 0.001 : number;
    else if (suffix == "%")
        value = unit == "%" ? number * 0.01 : number;
    // "Hz", "s", "dB", "st", "ct", or nothing: already the parameter's own unit.

    if (! std::isfinite (value))
        return std::nullopt;

    return (float) value;
}

} // namespace kelvo
