#include "StoredNumber.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace kelvo
{
namespace
{
// The blanks the framework's String::trim removes.
bool isBlank (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
} // namespace

std::optional<double> readStoredNumber (std::string_view text)
{
    while (! text.empty() && isBlank (text.front()))
        text.remove_prefix (1);
    while (! text.empty() && isBlank (text.back()))
        text.remove_suffix (1);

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
} // namespace kelvo
