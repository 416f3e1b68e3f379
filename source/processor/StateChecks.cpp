#include "StateChecks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace kelvo::state
{
int xmlNestingDepth (const char* text, size_t size)
{
    int depth = 0, deepest = 0;
    for (size_t i = 0; i < size; ++i)
    {
        if (text[i] != '<' || i + 1 >= size)
            continue;

        const char next = text[i + 1];
        if (next == '/')
        {
            depth = std::max (0, depth - 1);
            continue;
        }
        if (next == '?' || next == '!')
            continue;

        deepest = std::max (deepest, ++depth);

        char quote = 0;
        size_t end = i + 1;
        for (; end < size; ++end)
        {
            const char c = text[end];
            if (quote != 0)
                quote = c == quote ? 0 : quote;
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                break;
        }
        if (end < size && text[end - 1] == '/')
            depth = std::max (0, depth - 1);
        i = end;
    }
    return deepest;
}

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
