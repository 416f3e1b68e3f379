#include "ProcessorTestSupport.h"
#include "files/XmlReader.h"
#include "state/StateFormat.h"
#include "state/StoredDouble.h"
#include "state/XmlText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

// The state block is written in plain C++; these hold its bytes to the
// framework's XmlElement, var and copyXmlToBinary, which wrote it before.
namespace
{
std::string frameworkDocument (const juce::XmlElement& element)
{
    juce::MemoryOutputStream out;
    element.writeTo (out, juce::XmlElement::TextFormat().singleLine());
    return out.toString().toStdString();
}

using kelvo_test::fixture;

std::string bytesOf (const juce::MemoryBlock& block) { return { static_cast<const char*> (block.getData()), block.getSize() }; }
} // namespace

TEST (StateFormatBytes, doublesAreWrittenAsTheFrameworkWritesThem)
{
    const double awkward[] = { 0.0, -0.0, 1.0, -1.0, 2.0, 0.5, 0.1, 0.3, 1.0 / 3.0, 799.9998168945312, 0.8500000238418579, 1e-5, 1.0000001e-5, 9.999999e-6,
                               1e-4, 1e-3, 1e-2, 1e-1, 10.0, 100.0, 1e3, 1e4, 1e5, 999999.9, 1e6, 1.5e6, 123456789.0, 1e21, 1e300, -1e300,
                               5e-324, 2.2250738585072014e-308, 1e-310, std::numeric_limits<double>::max(), 2147483647.0, -2147483648.0, 20000.0, -60.0 };
    for (const double value : awkward)
        EXPECT_EQ (kelvo::state::storedDouble (value), juce::var (value).toString().toStdString()) << value;

    // Every parameter's range as floats (what the block stores), and floats
    // of every exponent.
    std::mt19937 random (7);
    for (int row = 0; row < kelvo::kNumParams; ++row)
    {
        const auto& info = kelvo::paramTable()[row];
        std::uniform_real_distribution<float> inRange (info.min, info.max);
        for (int i = 0; i < 200; ++i)
        {
            const double value = inRange (random);
            ASSERT_EQ (kelvo::state::storedDouble (value), juce::var (value).toString().toStdString()) << info.id << " " << value;
        }
    }
    std::uniform_int_distribution<uint32_t> bits;
    for (int i = 0; i < 20000; ++i)
    {
        const auto pattern = bits (random);
        float value;
        std::memcpy (&value, &pattern, sizeof (value));
        if (std::isfinite (value))
        {
            ASSERT_EQ (kelvo::state::storedDouble (value), juce::var ((double) value).toString().toStdString()) << value;
        }
    }
}

TEST (StateFormatBytes, attributesAreEscapedAsTheFrameworkEscapesThem)
{
    std::string everyByte;
    for (int c = 1; c < 256; ++c)
        everyByte += (char) c;
    const std::string awkward[] = {
        "",
        "plain text, with (punctuation): ;=?!$#@[]/|*%~{}'\\_+-.",
        "quotes \" and ' and <tags> & ampersands",
        "tab\tline\nreturn\r\nend",
        "\x01\x02\x1f\x7f",
        "Bäss € 🎹 ü",
        "cut\xc3", // a lead byte at the end
        "\xe2\x82 lone continuation \x80 and overlong \xc1\xbf",
        "\xf8\x88\x80\x80\x80 five bytes",
        everyByte,
    };
    for (const auto& text : awkward)
    {
        kelvo::xml::Element plain;
        plain.name = "Kelvo";
        plain.attributes = { { "a", text }, { "b", "x" } };
        kelvo::xml::Element child;
        child.name = "CHILD";
        child.attributes = { { "value", text } };
        plain.children = { child, child };
        plain.children[1].children.push_back (child);

        juce::XmlElement framework ("Kelvo");
        framework.setAttribute ("a", juce::String (text));
        framework.setAttribute ("b", "x");
        for (int i = 0; i < 2; ++i)
            framework.createNewChildElement ("CHILD")->setAttribute ("value", juce::String (text));
        framework.getChildElement (1)->createNewChildElement ("CHILD")->setAttribute ("value", juce::String (text));

        EXPECT_EQ (kelvo::state::singleLineDocument (plain), frameworkDocument (framework)) << text;
    }
}

// Blocks the framework wrote: a session with a user preset of awkward
// name and category, edits, A/B, MIDI learn, a tuning and a window width;
// and a block naming a few parameters in its own order (with an unreadable
// value and one without a value), saved again.
TEST (StateFormatBytes, blocksSavedByTheFrameworkAreWrittenBackByteForByte)
{
    for (const auto* name : { "session-before-state-format.state", "partial-block-resaved.state" })
    {
        SCOPED_TRACE (name);
        const auto block = fixture (name);
        VantoProcessor processor;
        processor.setCurrentProgram (5);
        const auto restored = processor.restoreState (block.getData(), block.getSize());
        ASSERT_TRUE (restored.soundRestored) << restored.problem;
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        EXPECT_EQ (bytesOf (saved), bytesOf (block));
    }

    // The oldest block holds no record of its preset; the records follow
    // what it held.
    const auto old = bytesOf (fixture ("acid-patch-edited.state"));
    VantoProcessor processor;
    processor.restoreState (old.data(), old.size());
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto text = bytesOf (saved).substr (8);
    const auto oldText = old.substr (8, old.size() - 9);
    EXPECT_EQ (text.substr (0, text.find ("<LOADED")), oldText.substr (0, oldText.rfind ("</Kelvo>")));
}
