#include "ProcessorTestSupport.h"

#include "presets/Presets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <random>

using namespace kelvo_test;

namespace
{
float tolerance (float expected) { return 1e-5f * std::max (1.0f, std::abs (expected)); }

void expectValues (const Snapshot& actual, const Snapshot& expected, const std::string& context)
{
    for (int i = 0; i < kelvo::kNumParams; ++i)
        EXPECT_NEAR (actual[(size_t) i], expected[(size_t) i], tolerance (expected[(size_t) i]))
            << context << ": " << kelvo::paramTable()[i].id;
}

// Counts what the host is told.
struct HostListener : juce::AudioProcessorListener
{
    int parameterChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++parameterChanges; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

// A processor moved away from every default, so that restoring or resetting
// shows up in every parameter.
void editEverything (VantoProcessor& processor)
{
    const auto* table = kelvo::paramTable();
    for (int i = 0; i < kelvo::kNumParams; ++i)
    {
        const auto& row = table[i];
        const float value = row.isChoice() ? (row.def >= 1.0f ? 0.0f : 1.0f) : row.min + 0.37f * (row.max - row.min);
        setValue (processor, row.id, value);
    }
}
} // namespace

TEST (Programs, namesAndCount)
{
    VantoProcessor processor;
    const auto& bank = kelvo::presets();
    ASSERT_EQ (processor.getNumPrograms(), (int) bank.size());
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        EXPECT_EQ (processor.getProgramName (i), juce::String (bank[(size_t) i].name));

    for (int index : { -1, 24, INT_MIN, INT_MAX })
        EXPECT_EQ (processor.getProgramName (index), juce::String()) << index;

    processor.changeProgramName (3, "Mine");
    EXPECT_EQ (processor.getProgramName (3), juce::String (bank[3].name)) << "factory names are fixed";
}

TEST (Programs, everyPresetSetsAllParametersFromDefaultsAndItsSettings)
{
    VantoProcessor processor;
    HostListener host;
    processor.addListener (&host);

    for (int index = 0; index < processor.getNumPrograms(); ++index)
    {
        const auto& preset = kelvo::presets()[(size_t) index];
        editEverything (processor);
        host.parameterChanges = 0;

        processor.setCurrentProgram (index);

        EXPECT_EQ (processor.getCurrentProgram(), index);
        EXPECT_EQ (host.parameterChanges, kelvo::kNumParams) << preset.name << ": the host hears every parameter";
        expectValues (snapshot (processor), kelvo::programValues (index), preset.name);
    }
    processor.removeListener (&host);
}

TEST (Programs, initRestoresDefaultsAndUnlistedCablesReset)
{
    VantoProcessor processor;
    editEverything (processor);
    processor.setCurrentProgram (0);

    Snapshot defaults {};
    for (int i = 0; i < kelvo::kNumParams; ++i)
        defaults[(size_t) i] = kelvo::paramTable()[i].def;
    expectValues (snapshot (processor), defaults, "Init");

    // "Ring Bells" unplugs cable 1; "Patch Bass" does not list it, so it
    // returns to its default ENV 2 into CUTOFF rather than staying unplugged.
    processor.setCurrentProgram (12);
    EXPECT_EQ (valueOf (processor, "c1src"), 0.0f);
    EXPECT_EQ (valueOf (processor, "c1dst"), 0.0f);
    processor.setCurrentProgram (1);
    EXPECT_EQ (valueOf (processor, "c1src"), 2.0f);
    EXPECT_EQ (valueOf (processor, "c1dst"), 6.0f);

    // "Noise Drum" is the loudest factory setting, +10 dB.
    processor.setCurrentProgram (22);
    EXPECT_NEAR (valueOf (processor, "volume"), 10.0f, 1e-5f);
}

TEST (Programs, invalidNumbersChangeNothing)
{
    VantoProcessor processor;
    processor.setCurrentProgram (3);
    setValue (processor, "cutoff", 777.0f);
    const auto before = snapshot (processor);

    for (int index : { 24, 25, -1, INT_MIN, INT_MAX })
    {
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.getCurrentProgram(), 3) << index;
        EXPECT_EQ (snapshot (processor), before) << index;
    }
}

