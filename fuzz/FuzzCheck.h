#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// A reader's own promises, checked on every input the fuzzer makes: a broken
// one aborts, so libFuzzer keeps the input as it keeps a sanitizer report,
// and wrong results are found as well as crashes. Unlike assert, it stays on
// in every build type.
#define KELVO_FUZZ_CHECK(condition) \
    ((condition) ? (void) 0 : kelvo::fuzz::fail (#condition, __FILE__, __LINE__))

namespace kelvo::fuzz
{
[[noreturn]] inline void fail (const char* condition, const char* file, int line)
{
    std::fprintf (stderr, "%s:%d: broken: %s\n", file, line, condition);
    std::abort();
}

inline std::string_view asText (const unsigned char* data, size_t size)
{
    return { reinterpret_cast<const char*> (data), size };
}

// Messages end up in a one-line label or dialog.
inline bool isOneLine (std::string_view text) { return text.find ('\n') == std::string_view::npos; }

// The same text with Windows line ends, which the tuning readers must read
// exactly as the original.
inline std::string withCrLf (std::string_view text)
{
    std::string converted;
    converted.reserve (text.size() + text.size() / 8);
    for (char c : text)
    {
        if (c == '\n')
            converted += '\r';
        converted += c;
    }
    return converted;
}
} // namespace kelvo::fuzz
