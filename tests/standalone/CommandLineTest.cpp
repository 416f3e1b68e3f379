/*
 * Checks parseCommandLine and helpText by their results alone: accepted arguments must land in the
 * options with an empty error, and refused ones must give a one-line error holding a telling
 * phrase. The cases go from no arguments, through separate and attached values, to a table of
 * refusals and the layout of the help.
 */
#include "standalone/CommandLine.h"

#include <gtest/gtest.h>

namespace
{
using kelvo::standalone::parseCommandLine;

// For plain lines only: a quoted part stays in one word but keeps its quote marks, so tests with
// spaces in a value pass a ready-made list instead.
juce::StringArray words (const char* line)
{
    return juce::StringArray::fromTokens (line, " ", "\"");
}

TEST (CommandLine, NothingGivenMeansTheWindowWithDefaults)
{
    const auto parsed = parseCommandLine ({});
    EXPECT_TRUE (parsed.error.isEmpty());
    EXPECT_FALSE (parsed.options.headless);
    EXPECT_FALSE (parsed.options.connect);
    EXPECT_TRUE (parsed.options.jackName.isEmpty());
}

TEST (CommandLine, EveryOptionReachesItsField)
{
    const auto parsed = parseCommandLine (words ("--headless --connect --jack-name Bass --preset 4 --scl a.scl --kbm b.kbm"));
    // After a refusal the field checks would only add noise, so the test stops here and shows the
    // error.
    ASSERT_TRUE (parsed.error.isEmpty()) << parsed.error;
    EXPECT_TRUE (parsed.options.headless);
    EXPECT_TRUE (parsed.options.connect);
    EXPECT_EQ (parsed.options.jackName, "Bass");
    // The preset is still text at this stage, not a number.
    EXPECT_EQ (parsed.options.preset, "4");
    EXPECT_EQ (parsed.options.scalePath, "a.scl");
    EXPECT_EQ (parsed.options.mappingPath, "b.kbm");
}

TEST (CommandLine, ValuesMayBeAttachedOrHoldSpaces)
{
    const auto parsed = parseCommandLine ({ "--jack-name=Lead Synth", "--state", "my session.state" });
    ASSERT_TRUE (parsed.error.isEmpty()) << parsed.error;
    EXPECT_EQ (parsed.options.jackName, "Lead Synth");
    EXPECT_EQ (parsed.options.statePath, "my session.state");
}

// Each refused command line is named by a word its one-line error holds.
TEST (CommandLine, RefusalsSayWhatIsWrongInOneLine)
{
    // The name of 64 letters is one byte over the limit its error states. The last entry carries
    // an escape byte, 0x1b, which the error must show as a question mark, so that quoting an
    // argument cannot send control sequences to the terminal.
    const struct
    {
        juce::StringArray args;
        const char* errorHolds;
    } cases[] = {
        { { "--nope" }, "unknown option" },
        { { "file.state" }, "unexpected argument" },
        { { "--jack-name" }, "needs a value" },
        { { "--jack-name", "a:b" }, "':'" },
        { { "--jack-name", juce::String::repeatedString ("k", 64) }, "63 bytes" },
        { { "--jack-name", "tab\there" }, "control" },
        { { "--preset", "1", "--state", "x" }, "not both" },
        { { "--state", "a", "--state", "b" }, "twice" },
        { { "--scl", "x.kbm" }, ".scl" },
        { { "--kbm", "x.scl" }, ".kbm" },
        { { "--connect=yes" }, "takes no value" },
        { { "--nope\x1b[2J" }, "?[2J" },
    };
    for (const auto& c : cases)
    {
        const auto parsed = parseCommandLine (c.args);
        EXPECT_TRUE (parsed.error.contains (c.errorHolds)) << c.args.joinIntoString (" ") << " -> " << parsed.error;
        EXPECT_FALSE (parsed.error.containsChar ('\n')) << parsed.error;
        EXPECT_FALSE (parsed.error.containsChar (0x1b)) << parsed.error;
    }
}

TEST (CommandLine, HelpHasOneLinePerOption)
{
    const auto help = juce::StringArray::fromLines (kelvo::standalone::helpText());
    for (const char* option : { "--help", "--version", "--headless", "--jack-name", "--connect", "--preset", "--state", "--scl", "--kbm" })
    {
        int lines = 0;
        // The trailing space makes the whole option match, and only at the start of a line, so an
        // option mentioned within another one's description is not counted.
        for (const auto& line : help)
            lines += line.trimStart().startsWith (juce::String (option) + " ") ? 1 : 0;
        EXPECT_EQ (lines, 1) << option;
    }
}
} // namespace