TEST (State, freshProcessorSavesProgramZeroAndEveryDefault)
{
    VantoProcessor processor;
    juce::MemoryBlock block;
    block.append ("stale", 5);
    processor.getStateInformation (block);

    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    const uint32_t length = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | ((uint32_t) bytes[7] << 24);
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const std::string text (reinterpret_cast<const char*> (bytes + 8), length);
    EXPECT_EQ (text.rfind ("<?xml", 0), 0u);
    EXPECT_EQ (text.find ('\n'), std::string::npos) << "one line";

    auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Kelvo");
    EXPECT_EQ (xml->getStringAttribute ("program"), "0");

    int params = 0;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
    {
        ++params;
        const int index = kelvo::findParam (child->getStringAttribute ("id").toRawUTF8());
        ASSERT_GE (index, 0) << child->getStringAttribute ("id");
        const float def = kelvo::paramTable()[index].def;
        EXPECT_NEAR (child->getStringAttribute ("value").getFloatValue(), def, tolerance (def)) << kelvo::paramTable()[index].id;
    }
    EXPECT_EQ (params, kelvo::kNumParams);
}

TEST (State, roundTripRestoresEditedValuesAndProgram)
{
    VantoProcessor source;
    source.setCurrentProgram (5);
    setValue (source, "cutoff", 523.25f);
    setValue (source, "volume", 3.5f);
    setValue (source, "c3src", 8.0f);
    setValue (source, "v2semi", -5.0f);
    setValue (source, "e1a", 0.25f);
    setValue (source, "c7amt", -0.33f);

    juce::MemoryBlock block;
    source.getStateInformation (block);

    VantoProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (restored.getCurrentProgram(), 5);
    expectValues (snapshot (restored), snapshot (source), "restored");
    EXPECT_NEAR (valueOf (restored, "cutoff"), 523.25f, 1e-2f);
    EXPECT_EQ (valueOf (restored, "c3src"), 8.0f);

    // Restoring does not apply the preset the block names.
    EXPECT_NEAR (valueOf (restored, "volume"), 3.5f, 1e-5f);
}

TEST (State, rootNameInAnyCaseAndMissingProgram)
{
    struct Case { const char* name; const char* root; const char* programAttribute; int program; };
    const Case cases[] = {
        { "lower case root", "kelvo", " program=\"7\"", 7 },
        { "upper case root", "KELVO", " program=\"9\"", 9 },
        { "no program", "Kelvo", "", 0 },
        { "program past the bank", "Kelvo", " program=\"24\"", 0 },
        { "negative program", "Kelvo", " program=\"-3\"", 0 },
        { "program not a number", "Kelvo", " program=\"abc\"", 0 },
    };
    for (const auto& c : cases)
    {
        VantoProcessor processor;
        processor.setCurrentProgram (4);

        const std::string text = std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><") + c.root + c.programAttribute
                                 + "><PARAM id=\"cutoff\" value=\"640.0\"/></" + c.root + ">";
        const auto block = blockWithText (text);
        processor.setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_EQ (processor.getCurrentProgram(), c.program) << c.name;
        EXPECT_NEAR (valueOf (processor, "cutoff"), 640.0f, 1e-2f) << c.name;
    }
}

