#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvo::scala
{

// Tuning files are small text files; anything larger is refused before it
// is read, so a stray multi-megabyte download cannot stall the editor.
constexpr size_t kMaxFileBytes = 256 * 1024;

// One line of a Scala file that is not a comment, with its 1-based number
// for messages.
struct Line
{
    int number = 0;
    std::string_view text;
};

// The lines that carry data: comments (a '!' first) are dropped, a UTF-8
// byte-order mark and carriage returns are ignored. Fills `error` and
// returns nothing for a file that is too large or is not text.
std::vector<Line> dataLines (std::string_view text, std::string& error);

// The first blank-separated word of a line.
std::string_view firstWord (std::string_view line);

bool isBlank (std::string_view line);

// A whole decimal integer (optional sign), nothing else.
bool readInteger (std::string_view word, long long& value);

// A decimal number as written in a Scala file, read the same whatever the
// process locale is.
bool readDecimal (std::string_view word, double& value);

// "line 7: " for messages.
std::string at (const Line& line);

} // namespace kelvo::scala
