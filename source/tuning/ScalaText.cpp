#include "ScalaText.h"

#include <charconv>
#include <cmath>

namespace kelvo::scala
{

namespace
{
bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

// Control characters other than blanks and line ends appear in binary data,
// never in a tuning file (descriptions may use any 8-bit encoding).
bool isBinaryByte (unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') || c == 0x7f; }
} // namespace

std::vector<Line> dataLines (std::string_view text, std::string& error)
{
    std::vector<Line> lines;
    if (text.size() > kMaxFileBytes)
    {
        error = "the file is larger than " + std::to_string (kMaxFileBytes / 1024) + " KiB; tuning files are small text files";
        return lines;
    }
    for (char c : text)
        if (isBinaryByte ((unsigned char) c))
        {
            error = "the file is not a text file";
            return lines;
        }

    if (text.substr (0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix (3);

    int number = 0;
    while (! text.empty() || number == 0)
    {
        const size_t end = text.find ('\n');
        std::string_view line = text.substr (0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr (end + 1);
        ++number;
        while (! line.empty() && line.back() == '\r')
            line.remove_suffix (1);
        if (line.empty() || line.front() != '!')
            lines.push_back ({ number, line });
        if (end == std::string_view::npos)
            break;
    }
    return lines;
}

std::string_view firstWord (std::string_view line)
{
    size_t begin = 0;
    while (begin < line.size() && isSpace (line[begin]))
        ++begin;
    size_t end = begin;
    while (end < line.size() && ! isSpace (line[end]))
        ++end;
    return line.substr (begin, end - begin);
}

bool isBlank (std::string_view line) { return firstWord (line).empty(); }

bool readInteger (std::string_view word, long long& value)
{
    if (! word.empty() && word.front() == '+')
        word.remove_prefix (1);
    const auto result = std::from_chars (word.data(), word.data() + word.size(), value);
    return ! word.empty() && result.ec == std::errc() && result.ptr == word.data() + word.size();
}

bool readDecimal (std::string_view word, double& value)
{
    if (! word.empty() && word.front() == '+')
        word.remove_prefix (1);
    const auto result = std::from_chars (word.data(), word.data() + word.size(), value, std::chars_format::fixed);
    return ! word.empty() && result.ec == std::errc() && result.ptr == word.data() + word.size() && std::isfinite (value);
}

std::string at (const Line& line) { return "line " + std::to_string (line.number) + ": "; }

} // namespace kelvo::scala