TEST (State, unusableBlocksChangeNothing)
{
    VantoProcessor reference;
    reference.setCurrentProgram (6);
    setValue (reference, "cutoff", 321.0f);
    juce::MemoryBlock valid;
    reference.getStateInformation (valid);
    const std::string validText (static_cast<const char*> (valid.getData()) + 8, valid.getSize() - 9);

    std::mt19937 random (1234);
    std::string noise (300, '\0');
    for (auto& c : noise)
        c = (char) random();

    struct Case { const char* name; juce::MemoryBlock block; };
    const Case cases[] = {
        { "empty", {} },
        { "header only", juce::MemoryBlock (valid.getData(), 8) },
        { "wrong magic", blockWithText (validText, 0x21324357u) },
        { "length zero", blockWithText (validText, 0x21324356u, -(int) validText.size()) },
        { "length beyond 2 GiB", blockWithText (validText, 0x21324356u, INT_MAX) },
        { "cut inside the text", juce::MemoryBlock (valid.getData(), valid.getSize() / 2) },
        { "not XML", blockWithText ("this is not xml at all") },
        { "another root", blockWithText ("<?xml version=\"1.0\"?><Other program=\"2\"><PARAM id=\"cutoff\" value=\"100\"/></Other>") },
        { "root name only close", blockWithText ("<?xml version=\"1.0\"?><Kelvos program=\"2\"/>") },
        { "random bytes", juce::MemoryBlock (noise.data(), noise.size()) },
        { "random text after the magic", blockWithText (noise) },
    };

    for (const auto& c : cases)
    {
        VantoProcessor processor;
        processor.setStateInformation (valid.getData(), (int) valid.getSize());
        processor.setCurrentProgram (2);
        setValue (processor, "cutoff", 4321.0f);
        const auto before = snapshot (processor);

        processor.setStateInformation (c.block.getData(), (int) c.block.getSize());

        EXPECT_EQ (processor.getCurrentProgram(), 2) << c.name;
        EXPECT_EQ (snapshot (processor), before) << c.name;
    }

    VantoProcessor processor;
    processor.setStateInformation (nullptr, 100);
    processor.setStateInformation (valid.getData(), -5);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
}

TEST (State, lengthFieldLongerThanTheDataIsCutToIt)
{
    VantoProcessor source;
    source.setCurrentProgram (8);
    setValue (source, "reso", 0.9f);
    juce::MemoryBlock valid;
    source.getStateInformation (valid);
    const std::string text (static_cast<const char*> (valid.getData()) + 8, valid.getSize() - 9);

    const auto block = blockWithText (text, 0x21324356u, 5000);
    VantoProcessor processor;
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (processor.getCurrentProgram(), 8);
    EXPECT_NEAR (valueOf (processor, "reso"), 0.9f, 1e-5f);
}

// A stored value that is not a finite number would reach the parameter as
// NaN (silencing the instrument) or as its default; such a parameter keeps
// its value, and every other one in the block is restored.
TEST (State, unreadableStoredValuesLeaveTheirParameterAlone)
{
    struct Case { const char* name; const char* cutoffElement; };
    const Case cases[] = {
        { "nan", "<PARAM id=\"cutoff\" value=\"nan\"/>" },
        { "inf", "<PARAM id=\"cutoff\" value=\"inf\"/>" },
        { "minus inf", "<PARAM id=\"cutoff\" value=\"-inf\"/>" },
        { "word", "<PARAM id=\"cutoff\" value=\"abc\"/>" },
        { "empty", "<PARAM id=\"cutoff\" value=\"\"/>" },
        { "missing", "<PARAM id=\"cutoff\"/>" },
        { "number then junk", "<PARAM id=\"cutoff\" value=\"640abc\"/>" },
        { "beyond a double", "<PARAM id=\"cutoff\" value=\"1e999\"/>" },
        { "hexadecimal", "<PARAM id=\"cutoff\" value=\"0x300\"/>" },
        { "nan under another element name", "<VALUE id=\"cutoff\" value=\"nan\"/>" },
    };

    for (const auto& c : cases)
    {
        VantoProcessor processor;
        setValue (processor, "cutoff", 2500.0f);
        setValue (processor, "volume", 0.0f);

        const std::string text = std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Kelvo program=\"3\">") + c.cutoffElement
                                 + "<PARAM id=\"volume\" value=\"-12.5\"/><PARAM id=\"c2src\" value=\"4\"/>"
                                 + "<PARAM id=\"nosuch\" value=\"nan\"/></Kelvo>";
        const auto block = blockWithText (text);
        processor.setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_NEAR (valueOf (processor, "cutoff"), 2500.0f, 1e-2f) << c.name;
        EXPECT_NEAR (valueOf (processor, "volume"), -12.5f, 1e-5f) << c.name;
        EXPECT_EQ (valueOf (processor, "c2src"), 4.0f) << c.name;
        EXPECT_EQ (processor.getCurrentProgram(), 3) << c.name;
    }
}

