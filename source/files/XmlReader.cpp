#include "XmlReader.h"

#include <expat.h>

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

    const auto status = XML_Parse (parser.get(), bytes.data(), (int) bytes.size(), XML_TRUE);
    if (! builder.refusal.empty())
        document.error = "it has " + builder.refusal;
    else if (status != XML_STATUS_OK)
        document.error = std::string ("malformed XML at line ") + std::to_string (XML_GetCurrentLineNumber (parser.get())) + ": " + XML_ErrorString (XML_GetErrorCode (parser.get()));
    else
        document.root = std::move (builder.root);
    return document;
}
} // namespace kelvo::xml
