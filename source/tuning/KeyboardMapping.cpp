#include "KeyboardMapping.h"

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

struct HeaderField
{
    const char* name;
    long long min, max;
};

// The header's integer fields, in file order (the frequency sits between
// the reference key and the formal octave).
constexpr HeaderField kHeaderFields[] = {
    { "pattern size", 0, KeyboardMapping::kMaxPatternSize },
    { "first key", 0, 127 },
    { "last key", 0, 127 },
    { "middle key", 0, 127 },
    { "reference key", 0, 127 },
    { "formal octave degree", 0, KeyboardMapping::kMaxDegree },
};
} // namespace

std::optional<long long> KeyboardMapping::degreeOfKey (int key, int scaleSize) const
{
    const long long steps = key - middleKey;
    if (degrees.empty())
        return steps;

    const long long size = (long long) degrees.size();
    const long long repeats = floorDiv (steps, size);
    const int degree = degrees[(size_t) (steps - repeats * size)];
    if (degree == kUnmapped)
        return std::nullopt;
    const long long octave = formalOctaveDegree > 0 ? formalOctaveDegree : scaleSize;
    return degree + repeats * octave;
}

KeyboardMappingParse parseKeyboardMapping (std::string_view text)
{
    std::string error;
    auto lines = scala::dataLines (text, error);
    if (! error.empty())
        return { std::nullopt, error };

    std::vector<scala::Line> data;
    for (const auto& line : lines)
        if (! scala::isBlank (line.text))
            data.push_back (line);

    constexpr size_t kHeaderLines = 7;
    if (data.size() < kHeaderLines)
        return { std::nullopt, "the mapping's header needs 7 values, the file has " + std::to_string (data.size()) };

    long long values[6] = {};
    for (size_t field = 0, line = 0; line < kHeaderLines; ++line)
    {
        if (line == 5)
            continue; // the frequency
        const auto word = scala::firstWord (data[line].text);
        const auto& spec = kHeaderFields[field];
        if (! scala::readInteger (word, values[field]))
            return { std::nullopt, scala::at (data[line]) + "the " + spec.name + " \"" + std::string (word) + "\" is not a whole number" };
        if (values[field] < spec.min || values[field] > spec.max)
            return { std::nullopt, scala::at (data[line]) + "the " + spec.name + " " + std::to_string (values[field]) + " is outside " + std::to_string (spec.min) + ".." + std::to_string (spec.max) };
        ++field;
    }

    KeyboardMapping mapping;
    const long long patternSize = values[0];
    mapping.firstKey = (int) values[1];
    mapping.lastKey = (int) values[2];
    mapping.middleKey = (int) values[3];
    mapping.referenceKey = (int) values[4];
    mapping.formalOctaveDegree = (int) values[5];

    const auto frequencyWord = scala::firstWord (data[5].text);
    if (! scala::readDecimal (frequencyWord, mapping.referenceHz) || mapping.referenceHz <= 0.0 || mapping.referenceHz > 1.0e6)
        return { std::nullopt, scala::at (data[5]) + "the reference frequency \"" + std::string (frequencyWord) + "\" is not a frequency in Hz" };
    if (mapping.firstKey > mapping.lastKey)
        return { std::nullopt, "the first key retuned is above the last" };

    const size_t entries = data.size() - kHeaderLines;
    if ((long long) entries > patternSize)
        return { std::nullopt, scala::at (data[kHeaderLines + (size_t) patternSize]) + "the mapping has more entries than its size, " + std::to_string (patternSize) };

    mapping.degrees.assign ((size_t) patternSize, KeyboardMapping::kUnmapped);
    for (size_t entry = 0; entry < entries; ++entry)
    {
        const auto& line = data[kHeaderLines + entry];
        const auto word = scala::firstWord (line.text);
        if (word == "x" || word == "X")
            continue;
        long long degree = 0;
        if (! scala::readInteger (word, degree) || degree < 0 || degree > KeyboardMapping::kMaxDegree)
            return { std::nullopt, scala::at (line) + "\"" + std::string (word) + "\" is neither a scale degree nor x" };
        mapping.degrees[entry] = (int) degree;
    }
    return { std::move (mapping), {} };
}

} // namespace kelvo
