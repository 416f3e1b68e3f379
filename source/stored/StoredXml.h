#pragma once

#include "../files/XmlReader.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string_view>

// Kelvo's XML from outside, as the framework's XmlElement: every state
// block, preset file, imported file and settings file is read here, through
// the hardened reader in files/XmlReader.h, never by the framework's own
// parser. Errors are plain words for a message ("malformed XML at line 3:
// mismatched tag").
namespace kelvo::stored
{
struct Xml
{
    std::unique_ptr<juce::XmlElement> element;
    juce::String error; // set when element is empty
};

// A document's text.
Xml parseText (std::string_view bytes);

// The block a host keeps: the framework's binary wrapper (a magic number,
// the text's length, the text) around the XML.
Xml parseStateBlock (const void* data, size_t size);

// A regular file of at most maxBytes, read through files::readRegularFile.
Xml readFile (const juce::File& file, size_t maxBytes);

// A state file (a state block on disk, as "Save current state" writes it).
Xml readStateFile (const juce::File& file);

// An element already read, for the plain readers (state/StateFormat.h).
kelvo::xml::Element toPlain (const juce::XmlElement& element);
} // namespace kelvo::stored
