#include "PrintableText.h"

#include <cstdio>

namespace kelvo::files
{
namespace
{
void appendEscaped (std::string& out, unsigned char byte)
{
    switch (byte)
    {
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    char code[5];
    std::snprintf (code, sizeof code, "\\x%02x", byte);
    out += code;
}

// Length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t sequenceLength (std::string_view text, std::size_t i)
{
    const auto lead = (unsigned char) text[i];
    std::size_t length = 0;
    unsigned int codePoint = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, codePoint = lead & 0x1Fu;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, codePoint = lead & 0x0Fu;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, codePoint = lead & 0x07u;
    else
        return 0;
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k)
    {
        const auto next = (unsigned char) text[i + k];
        if ((next & 0xC0u) != 0x80u)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    const bool control = codePoint >= 0x80 && codePoint <= 0x9F; // C1
    if (overlong || surrogate || control || codePoint > 0x10FFFF)
        return 0;
    return length;
}
} // namespace

std::string printable (std::string_view text)
{
    std::string out;
    out.reserve (text.size());
    for (std::size_t i = 0; i < text.size();)
    {
        const auto byte = (unsigned char) text[i];
        if (byte >= 0x20 && byte < 0x7F)
        {
            out += (char) byte;
            ++i;
        }
        else if (const auto length = byte >= 0x80 ? sequenceLength (text, i) : 0; length > 0)
        {
            out.append (text.substr (i, length));
            i += length;
        }
        else
        {
            appendEscaped (out, byte);
            ++i;
        }
    }
    return out;
}
} // namespace kelvo::files
