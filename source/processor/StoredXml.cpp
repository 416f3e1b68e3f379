#include "StoredXml.h"

#include "../files/RegularFile.h"
#include "../files/XmlReader.h"

namespace kelvo::stored
{
namespace
{
Xml failure (const juce::String& reason) { return { nullptr, reason }; }

// Depth is bounded by the reader's limit, so this recursion is too.
std::unique_ptr<juce::XmlElement> toFramework (const xml::Element& source)
{
    auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (source.name.data(), (int) source.name.size()));
    for (const auto& [name, value] : source.attributes)
        element->setAttribute (juce::Identifier (juce::String::fromUTF8 (name.data(), (int) name.size())),
                               juce::String::fromUTF8 (value.data(), (int) value.size()));
    for (const auto& child : source.children)
        element->addChildElement (toFramework (child).release());
    if (source.text.find_first_not_of (" \t\r\n") != std::string::npos)
        element->addTextElement (juce::String::fromUTF8 (source.text.data(), (int) source.text.size()));
    return element;
}

constexpr uint32_t kStateBlockMagic = 0x21324356; // the framework's copyXmlToBinary

uint32_t littleEndian32 (const unsigned char* bytes)
{
    return (uint32_t) bytes[0] | ((uint32_t) bytes[1] << 8) | ((uint32_t) bytes[2] << 16) | ((uint32_t) bytes[3] << 24);
}
} // namespace

Xml parseText (std::string_view bytes)
{
    const auto document = xml::parse (bytes);
    if (! document.root)
        return failure (juce::String::fromUTF8 (document.error.data(), (int) document.error.size()));
    return { toFramework (*document.root), {} };
}

Xml parseStateBlock (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return failure ("the state is empty");
    if (size > kMaxStateBytes + 9)
        return failure ("the state is too large (" + juce::String (files::describeSize (size)) + ")");

    const auto* bytes = static_cast<const unsigned char*> (data);
    if (size <= 8 || littleEndian32 (bytes) != kStateBlockMagic)
        return failure ("not a Kelvo state (it does not start as one)");

    // As the framework reads it: the text's stated length (a signed number,
    // refused when not positive), cut to the block, and the text ends at its
    // terminating zero.
    const auto stated = (int32_t) littleEndian32 (bytes + 4);
    if (stated <= 0)
        return failure ("not a Kelvo state (its length field is damaged)");
    const size_t length = std::min ((size_t) stated, size - 8);
    std::string_view text (reinterpret_cast<const char*> (bytes + 8), length);
    text = text.substr (0, text.find ('\0'));
    return parseText (text);
}

Xml readFile (const juce::File& file, size_t maxBytes)
{
    const auto read = files::readRegularFile (file.getFullPathName().toStdString(), maxBytes);
    if (! read.ok())
        return failure (read.error);
    return parseText (read.bytes);
}

Xml readStateFile (const juce::File& file)
{
    const auto read = files::readRegularFile (file.getFullPathName().toStdString(), kMaxStateBytes + 9);
    if (! read.ok())
        return failure (read.error);
    return parseStateBlock (read.bytes.data(), read.bytes.size());
}
} // namespace kelvo::stored
