#include "XmlReader.h"

#include <expat.h>

#include <cstdio>
#include <limits>
#include <memory>

namespace kelvo::xml
{
namespace
{
struct Builder
{
    XML_Parser parser = nullptr;
    std::optional<Element> root;
    std::vector<Element*> open; // the path from the root to the element being read
    int elements = 0;
    std::string refusal;

    void refuse (std::string reason)
    {
        if (refusal.empty())
            refusal = std::move (reason) + " (line " + std::to_string (XML_GetCurrentLineNumber (parser)) + ")";
        XML_StopParser (parser, XML_FALSE);
    }

    void start (const XML_Char* name, const XML_Char** attributes)
    {
        if ((int) open.size() >= kMaxDepth)
            return refuse ("elements nested more than " + std::to_string (kMaxDepth) + " deep");
        if (++elements > kMaxElements)
            return refuse ("more than " + std::to_string (kMaxElements) + " elements");

        Element element;
        element.name = name;
        for (int i = 0; attributes[i] != nullptr; i += 2)
        {
            if ((int) element.attributes.size() >= kMaxAttributes)
                return refuse ("an element with more than " + std::to_string (kMaxAttributes) + " attributes");
            element.attributes.emplace_back (attributes[i], attributes[i + 1]);
        }

        // Only the innermost open element's children grow, and no open
        // element lives among them, so the pointers in `open` stay valid.
        if (open.empty())
        {
            root = std::move (element);
            open.push_back (&*root);
        }
        else
        {
            auto& children = open.back()->children;
            children.push_back (std::move (element));
            open.push_back (&children.back());
        }
    }

    void end()
    {
        if (! open.empty())
            open.pop_back();
    }

