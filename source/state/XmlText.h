#pragma once

#include "../files/XmlReader.h"

#include <string>

namespace kelvo::state
{
// A document as the framework writes a plug-in's state: the XML
// declaration, one space, then the element on one line, attributes in
// their order, an empty element closed with "/>". An attribute's value
// keeps letters, digits, blanks and the punctuation XML leaves alone, and
// writes &amp; &quot; &lt; &gt; and every other character (control
// characters, line ends and anything outside ASCII) as &#N; with its
// code point. Element text is not written: state blocks carry none.
std::string singleLineDocument (const xml::Element& root);
} // namespace kelvo::state
