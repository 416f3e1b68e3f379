// kelvo::xml::parse, the reader of every state block, preset file and
// settings file: any bytes either give a tree within the stated limits or an
// error, never both and never neither. Input that starts as a state block
// ("VC2!") is first unwrapped as a host's block is.

#include "FuzzCheck.h"
#include "files/StateBlock.h"
#include "files/XmlReader.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{
using kelvo::xml::Element;

// The bytes a UTF-8 sequence takes, from its first byte; 0 for a byte that
// cannot start one.
int sequenceLength (unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead >> 5) == 0x6)
        return 2;
    if ((lead >> 4) == 0xe)
        return 3;
    if ((lead >> 3) == 0x1e)
        return 4;
    return 0;
}

// UTF-8 of whole sequences, without zero bytes: what expat hands over
// whatever the document's encoding, and what the framework's strings are
// built from.
bool isUtf8Text (std::string_view text)
{
    for (size_t i = 0; i < text.size();)
    {
        const int length = sequenceLength ((unsigned char) text[i]);
        if (text[i] == 0 || length == 0 || i + (size_t) length > text.size())
            return false;
        for (size_t k = 1; k < (size_t) length; ++k)
            if (((unsigned char) text[i + k] >> 6) != 0x2)
                return false;
        i += (size_t) length;
    }
    return true;
}

// Walks the tree with a stack of its own (the invariant checked is the very
// depth a recursion would trust) and checks every element.
void checkTree (const Element& root)
{
    std::vector<std::pair<const Element*, int>> pending{ { &root, 1 } };
    int elements = 0;
    while (! pending.empty())
    {
        const auto [element, depth] = pending.back();
        pending.pop_back();

        ++elements;
        KELVO_FUZZ_CHECK (depth <= kelvo::xml::kMaxDepth);
        KELVO_FUZZ_CHECK (elements <= kelvo::xml::kMaxElements);
        KELVO_FUZZ_CHECK ((int) element->attributes.size() <= kelvo::xml::kMaxAttributes);

        KELVO_FUZZ_CHECK (! element->name.empty() && isUtf8Text (element->name));
        KELVO_FUZZ_CHECK (isUtf8Text (element->text));
        const auto& attributes = element->attributes;
        for (size_t i = 0; i < attributes.size(); ++i)
        {
            KELVO_FUZZ_CHECK (! attributes[i].first.empty() && isUtf8Text (attributes[i].first));
            KELVO_FUZZ_CHECK (isUtf8Text (attributes[i].second));
            for (size_t j = 0; j < i; ++j)
                KELVO_FUZZ_CHECK (attributes[j].first != attributes[i].first);
        }

        for (const auto& child : element->children)
            pending.emplace_back (&child, depth + 1);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto text = kelvo::fuzz::asText (data, size);
    if (text.rfind ("VC2!", 0) == 0)
    {
        const auto block = kelvo::files::stateBlockText (data, size);
        KELVO_FUZZ_CHECK (block.error.empty() || block.text.empty());
        KELVO_FUZZ_CHECK (block.text.size() <= size && block.text.find ('\0') == std::string_view::npos);
        if (! block.error.empty())
            return 0;
        text = block.text;
    }
    const auto document = kelvo::xml::parse (text);

    KELVO_FUZZ_CHECK (document.root.has_value() == document.error.empty());
    KELVO_FUZZ_CHECK (kelvo::fuzz::isOneLine (document.error));
    if (document.root)
        checkTree (*document.root);
    return 0;
}