    void text (const XML_Char* data, int length)
    {
        if (! open.empty())
            open.back()->text.append (data, (size_t) length);
    }
};

extern "C" void onStart (void* user, const XML_Char* name, const XML_Char** attributes)
{
    static_cast<Builder*> (user)->start (name, attributes);
}

extern "C" void onEnd (void* user, const XML_Char*)
{
    static_cast<Builder*> (user)->end();
}

extern "C" void onText (void* user, const XML_Char* data, int length)
{
    static_cast<Builder*> (user)->text (data, length);
}

extern "C" void onDoctype (void* user, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    static_cast<Builder*> (user)->refuse ("a DOCTYPE declaration, which Kelvo's files never have");
}

extern "C" void onEntity (void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*)
{
    static_cast<Builder*> (user)->refuse ("an entity declaration, which Kelvo's files never have");
}

// The framework writes characters that XML does not allow (control
// characters, U+FFFE, U+FFFF: a form feed in a tuning file, say) as
// numeric references and reads them back; expat refuses them. Before
// parsing, each such reference becomes one to a stand-in from the end of
// plane 16 (U+10FF01..U+10FF1F, U+10FFFE, U+10FFFF), and the stand-ins
// are turned back in the values read.
bool needsStandIn (unsigned long code)
{
    return (code >= 0x01 && code <= 0x1F && code != 0x09 && code != 0x0A && code != 0x0D) || code == 0xFFFE || code == 0xFFFF;
}

int digitValue (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string withStandIns (std::string_view bytes)
{
    std::string out;
    out.reserve (bytes.size());
    size_t copied = 0;
    for (size_t at = bytes.find ("&#"); at != std::string_view::npos; at = bytes.find ("&#", at + 2))
    {
        const bool hex = at + 2 < bytes.size() && bytes[at + 2] == 'x';
        size_t end = at + (hex ? 3 : 2);
        unsigned long code = 0;
        for (; end < bytes.size() && end - at < 12; ++end)
        {
            const int digit = digitValue (bytes[end]);
            if (digit < 0 || digit >= (hex ? 16 : 10))
                break;
            code = code * (hex ? 16 : 10) + (unsigned long) digit;
        }
        if (end >= bytes.size() || bytes[end] != ';' || ! needsStandIn (code))
            continue;
        char reference[16];
        std::snprintf (reference, sizeof reference, "&#x%lX;", code <= 0x1F ? 0x10FF00 | code : 0x100000 | code);
        out.append (bytes.substr (copied, at - copied));
        out += reference;
        copied = end + 1;
    }
    out.append (bytes.substr (copied));
    return out;
}

void restoreStandIns (std::string& text)
{
    // U+10FF01..U+10FF1F are F4 8F BC 81..9F in UTF-8; U+10FFFE/F are F4 8F BF BE/BF.
    size_t write = 0;
    for (size_t read = 0; read < text.size();)
    {
        if (text.compare (read, 3, "\xF4\x8F\xBC") == 0 && read + 3 < text.size() && (unsigned char) text[read + 3] >= 0x81 && (unsigned char) text[read + 3] <= 0x9F)
        {
            text[write++] = (char) ((unsigned char) text[read + 3] - 0x80);
            read += 4;
        }
        else if (text.compare (read, 3, "\xF4\x8F\xBF") == 0 && read + 3 < text.size() && ((unsigned char) text[read + 3] == 0xBE || (unsigned char) text[read + 3] == 0xBF))
        {
            text[write++] = (char) 0xEF; // U+FFFE / U+FFFF
            text[write++] = (char) 0xBF;
            text[write++] = text[read + 3];
            read += 4;
        }
        else
        {
            text[write++] = text[read++];
        }
    }
    text.resize (write);
}

void restoreStandIns (Element& element)
{
    for (auto& attribute : element.attributes)
        restoreStandIns (attribute.second);
    restoreStandIns (element.text);
    for (auto& child : element.children)
        restoreStandIns (child);
}

struct ParserDeleter
{
    void operator() (XML_Parser parser) const { XML_ParserFree (parser); }
};

bool isBlank (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Hand editors sometimes leave blanks before the declaration, which strict
// XML does not allow; the byte-order mark goes too (expat assumes UTF-8).
std::string_view skipBlanksBeforeDeclaration (std::string_view bytes)
{
    constexpr std::string_view utf8Mark = "\xEF\xBB\xBF";
    size_t start = bytes.rfind (utf8Mark, 0) == 0 ? utf8Mark.size() : 0;
    while (start < bytes.size() && isBlank (bytes[start]))
        ++start;
    return bytes.substr (start).rfind ("<?xml", 0) == 0 ? bytes.substr (start) : bytes;
}
} // namespace

Document parse (std::string_view bytes)
{
    Document document;
    bytes = skipBlanksBeforeDeclaration (bytes);
    if (bytes.find_first_not_of (" \t\r\n") == std::string_view::npos)
    {
        document.error = "the file is empty";
        return document;
    }
    if (bytes.size() > (size_t) std::numeric_limits<int>::max())
    {
        document.error = "too large to be read";
        return document;
    }

    const std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate (nullptr));
    if (parser == nullptr)
    {
        document.error = "out of memory";
        return document;
    }

    Builder builder;
    builder.parser = parser.get();
    XML_SetUserData (parser.get(), &builder);
    XML_SetElementHandler (parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler (parser.get(), onText);
    XML_SetStartDoctypeDeclHandler (parser.get(), onDoctype);
    XML_SetEntityDeclHandler (parser.get(), onEntity);
    XML_SetParamEntityParsing (parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    const bool hasReferences = bytes.find ("&#") != std::string_view::npos;
    const auto text = hasReferences ? withStandIns (bytes) : std::string();
    if (hasReferences)
        bytes = text;

    const auto status = XML_Parse (parser.get(), bytes.data(), (int) bytes.size(), XML_TRUE);
    if (! builder.refusal.empty())
        document.error = "it has " + builder.refusal;
    else if (status != XML_STATUS_OK)
        document.error = std::string ("malformed XML at line ") + std::to_string (XML_GetCurrentLineNumber (parser.get())) + ": " + XML_ErrorString (XML_GetErrorCode (parser.get()));
    else
        document.root = std::move (builder.root);
    if (document.root && hasReferences)
        restoreStandIns (*document.root);
    return document;
}
} // namespace kelvo::xml
