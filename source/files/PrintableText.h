#pragma once

#include <string>
#include <string_view>

namespace kelvo::files
{
// Text taken from a file, made safe to show in a one-line message or a
// terminal: control characters (C0, DEL and C1, an escape sequence's
// introducer among them) are written as \r, \n, \t or \xNN, and bytes that
// are not UTF-8 as \xNN. Everything else, non-Latin letters included,
// stays as it is.
std::string printable (std::string_view text);
} // namespace kelvo::files