TEST (State, storedValuesAreReadWhateverTheirSpelling)
{
    struct Case { const char* stored; float value; };
    const Case cases[] = {
        { "640", 640.0f }, { "+640.5", 640.5f }, { " 6.4e2 ", 640.0f }, { "1e9", 20000.0f }, { "-1e9", 20.0f },
    };
    for (const auto& c : cases)
    {
        VantoProcessor processor;
        const auto block = blockWithText (std::string ("<Kelvo><PARAM id=\"cutoff\" value=\"") + c.stored + "\"/></Kelvo>");
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_NEAR (valueOf (processor, "cutoff"), c.value, 1e-2f) << c.stored;
    }
}

// The framework's XML reader recurses once per nesting level.
TEST (State, deeplyNestedBlockIsRefused)
{
    std::string text = "<Kelvo program=\"5\">";
    for (int i = 0; i < 300000; ++i)
        text += "<a>";
    for (int i = 0; i < 300000; ++i)
        text += "</a>";
    text += "</Kelvo>";

    // A "/>" inside a quoted value must not hide an open element.
    std::string quoted = "<Kelvo program=\"5\">";
    for (int i = 0; i < 300000; ++i)
        quoted += "<a x=\"/>\">";
    quoted += "</Kelvo>";

    for (const auto* t : { &text, &quoted })
    {
        VantoProcessor processor;
        const auto block = blockWithText (*t);
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (processor.getCurrentProgram(), 0);
    }

    // Nesting a little deeper than our own blocks is still read.
    VantoProcessor processor;
    const auto block = blockWithText ("<Kelvo program=\"5\"><x><y><z/></y></x><PARAM id=\"reso\" value=\"0.6\"/></Kelvo>");
    processor.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (processor.getCurrentProgram(), 5);
    EXPECT_NEAR (valueOf (processor, "reso"), 0.6f, 1e-5f);
}

// Arbitrary bytes and damaged copies of a real block: nothing may crash or
// hang, and every parameter stays a finite value in its range.
TEST (State, fuzzedBlocksLeaveParametersInRange)
{
    VantoProcessor source;
    source.setCurrentProgram (19);
    juce::MemoryBlock valid;
    source.getStateInformation (valid);
    const auto* validBytes = static_cast<const char*> (valid.getData());
    const std::string validText (validBytes + 8, valid.getSize() - 9);

    const char* fragments[] = { "<", ">", "/>", "\"", "=", "nan", "inf", "-1e30", "1e30", "<PARAM id=\"cutoff\" value=\"nan\"/>",
                                "<Kelvo>", "</Kelvo>", "<!--", "-->", "<![CDATA[", "]]>", "&amp;", "&#0;", "&", "\xff\xfe", "program=\"99\"" };

    VantoProcessor processor;
    std::mt19937 random (20240611);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (3);
    int iterations = 0;

    for (; iterations < 20000 && std::chrono::steady_clock::now() < deadline; ++iterations)
    {
        std::string bytes;
        switch (random() % 4)
        {
            case 0: // noise, sometimes behind a valid header
            {
                bytes.resize (random() % 400);
                for (auto& b : bytes)
                    b = (char) random();
                if (random() % 2 == 0)
                {
                    const auto block = blockWithText (bytes);
                    bytes.assign (static_cast<const char*> (block.getData()), block.getSize());
                }
                break;
            }
            case 1: // a real block with bytes flipped
            {
                bytes.assign (validBytes, valid.getSize());
                for (int flips = 1 + (int) (random() % 8); flips > 0; --flips)
                    bytes[random() % bytes.size()] = (char) random();
                break;
            }
            case 2: // a real block cut short, or with a wrong length
            {
                bytes.assign (validBytes, valid.getSize());
                if (random() % 2 == 0)
                    bytes.resize (random() % bytes.size());
                else if (bytes.size() >= 8)
                    for (int i = 4; i < 8; ++i)
                        bytes[(size_t) i] = (char) random();
                break;
            }
            default: // the text with XML fragments spliced in
            {
                std::string text = validText;
                for (int splices = 1 + (int) (random() % 4); splices > 0; --splices)
                {
                    const auto at = random() % (text.size() + 1);
                    if (random() % 3 == 0 && at < text.size())
                        text.erase (at, random() % 20);
                    else
                        text.insert (at, fragments[random() % std::size (fragments)]);
                }
                const auto block = blockWithText (text);
                bytes.assign (static_cast<const char*> (block.getData()), block.getSize());
                break;
            }
        }

        processor.setStateInformation (bytes.data(), (int) bytes.size());

        const int program = processor.getCurrentProgram();
        ASSERT_GE (program, 0) << "iteration " << iterations;
        ASSERT_LT (program, processor.getNumPrograms()) << "iteration " << iterations;
        for (int i = 0; i < kelvo::kNumParams; ++i)
        {
            const auto& row = kelvo::paramTable()[i];
            const float value = valueOf (processor, row.id);
            ASSERT_TRUE (std::isfinite (value) && value >= row.min && value <= row.max)
                << "iteration " << iterations << ": " << row.id << " = " << value;
        }
    }
}

