#include "StoredDouble.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kelvo::state
{
namespace
{
// printf's fixed and scientific forms never use the locale's decimal
// point for "%.*f" under the "C" numeric locale, so the text is built
// with snprintf and its point put back to "." in case a caller changed
// LC_NUMERIC.
std::string printed (double value, int decimals, bool scientific)
{
    char buffer[64];
    const int length = std::snprintf (buffer, sizeof (buffer), scientific ? "%.*e" : "%.*f", decimals, value);
    std::string text (buffer, (size_t) std::max (0, std::min (length, (int) sizeof (buffer) - 1)));
    for (auto& c : text)
        if (c == ',')
            c = '.';
    return text;
}

// Drops the zeros that end the decimals (keeping one after the point), the
// exponent's "+" and the zeros that open it: "0.500000" -> "0.5",
// "1.250000e-07" -> "1.25e-7", "3.000000e+06" -> "3.0e6", "0.0e+00" -> "0.0".
std::string shortened (const std::string& text)
{
    const auto exponentAt = text.find_first_of ("eE");
    auto mantissa = text.substr (0, exponentAt);
    std::string exponent = exponentAt == std::string::npos ? std::string() : text.substr (exponentAt);

    if (const auto point = mantissa.find ('.'); point != std::string::npos)
    {
        auto last = mantissa.find_last_not_of ('0');
        if (last == point)
            ++last; // keeps "x.0"
        mantissa.erase (std::min (last + 1, mantissa.size()));
    }

    if (! exponent.empty())
    {
        size_t digits = 1;
        if (digits < exponent.size() && exponent[digits] == '-')
            ++digits;
        const auto sign = exponent.substr (1, digits - 1);
        if (digits < exponent.size() && exponent[digits] == '+')
            ++digits;
        const auto firstDigit = exponent.find_first_not_of ('0', digits);
        // An exponent of zero goes altogether.
        exponent = firstDigit == std::string::npos ? std::string() : exponent.substr (0, 1) + sign + exponent.substr (firstDigit);
    }
    return mantissa + exponent;
}

int decimalsFor (double magnitude)
{
    struct Band
    {
        double below;
        int decimals;
    };
    static constexpr Band bands[] = { { 1.0e-4, 20 }, { 1.0e-3, 19 }, { 1.0e-2, 18 }, { 1.0e-1, 17 }, { 1.0, 16 }, { 1.0e1, 15 }, { 1.0e2, 14 }, { 1.0e3, 13 }, { 1.0e4, 12 }, { 1.0e5, 11 } };
    for (const auto& band : bands)
        if (magnitude < band.below)
            return band.decimals;
    return 10;
}
} // namespace

std::string storedDouble (double value)
{
    const double magnitude = std::abs (value);
    if (magnitude >= 1.0e6 || magnitude <= 1.0e-5)
        return shortened (printed (value, 15, true));
    if ((double) (int) value == value)
        return printed (value, 1, false);
    return shortened (printed (value, decimalsFor (magnitude), false));
}
} // namespace kelvo::state
