#include "params/ParamTable.h"
#include "params/ParamText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
const kelvo::ParamInfo& row (const char* id)
{
    const int index = kelvo::findParam (id);
    EXPECT_GE (index, 0) << id;
    return kelvo::paramTable()[index < 0 ? 0 : index];
}

// Half a step of the last digit the display shows for this value: the most
// a shown text may differ from the value behind it.
double displayTolerance (const kelvo::ParamInfo& p, float value)
{
    const std::string unit = p.unit;
    if (unit == "%")
        return 0.005;
    if (unit == "s")
        return value < 1.0f ? 0.0005 : 0.005;
    if (unit == "Hz")
        return value >= 1000.0f ? 5.0 : (value < 10.0f ? 0.005 : 0.5);
    if (unit == "dB")
        return 0.05;
    return 0.5; // whole semitones and cents
}
} // namespace

// Every text the display writes reads back to the value it shows.
TEST (ParamText, everyDisplayedTextReadsBackToItsValue)
{
    const auto* table = kelvo::paramTable();
    constexpr int steps = 2000;

    for (int i = 0; i < kelvo::kNumParams; ++i)
    {
        const auto& p = table[i];
        if (p.isChoice())
            continue;

        for (int step = 0; step <= steps; ++step)
        {
            // Sweep through the knob's travel, so skewed ranges get their
            // short values as densely as their long ones.
            const double proportion = (double) step / steps;
            const double skew = p.centre > 0.0f ? std::log (0.5) / std::log ((p.centre - p.min) / (double) (p.max - p.min)) : 1.0;
            const auto value = (float) (p.min + (p.max - p.min) * std::exp (std::log (std::max (proportion, 1e-12)) / skew));

            const auto text = kelvo::formatParamValue (p, value);
            const auto parsed = kelvo::parseParamValue (p, text);
            ASSERT_TRUE (parsed.has_value()) << p.id << " \"" << text << "\"";
            ASSERT_NEAR (*parsed, value, displayTolerance (p, value) * 1.001 + 1e-6) << p.id << " \"" << text << "\"";
        }
    }
}

TEST (ParamText, readsUnitsWithOrWithoutSpaceAndSign)
{
    struct Case { const char* id; const char* text; float value; };
    const Case cases[] = {
        { "cutoff", "1.2 kHz", 1200 },
        { "cutoff", "1.2kHz", 1200 },
        { "cutoff", "1.2 KHZ", 1200 },
        { "cutoff", "+1.5khz", 1500 },
        { "cutoff", "440 Hz", 440 },
        { "cutoff", "440hz", 440 },
        { "cutoff", " 440 ", 440 },
        { "cutoff", "440", 440 }, // a bare number is in Hz
        { "l1rate", ".5 Hz", 0.5f },
        { "e1a", "5 ms", 0.005f },
        { "e1a", "5ms", 0.005f },
        { "e1a", "2.5 s", 2.5f },
        { "e1a", "2.5s", 2.5f },
        { "e1a", "2.5", 2.5f }, // a bare number is in seconds
        { "glide", "250 ms", 0.25f },
        { "m1", "80 %", 0.8f },
        { "m1", "80%", 0.8f },
        { "m1", "0.8", 0.8f }, // a bare number is the stored 0..1 value
        { "c1amt", "+50 %", 0.5f },
        { "c1amt", "-100%", -1.0f },
        { "c1amt", "- 25 %", -0.25f },
        { "volume", "-6.0 dB", -6.0f },
        { "volume", "+3dB", 3.0f },
        { "volume", "-6", -6.0f },
        { "v2semi", "+7 st", 7.0f },
        { "v2semi", "-7st", -7.0f },
        { "v2fine", "+6 ct", 6.0f },
        { "v2fine", "-12ct", -12.0f },
        { "cutoff", "1e3 Hz", 1000 },
        { "cutoff", "1.2 kHz please", 1.2f }, // an unknown suffix leaves the number in the stored unit
    };
    for (const auto& c : cases)
    {
        const auto parsed = kelvo::parseParamValue (row (c.id), c.text);
        ASSERT_TRUE (parsed.has_value()) << c.id << " \"" << c.text << "\"";
        EXPECT_NEAR (*parsed, c.value, std::abs (c.value) * 1e-6f) << c.id << " \"" << c.text << "\"";
    }
}

TEST (ParamText, textWithoutAFiniteNumberGivesNothing)
{
    const char* texts[] = { "", "   ", "nan", "NaN", "-nan", "inf", "+inf", "-infinity", "abc", "kHz", "%", "-", "+", ".", "-.", "1e999" };
    for (const char* id : { "cutoff", "e1a", "c1amt", "volume" })
        for (const char* text : texts)
        {
            const auto parsed = kelvo::parseParamValue (row (id), text);
            EXPECT_FALSE (parsed.has_value()) << id << " \"" << text << "\" gave " << parsed.value_or (0.0f);
        }
}
