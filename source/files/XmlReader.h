#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The one reader of XML from outside: state blocks from a host or a file,
// preset files, imported files, the standalone's own settings. It is
// expat, a streaming parser made for hostile input, filling a small tree
// without recursion; the framework's parser (recursive, with entity
// expansion) never sees bytes from outside.
//
// Limits, enforced while parsing:
// - no DOCTYPE: Kelvo never writes one, so a document that declares one
//   (and with it any entity) is refused;
// - elements nest at most kMaxDepth deep, a document holds at most
//   kMaxElements elements, an element at most kMaxAttributes attributes;
// - the caller caps the byte count before handing the bytes over.
// A UTF-8 (or UTF-16) byte-order mark is accepted, and blanks before the
// XML declaration are skipped.
namespace kelvo::xml
{
// Kelvo's own documents nest four levels deep and hold a few hundred
// elements of a handful of attributes each.
constexpr int kMaxDepth = 32;
constexpr int kMaxElements = 8192;
constexpr int kMaxAttributes = 64;

struct Element
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes; // in document order
    std::vector<Element> children;
    std::string text; // the character data directly inside, joined
};

struct Document
{
    std::optional<Element> root;
    std::string error; // "malformed XML at line 3: mismatched tag"; empty on success
};

Document parse (std::string_view bytes);
} // namespace kelvo::xml
