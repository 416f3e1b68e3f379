#include "ScalaScale.h"

#include "ScalaText.h"

#include <cmath>

namespace kelvo
{

namespace
{
long long floorDiv (long long a, long long b)
{
    const long long q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// One pitch word in cents, or an error message.
std::optional<double> readPitch (std::string_view word, std::string& error)
{
    if (word.find ('.') != std::string_view::npos)
    {
        double cents = 0.0;
        if (! scala::readDecimal (word, cents))
        {
            error = "\"" + std::string (word) + "\" is not a number of cents";
            return std::nullopt;
        }
        if (std::abs (cents) > ScalaScale::kMaxAbsCents)
        {
            error = "\"" + std::string (word) + "\" cents is out of range";
            return std::nullopt;
        }
        return cents;
    }

    const size_t slash = word.find ('/');
    long long numerator = 0, denominator = 1;
    const bool readable = scala::readInteger (word.substr (0, slash), numerator) && (slash == std::string_view::npos || scala::readInteger (word.substr (slash + 1), denominator));
    if (! readable)
    {
        error = "\"" + std::string (word) + "\" is not a pitch (cents need a decimal point, ratios look like 3/2)";
        return std::nullopt;
    }
    if (numerator <= 0 || denominator <= 0)
    {
        error = "the ratio " + std::string (word) + " is not above zero";
        return std::nullopt;
    }
    const double cents = 1200.0 * std::log2 ((double) numerator / (double) denominator);
    if (! std::isfinite (cents) || std::abs (cents) > ScalaScale::kMaxAbsCents)
    {
        error = "the ratio " + std::string (word) + " is out of range";
        return std::nullopt;
    }
    return cents;
}
} // namespace

double ScalaScale::centsOfDegree (long long degree) const
{
    const long long n = size();
    const long long periods = floorDiv (degree, n);
    const long long within = degree - periods * n;
    return (double) periods * periodCents() + (within == 0 ? 0.0 : degreeCents[(size_t) within - 1]);
}

ScalaScale ScalaScale::twelveToneEqual()
{
    ScalaScale scale;
    scale.description = "12-tone equal temperament";
    for (int step = 1; step <= 12; ++step)
        scale.degreeCents.push_back (100.0 * step);
    return scale;
}

ScalaScaleParse parseScalaScale (std::string_view text)
{
    std::string error;
    const auto lines = scala::dataLines (text, error);
    if (! error.empty())
        return { std::nullopt, error };

    // The description may be blank; every later blank line is skipped.
    if (lines.empty())
        return { std::nullopt, "the file is empty" };
    ScalaScale scale;
    scale.description = std::string (lines[0].text);

    size_t next = 1;
    while (next < lines.size() && scala::isBlank (lines[next].text))
        ++next;
    if (next == lines.size())
        return { std::nullopt, "the number of pitches is missing" };

    long long count = 0;
    const auto& countLine = lines[next++];
    if (! scala::readInteger (scala::firstWord (countLine.text), count))
        return { std::nullopt, scala::at (countLine) + "\"" + std::string (scala::firstWord (countLine.text)) + "\" is not a number of pitches" };
    if (count < 1 || count > ScalaScale::kMaxDegrees)
        return { std::nullopt, scala::at (countLine) + "a scale has 1 to " + std::to_string (ScalaScale::kMaxDegrees) + " pitches, not " + std::to_string (count) };

    for (; next < lines.size(); ++next)
    {
        const auto& line = lines[next];
        if (scala::isBlank (line.text))
            continue;
        if ((long long) scale.degreeCents.size() == count)
            return { std::nullopt, scala::at (line) + "more pitches than the " + std::to_string (count) + " the file announces" };
        const auto cents = readPitch (scala::firstWord (line.text), error);
        if (! cents)
            return { std::nullopt, scala::at (line) + error };
        scale.degreeCents.push_back (*cents);
    }

    if ((long long) scale.degreeCents.size() != count)
        return { std::nullopt, "the file announces " + std::to_string (count) + " pitches but has " + std::to_string (scale.degreeCents.size()) };
    if (scale.periodCents() <= 0.0)
        return { std::nullopt, "the last pitch, the period the scale repeats at, must be above 1/1" };
    return { std::move (scale), {} };
}

} // namespace kelvo
