#include "ParamText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace kelvo
{
namespace
{
// Nearest integer with exact halves going to the even neighbour (the
// default floating-point rounding mode), taken on the value widened to
// double.
long long nearest (float value) { return std::llrint ((double) value); }

// Fixed decimals, written with the classic "." whatever the process locale
// is: hosts may switch the C locale to one with a decimal comma.
std::string fixed (double value, int decimals)
{
    char text[64];
    const auto result = std::to_chars (text, text + sizeof (text), value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return "0";

    // A value a hair below zero (a knob set to 0 dB comes back from its
    // normalised form as -0.0000019) shows as zero, not as "-0.0".
    std::string out (text, result.ptr);
    if (out[0] == '-' && out.find_first_not_of ("-0.") == std::string::npos)
        out.erase (0, 1);
    return out;
}

std::string signPrefix (float value) { return value > 0.0f ? "+" : ""; }

bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isDigit (char c) { return c >= '0' && c <= '9'; }
char toLower (char c) { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; }

std::string lowerWithoutSpaces (const std::string& text)
{
    std::string out;
    out.reserve (text.size());
    for (char c : text)
        if (! isSpace (c))
            out += toLower (c);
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
        // The kHz switch looks at the unrounded value: 999.6 Hz reads "1000 Hz".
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
    const std::string compact = lowerWithoutSpaces (text);
    const char* const begin = compact.data();
    const char* const end = begin + compact.size();

    // The number must lead the text. from_chars reads "nan" and "inf" too,
    // which are no values for a parameter, so a digit (or a point and a
    // digit) has to follow the optional sign.
    const char* digits = begin;
    const bool negative = digits != end && *digits == '-';
    if (digits != end && (*digits == '+' || *digits == '-'))
        ++digits;
    const bool startsWithNumber = digits != end
                                  && (isDigit (*digits) || (*digits == '.' && digits + 1 != end && isDigit (digits[1])));
    if (! startsWithNumber)
        return std::nullopt;

    double number = 0.0;
    const auto result = std::from_chars (digits, end, number, std::chars_format::general);
    if (result.ec != std::errc() || ! std::isfinite (number))
        return std::nullopt;
    if (negative)
        number = -number;

    const std::string suffix (result.ptr, end);
    const std::string unit = row.unit != nullptr ? row.unit : "";
    double value = number;

    if (suffix == "khz")
        value = number * 1000.0;
    else if (suffix == "ms")
        value = unit == "s" ? number * 0.001 : number;
    else if (suffix == "%")
        value = unit == "%" ? number * 0.01 : number;
    // "Hz", "s", "dB", "st", "ct", or nothing: already the parameter's own unit.

    // A finite double can still overflow the float the parameter holds.
    if (! std::isfinite (value) || std::fabs (value) > 3.0e38)
        return std::nullopt;

    return (float) value;
}

std::optional<double> parseTypedNumber (const std::string& text)
{
    const auto first = text.find_first_not_of (" \t\r\n");
    if (first == std::string::npos)
        return std::nullopt;
    const auto trimmed = text.substr (first, text.find_last_not_of (" \t\r\n") + 1 - first);
    char* end = nullptr;
    const double value = std::strtod (trimmed.c_str(), &end);
    if (*end != '\0' || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

} // namespace kelvo
