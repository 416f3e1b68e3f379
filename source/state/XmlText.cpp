#include "XmlText.h"

#include <cstdint>

namespace kelvo::state
{
namespace
{
bool isKeptAsItIs (uint32_t c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    for (const char kept : std::string_view (" .,;:-()_+=?!$#@[]/|*%~{}'\\"))
        if (c == (uint32_t) (unsigned char) kept)
            return true;
    return false;
}

// The next code point of UTF-8 text, read leniently: a lead byte takes the
// continuation bytes that follow it, as many as it announces and finds; a
// byte that is neither stands for itself.
uint32_t nextCodePoint (const std::string& text, size_t& at)
{
    const auto lead = (uint32_t) (unsigned char) text[at++];
    if (lead < 0x80)
        return lead;

    uint32_t mask = 0x7f, bit = 0x40;
    int extra = 0;
    while ((lead & bit) != 0 && bit > 0x8)
    {
        mask >>= 1;
        ++extra;
        bit >>= 1;
    }
    uint32_t codePoint = lead & mask;
    for (; extra > 0 && at < text.size() && ((unsigned char) text[at] & 0xc0) == 0x80; --extra)
        codePoint = (codePoint << 6) | ((unsigned char) text[at++] & 0x3f);
    return codePoint;
}

void appendEscaped (std::string& out, const std::string& text)
{
    for (size_t at = 0; at < text.size();)
    {
        const auto c = nextCodePoint (text, at);
        if (c == 0)
            break; // the framework's strings end at their first zero
        if (isKeptAsItIs (c))
            out += (char) c;
        else if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '<')
            out += "&lt;";
        else
            out += "&#" + std::to_string (c) + ";";
    }
}

// Depth is bounded by the documents Kelvo writes and by the reader's limit
// for the elements it keeps, so this recursion is too.
void appendElement (std::string& out, const xml::Element& element)
{
    out += '<';
    out += element.name;
    for (const auto& [name, value] : element.attributes)
    {
        out += ' ';
        out += name;
        out += "=\"";
        appendEscaped (out, value);
        out += '"';
    }
    if (element.children.empty())
    {
        out += "/>";
        return;
    }
    out += '>';
    for (const auto& child : element.children)
        appendElement (out, child);
    out += "</";
    out += element.name;
    out += '>';
}
} // namespace

std::string singleLineDocument (const xml::Element& root)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    appendElement (out, root);
    return out;
}
} // namespace kelvo::state
