/*
 * Feeds small documents to the XML parser and checks either the tree it returns or the start of
 * its error. A parse that succeeds has a root, and one that is refused has none and explains
 * itself in the error text. The accepted documents cover names, attributes, text and character
 * references. The refused ones cover declarations, size and depth limits, and malformed input,
 * with helpers that build the deep or long ones.
 */
#include "files/XmlReader.h"

#include <gtest/gtest.h>

#include <string>

using kelvo::xml::parse;

namespace
{
std::string repeat (const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// The depth counts the outermost element: nested (2, "x") gives <a><a>x</a></a>. So nested (32)
// sits exactly on the limit, and nested (33) is the smallest depth refused.
std::string nested (int depth, const std::string& inner = {})
{
    return repeat ("<a>", depth) + inner + repeat ("</a>", depth);
}
} // namespace

TEST (XmlReader, ReadsKelvosDocuments)
{
    // XML allows no blanks before its declaration, yet the two spaces after the byte order mark
    // must be accepted here.
    const auto document = parse ("\xEF\xBB\xBF  <?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<Kelvo program=\"4\"><PARAM id=\"cutoff\" value=\"800.5\"/>"
                                 "<TUNING scl=\"! a &amp; b&#10;12\" sclName=\"Ночь.scl\"/><!-- a comment --></Kelvo>");
    // The assertion stops the test here, since the next line dereferences the root.
    ASSERT_TRUE (document.root) << document.error;
    const auto& root = *document.root;
    EXPECT_EQ (root.name, "Kelvo");
    ASSERT_EQ (root.attributes.size(), 1u);
    EXPECT_EQ (root.attributes[0].second, "4");
    // Two children, PARAM and TUNING: the comment beside them is not counted as one.
    ASSERT_EQ (root.children.size(), 2u);
    EXPECT_EQ (root.children[0].attributes[1], (std::pair<std::string, std::string> ("value", "800.5")));
    // The line break is written as &#10; because XML turns a bare one inside an attribute into a
    // space.
    EXPECT_EQ (root.children[1].attributes[0].second, "! a & b\n12");
    EXPECT_EQ (root.children[1].attributes[1].second, "Ночь.scl");

    EXPECT_TRUE (parse (nested (32)).root) << "as deep as the limit allows";
}

// The framework writes characters XML does not allow (a form feed in a
// tuning file's text, say) as numeric references; they read back as written.
TEST (XmlReader, ReadsBackTheFrameworksReferencesToControlCharacters)
{
    const auto document = parse ("<a v=\"x&#12;y&#x1b;z&#65534;&#9;&amp;#12;\">t&#11;</a>");
    ASSERT_TRUE (document.root) << document.error;
    // 65534 is U+FFFE, three bytes in UTF-8. References are decoded once only: &amp;#12; becomes
    // the text &#12; and not a form feed.
    EXPECT_EQ (document.root->attributes[0].second, "x\fy\x1bz\xEF\xBF\xBE\t&#12;");
    EXPECT_EQ (document.root->text, "t\v");
    EXPECT_FALSE (parse ("<a v=\"&#0;\"/>").root) << "a zero character is never written";
}

// Each of these crashed, hung or took minutes in a recursive parser with
// entity expansion, or slipped past a textual depth count.
TEST (XmlReader, RefusesHostileDocumentsQuickly)
{
    // The limits are crossed by little: 8193 children plus their root against 8192 elements, and
    // 65 attributes against 64, with distinct names so that no duplicate is reported instead. In
    // the hidden-depth cases each piece opens a real element, while its </a> is only comment,
    // CDATA or instruction content, so 50000 pieces nest 50000 deep.
    const struct
    {
        const char* name;
        std::string text;
        std::string expected; // the start of the error
    } cases[] = {
        { "self-referring entity", "<!DOCTYPE a [<!ENTITY a \"x&a;\">]><a>&a;</a>", "it has a DOCTYPE declaration" },
        { "billion laughs", "<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><l>&c;&c;&c;&c;&c;&c;&c;&c;</l>",
          "it has a DOCTYPE declaration" },
        { "external entity", "<!DOCTYPE a SYSTEM \"/etc/passwd\"><a/>", "it has a DOCTYPE declaration" },
        { "one level too deep", nested (33), "it has elements nested more than 32 deep" },
        { "depth hidden behind closing tags in comments", repeat ("<a><!--</a>-->", 50000), "it has elements nested more than 32 deep" },
        { "depth hidden in CDATA", repeat ("<a><![CDATA[</a>]]>", 50000), "it has elements nested more than 32 deep" },
        { "depth hidden in processing instructions", repeat ("<a><?p </a>?>", 50000), "it has elements nested more than 32 deep" },
        { "too many elements", "<r>" + repeat ("<p/>", 8193) + "</r>", "it has more than 8192 elements" },
        { "too many attributes", "<r " + []
                                     { std::string a; for (int i = 0; i < 65; ++i) a += "a" + std::to_string (i) + "=\"\" "; return a; }() +
                                     "/>",
          "it has an element with more than 64 attributes" },
        { "undeclared entity", "<a>&a;</a>", "malformed XML at line 1: undefined entity" },
        { "truncated", "<Kelvo><PARAM id=\"x\"", "malformed XML at line 1" },
        { "mismatched tags", "<a>\n<b></a>", "malformed XML at line 2: mismatched tag" },
        { "two roots", "<a/><b/>", "malformed XML at line 1: junk after document element" },
        { "not UTF-8", "<a n=\"caf\xe9\"/>", "malformed XML at line 1" },
        { "empty", "", "the file is empty" },
        { "blank", " \n\t ", "the file is empty" },
    };
    for (const auto& c : cases)
    {
        const auto document = parse (c.text);
        EXPECT_FALSE (document.root) << c.name;
        // Only the start is compared, so wording after the expected part may vary; a failure
        // prints the whole error.
        EXPECT_EQ (document.error.substr (0, c.expected.size()), c.expected) << c.name << ": " << document.error;
    }
}
