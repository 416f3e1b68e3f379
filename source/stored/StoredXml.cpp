#include "StoredXml.h"

#include "../files/RegularFile.h"
#include "../files/StateBlock.h"
#include "../files/XmlReader.h"
#include "../state/StateFormat.h"

namespace kelvo::stored
{
namespace
{
Xml failure (const juce::String& reason) { return { nullptr, reason }; }

} // namespace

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

Xml parseText (std::string_view bytes)
{
    const auto document = xml::parse (bytes);
    if (! document.root)
        return failure (juce::String::fromUTF8 (document.error.data(), (int) document.error.size()));
    return { toFramework (*document.root), {} };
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
    const auto read = files::readRegularFile (file.getFullPathName().toStdString(), kelvo::state::kMaxStateBlockBytes);
    if (! read.ok())
        return failure (read.error);
    const auto block = files::stateBlockText (read.bytes.data(), read.bytes.size());
    if (! block.error.empty())
        return failure (block.error);
    return parseText (block.text);
}

// Depth is bounded by the reader that built the element, so this recursion
// is too.
kelvo::xml::Element toPlain (const juce::XmlElement& element)
{
    kelvo::xml::Element plain;
    plain.name = element.getTagName().toStdString();
    for (int i = 0; i < element.getNumAttributes(); ++i)
        plain.attributes.emplace_back (element.getAttributeName (i).toStdString(), element.getAttributeValue (i).toStdString());
    for (const auto* child : element.getChildIterator())
    {
        if (child->isTextElement())
            plain.text += child->getText().toStdString();
        else
            plain.children.push_back (toPlain (*child));
    }
    return plain;
}
} // namespace kelvo::stored