// Blocks that crashed or hung the framework's parser, or that it read
// wrongly: each leaves the sound as it was and says why, for the editor.
TEST (State, hostileBlocksAreRefusedWithAReason)
{
    const auto repeat = [] (const std::string& piece, int times)
    {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    const struct
    {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        { "self-referring entity", "<!DOCTYPE Kelvo [<!ENTITY a \"x&a;\">]><Kelvo program=\"3\">&a;</Kelvo>", "DOCTYPE" },
        { "entity in a value", "<!DOCTYPE Kelvo [<!ENTITY v \"100\">]><Kelvo program=\"3\"><PARAM id=\"cutoff\" value=\"&v;\"/></Kelvo>", "DOCTYPE" },
        { "depth behind comments", "<Kelvo program=\"3\">" + repeat ("<a><!--</a>-->", 40000) + "</Kelvo>", "nested more than 32 deep" },
        { "depth behind CDATA", "<Kelvo program=\"3\">" + repeat ("<a><![CDATA[</a>]]>", 40000) + "</Kelvo>", "nested more than 32 deep" },
        { "one level past the limit", "<Kelvo program=\"3\">" + repeat ("<a>", 32) + repeat ("</a>", 32) + "</Kelvo>", "nested more than 32 deep" },
        { "not XML", "this is not xml", "malformed XML at line 1" },
        { "another root", "<Other program=\"3\"/>", "not a Kelvo state" },
    };
    for (const auto& c : cases)
    {
        VantoProcessor processor;
        setValue (processor, "cutoff", 4321.0f);
        const auto before = snapshot (processor);
        const auto block = blockWithText (c.text);

        const auto restored = processor.restoreState (block.getData(), block.getSize());
        EXPECT_FALSE (restored.soundRestored) << c.name;
        EXPECT_TRUE (restored.problem.contains (c.reason)) << c.name << ": " << restored.problem;
        EXPECT_EQ (snapshot (processor), before) << c.name;
        EXPECT_EQ (processor.getCurrentProgram(), 0) << c.name;

        // Through the host's call the same reason waits for the editor.
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_TRUE (processor.stateNotice.take().contains (c.reason)) << c.name;
    }
}

TEST (State, aByteOrderMarkAndBlanksBeforeTheDeclarationAreRead)
{
    VantoProcessor processor;
    const auto block = blockWithText ("\xEF\xBB\xBF\n <?xml version=\"1.0\" encoding=\"UTF-8\"?><Kelvo program=\"5\"><PARAM id=\"reso\" value=\"0.6\"/></Kelvo>");
    const auto restored = processor.restoreState (block.getData(), block.getSize());
    EXPECT_TRUE (restored.soundRestored);
    EXPECT_EQ (restored.problem, juce::String());
    EXPECT_EQ (processor.getCurrentProgram(), 5);
    EXPECT_NEAR (valueOf (processor, "reso"), 0.6f, 1e-5f);
}
