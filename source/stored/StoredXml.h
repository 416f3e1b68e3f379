#pragma once

#include "../files/XmlReader.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string_view>

// Kelvo's XML from outside, as the framework's XmlElement: preset files,
// imported files and settings files are read here, through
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

// A regular file of at most maxBytes, read through files::readRegularFile.
Xml readFile (const juce::File& file, size_t maxBytes);

// A state file (a state block on disk, as "Save current state" writes it)
// as XML, for copying it whole; its sound is read by state/StateFormat.h.
Xml readStateFile (const juce::File& file);

// An element already read, for the plain readers (state/StateFormat.h).
kelvo::xml::Element toPlain (const juce::XmlElement& element);
// The other way, for a plain element written into a framework document.
std::unique_ptr<juce::XmlElement> toFramework (const kelvo::xml::Element& element);
} // namespace kelvo::stored
