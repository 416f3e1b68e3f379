#include "StateChecks.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace kelvo::state
{
std::optional<double> readStoredNumber (const juce::var& stored)
{
    if (stored.isInt() || stored.isInt64() || stored.isDouble() || stored.isBool())
    {
        const double number = stored;
        return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
    }
    if (! stored.isString())
        return std::nullopt;

    const auto text = stored.toString().trim().toStdString();
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;

    double number = 0.0;
    const auto result = std::from_chars (begin, end, number, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != end || ! std::isfinite (number))
        return std::nullopt;
    return number;
}
} // namespace kelvo::state
