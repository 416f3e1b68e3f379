#include "tuning/Tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

using namespace kelvo;

const char* const kJustScale = "! just.scl\n"
                               "!\n"
                               "Ptolemy's intense diatonic, 5-limit\n"
                               " 7\n"
                               "!\n"
                               " 9/8\n"
                               " 5/4 major third\n"
                               " 4/3\n"
                               " 3/2\n"
                               " 5/3\n"
                               " 15/8\n"
                               " 2/1\n";

TEST (ScalaScaleParse, ReadsCentsRatiosCommentsAndThePeriod)
{
    const auto parsed = parseScalaScale ("! a comment\r\n"
                                         "\r\n" // a blank description
                                         "4\r\n"
                                         "! between pitches\r\n"
                                         "150.0\r\n"
                                         "  3/2 text after a pitch\r\n"
                                         "5\r\n"
                                         "1901.955 period\r\n");
    ASSERT_TRUE (parsed.scale) << parsed.error;
    const auto& scale = *parsed.scale;
    EXPECT_EQ (scale.description, "");
    ASSERT_EQ (scale.size(), 4);
    EXPECT_DOUBLE_EQ (scale.degreeCents[0], 150.0);
    EXPECT_NEAR (scale.degreeCents[1], 1200.0 * std::log2 (1.5), 1e-9);
    EXPECT_NEAR (scale.degreeCents[2], 1200.0 * std::log2 (5.0), 1e-9);
    EXPECT_DOUBLE_EQ (scale.periodCents(), 1901.955);

    // Degrees beyond the period and below the 1/1 repeat it.
    EXPECT_DOUBLE_EQ (scale.centsOfDegree (0), 0.0);
    EXPECT_DOUBLE_EQ (scale.centsOfDegree (5), 1901.955 + 150.0);
    EXPECT_DOUBLE_EQ (scale.centsOfDegree (-4), -1901.955);
    EXPECT_DOUBLE_EQ (scale.centsOfDegree (-3), -1901.955 + 150.0);
}

TEST (KeyboardMappingParse, ReadsTheHeaderAndPatternWithUnmappedKeys)
{
    const auto parsed = parseKeyboardMapping ("! white keys only\n"
                                              "12\n0\n127\n60\n62\n293.66\n7\n"
                                              "0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n");
    ASSERT_TRUE (parsed.mapping) << parsed.error;
    const auto& mapping = *parsed.mapping;
    EXPECT_EQ (mapping.middleKey, 60);
    EXPECT_EQ (mapping.referenceKey, 62);
    EXPECT_DOUBLE_EQ (mapping.referenceHz, 293.66);
    EXPECT_EQ (mapping.formalOctaveDegree, 7);

    EXPECT_EQ (mapping.degreeOfKey (60, 7), 0);
    EXPECT_EQ (mapping.degreeOfKey (61, 7), std::nullopt);
    EXPECT_EQ (mapping.degreeOfKey (71, 7), 6);
    EXPECT_EQ (mapping.degreeOfKey (72, 7), 7);  // one formal octave up
    EXPECT_EQ (mapping.degreeOfKey (59, 7), -1); // B below: degree 6 an octave down
    EXPECT_EQ (mapping.degreeOfKey (58, 7), std::nullopt);

    // Trailing entries left out are unmapped.
    const auto shortPattern = parseKeyboardMapping ("3\n0\n127\n60\n60\n261.6\n3\n0\n1\n");
    ASSERT_TRUE (shortPattern.mapping) << shortPattern.error;
    EXPECT_EQ (shortPattern.mapping->degreeOfKey (62, 3), std::nullopt);
    EXPECT_EQ (shortPattern.mapping->degreeOfKey (63, 3), 3);
}

TEST (NotePitches, FollowTheReferenceAndLeaveKeysOutsideTheRangeEqualTempered)
{
    auto mapping = KeyboardMapping::standard();
    mapping.firstKey = 48;
    mapping.lastKey = 84;
    mapping.referenceKey = 60;
    mapping.referenceHz = 256.0;
    const auto tuned = tunedNotePitches (*parseScalaScale (kJustScale).scale, mapping);
    ASSERT_TRUE (tuned.pitches);
    const auto& table = *tuned.pitches;

    const double pitchOf256Hz = 69.0 + 12.0 * std::log2 (256.0 / 440.0);
    EXPECT_NEAR (table.pitch[60], pitchOf256Hz, 1e-4);
    EXPECT_NEAR (table.pitch[64], pitchOf256Hz + 12.0 * std::log2 (1.5), 1e-4); // the fifth degree: 3/2
    EXPECT_NEAR (table.pitch[67], pitchOf256Hz + 12.0, 1e-4);                   // seven keys: one period
    EXPECT_EQ (table.pitch[47], 47.0f);
    EXPECT_EQ (table.pitch[85], 85.0f);
    EXPECT_TRUE (table.sounds[47] && table.sounds[85]);
}

TEST (NotePitches, ExtremeScalesStayWithinTheBounds)
{
    const auto scale = parseScalaScale ("huge steps\n1\n99999.0\n").scale;
    ASSERT_TRUE (scale);
    const auto tuned = tunedNotePitches (*scale, KeyboardMapping::standard());
    ASSERT_TRUE (tuned.pitches);
    for (float pitch : tuned.pitches->pitch)
    {
        EXPECT_TRUE (std::isfinite (pitch));
        EXPECT_GE (pitch, NotePitches::kLowestPitch);
        EXPECT_LE (pitch, NotePitches::kHighestPitch);
    }
}

// Every malformed file is refused with a message that says what is wrong,
// and the tuning loaded before stays as it was.
TEST (Tuning, MalformedFilesAreRefusedAndKeepThePreviousTuning)
{
    const std::string nineteen = "19-EDO\n19\n" + []
    {
        std::string lines;
        for (int step = 1; step <= 19; ++step)
            lines += std::to_string (1200.0 * step / 19.0) + "\n";
        return lines;
    }();
    const std::string mapping = "0\n0\n127\n60\n69\n440.0\n0\n";

    struct Case
    {
        const char* name;
        bool isScale;
        std::string text;
        const char* messagePart;
    };
    const Case cases[] = {
        { "too few pitches", true, "d\n3\n100.0\n200.0\n", "announces 3 pitches but has 2" },
        { "too many pitches", true, "d\n2\n100.0\n200.0\n300.0\n", "more pitches than the 2" },
        { "count not a number", true, "d\ntwelve\n100.0\n", "not a number of pitches" },
        { "count zero", true, "d\n0\n", "1 to 4096 pitches" },
        { "pitch not a number", true, "d\n2\n100.0\nabc\n", "line 4: \"abc\" is not a pitch" },
        { "cents not a number", true, "d\n1\n12.0.0\n", "not a number of cents" },
        { "zero ratio", true, "d\n2\n0/1\n2/1\n", "not above zero" },
        { "negative ratio", true, "d\n2\n-3/2\n2/1\n", "not above zero" },
        { "zero denominator", true, "d\n1\n3/0\n", "not above zero" },
        { "period of zero", true, "d\n2\n100.0\n0.0\n", "period" },
        { "period of unison", true, "d\n1\n1/1\n", "period" },
        { "empty scale", true, "", "empty" },
        { "description only", true, "just a description\n", "number of pitches is missing" },
        { "huge scale", true, "d\n1\n2/1\n" + std::string (300 * 1024, '!'), "larger than" },
        { "binary scale", true, std::string ("d\n1\n2/1\n\0\x01\x02\xff", 12), "not a text file" },
        { "short header", false, "12\n0\n127\n60\n", "needs 7 values" },
        { "mapping longer than its size", false, "2\n0\n127\n60\n69\n440.0\n2\n0\n1\n1\n", "more entries than its size" },
        { "key above 127", false, "0\n0\n128\n60\n69\n440.0\n0\n", "last key 128 is outside 0..127" },
        { "negative key", false, "0\n0\n127\n-1\n69\n440.0\n0\n", "middle key -1 is outside" },
        { "reference frequency zero", false, "0\n0\n127\n60\n69\n0.0\n0\n", "not a frequency" },
        { "reference frequency text", false, "0\n0\n127\n60\n69\nA4\n0\n", "not a frequency" },
        { "degree not a number", false, "2\n0\n127\n60\n60\n440.0\n2\n0\ny\n", "neither a scale degree nor x" },
        { "first key above last", false, "0\n90\n30\n60\n69\n440.0\n0\n", "first key" },
        { "unmapped reference key", false, "2\n0\n127\n60\n69\n440.0\n2\n0\nx\n", "reference key 69 is unmapped" },
        { "binary mapping", false, std::string ("\x7f"
                                                "ELF\x02\x01\x01\0\0",
                                                9),
          "not a text file" },
        { "huge mapping", false, std::string (300 * 1024, '0'), "larger than" },
    };

    for (const auto& c : cases)
    {
        Tuning tuning;
        ASSERT_EQ (tuning.loadScale (nineteen, "19.scl"), "");
        ASSERT_EQ (tuning.loadMapping (mapping, "a.kbm"), "");
        const NotePitches before = tuning.notePitches();

        const std::string error = c.isScale ? tuning.loadScale (c.text, "bad") : tuning.loadMapping (c.text, "bad");
        EXPECT_NE (error.find (c.messagePart), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ (tuning.scaleText(), nineteen) << c.name;
        EXPECT_EQ (tuning.mappingText(), mapping) << c.name;
        for (int key = 0; key < NotePitches::kNumKeys; ++key)
        {
            EXPECT_EQ (tuning.notePitches().pitch[key], before.pitch[key]) << c.name;
            EXPECT_EQ (tuning.notePitches().sounds[key], before.sounds[key]) << c.name;
        }
    }
}

TEST (Tuning, ResetGoesBackToEqualTemperament)
{
    Tuning tuning;
    ASSERT_EQ (tuning.loadScale (kJustScale, "just.scl"), "");
    EXPECT_FALSE (tuning.isDefault());
    EXPECT_NE (tuning.notePitches().pitch[64], 64.0f);
    tuning.reset();
    EXPECT_TRUE (tuning.isDefault());
    for (int key = 0; key < NotePitches::kNumKeys; ++key)
        EXPECT_EQ (tuning.notePitches().pitch[key], (float) key);
}

} // namespace
