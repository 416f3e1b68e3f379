/*
 * Pins how the parameter table becomes JUCE parameters: one per row, in table order, with the
 * row's names, range, default and choices. Further tests check the mapping between the 0 to 1
 * value a host works with and the display value, through skew, snapping and clamping, and then the
 * conversion to text and back. Values pass through the ranges on the way, so most comparisons of
 * converted values allow a tolerance.
 */
#include "ProcessorTestSupport.h"

#include "params/ParamText.h"
#include "processor/ParameterLayout.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kelvo_test;

TEST (ParameterLayout, oneParameterPerRowInTableOrder)
{
    VantoProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), kelvo::kNumParams);

    for (int i = 0; i < kelvo::kNumParams; ++i)
    {
        const auto& row = kelvo::paramTable()[i];
        SCOPED_TRACE (row.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (p, nullptr);

        // Table row and host index are the same number, which lets the kelvo::param constants
        // address getParameters() directly, as the end of this test does.
        EXPECT_EQ (p->getParameterIndex(), i);
        EXPECT_EQ (p->getParameterID(), row.id);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getName (100), juce::String (row.section) + " " + row.name);
        EXPECT_EQ (p->getLabel(), juce::String());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FALSE (p->isOrientationInverted());

        // Starts at its default, which is also the host's reset value.
        const float def = p->convertFrom0to1 (p->getDefaultValue());
        // The default comes back from its normalised form, where a skewed range loses a little
        // precision; the tolerance grows with defaults above 1.
        EXPECT_NEAR (def, row.def, 1e-5f * std::max (1.0f, std::abs (row.def)));
        EXPECT_EQ (p->getValue(), p->getDefaultValue());

        const auto& range = p->getNormalisableRange();
        EXPECT_EQ (range.start, row.min);
        EXPECT_EQ (range.end, row.max);

        if (row.isChoice())
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p);
            ASSERT_NE (choice, nullptr);
            // The row keeps its labels in one string split by |, and the default of a choice is
            // its index in that order.
            EXPECT_EQ (choice->choices.joinIntoString ("|"), row.choices);
            EXPECT_EQ (choice->getIndex(), (int) row.def);
        }
        else
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr);
        }
    }

    EXPECT_EQ (parameters[kelvo::param::v1oct]->getCurrentValueAsText(), "0") << "a choice shows its label";
    EXPECT_EQ (parameters[kelvo::param::c1dst]->getCurrentValueAsText(), "CUTOFF");
    EXPECT_EQ (parameters[kelvo::param::cutoff]->getName (100), "VCF Cutoff");
    EXPECT_EQ (parameters[kelvo::param::c8amt]->getName (100), "PATCH Amt 8");
}

TEST (ParameterLayout, skewsPlaceTheCentreMidTravel)
{
    struct Case { const char* id; float skew; };
    const Case cases[] = {
        { "cutoff", 0.2299f }, { "e1a", 0.2152f }, { "e2a", 0.2152f }, { "e1d", 0.2462f }, { "e1r", 0.2462f },
        { "e2d", 0.2462f },    { "e2r", 0.2462f }, { "l1rate", 0.2306f }, { "l2rate", 0.2306f }, { "glide", 0.3333f },
        { "v2fine", 1.0f },    { "volume", 1.0f }, { "c1amt", 1.0f },
    };
    VantoProcessor processor;
    for (const auto& c : cases)
    {
        auto& p = parameter (processor, c.id);
        // For cutoff, 0.5 raised to 1 / 0.2299 is about 0.049; times the span of 19980 and plus 20
        // this gives about 1000 Hz at mid-travel. A skew of 1 is linear.
        EXPECT_NEAR (p.getNormalisableRange().skew, c.skew, 1e-4f) << c.id;

        const auto& row = kelvo::paramTable()[kelvo::findParam (c.id)];
        if (row.centre > 0.0f)
        {
            EXPECT_NEAR (p.convertFrom0to1 (0.5f), row.centre, 1e-4f * row.centre) << c.id;
        }
    }
}

TEST (ParameterLayout, semitoneParametersSnapAndCentsDoNot)
{
    struct Case { const char* id; float set; float expected; };
    // Snapping goes to the nearest whole step, not towards zero: -6.6 becomes -7. Values past the
    // end are clamped, so choice 40 lands on the last index, 12.
    const Case cases[] = {
        { "v2semi", 3.4f, 3.0f },  { "v2semi", -6.6f, -7.0f }, { "bend", 2.6f, 3.0f },
        { "bend", 11.4f, 11.0f },  { "v2fine", 3.4f, 3.4f },   { "v2fine", -12.75f, -12.75f },
        { "v1oct", 2.7f, 3.0f },   { "c1src", 40.0f, 12.0f },  { "cutoff", 50000.0f, 20000.0f },
    };
    VantoProcessor processor;
    for (const auto& c : cases)
    {
        setValue (processor, c.id, c.set);
        EXPECT_NEAR (valueOf (processor, c.id), c.expected, 1e-4f) << c.id << " set to " << c.set;
    }
}

TEST (ParameterLayout, textShowsAndReadsBackInDisplayUnits)
{
    VantoProcessor processor;

    for (int i = 0; i < kelvo::kNumParams; ++i)
    {
        const auto& row = kelvo::paramTable()[i];
        if (row.isChoice())
            continue;
        auto& p = parameter (processor, row.id);
        // Nothing has set a value yet, so the processor still shows the defaults that the row is
        // formatted from.
        EXPECT_EQ (p.getCurrentValueAsText(), juce::String (kelvo::formatParamValue (row, row.def))) << row.id;
        EXPECT_EQ (formatValue (row, row.def, 2), p.getCurrentValueAsText()) << "the length limit is ignored";
    }

    struct Case { const char* id; const char* text; float expected; };
    // A unit in the text scales the number: ms and % divide by 1000 and 100, kHz multiplies by
    // 1000. A bare number counts as Hz for cutoff.
    const Case cases[] = {
        { "cutoff", "1.2 kHz", 1200.0f },
        { "cutoff", "440 Hz", 440.0f },
        { "cutoff", "440", 440.0f },
        { "cutoff", "99 kHz", 20000.0f }, // limited to the range
        { "cutoff", "5 Hz", 20.0f },
        { "e1a", "5 ms", 0.005f },
        { "e1a", "2.50 s", 2.5f },
        { "glide", "250ms", 0.25f },
        { "c1amt", "-25 %", -0.25f },
        { "m1", "80%", 0.8f },
        { "volume", "+3.0 dB", 3.0f },
        { "v2semi", "+7.4 st", 7.0f }, // and snapped to whole semitones
        { "v2fine", "-12.5 ct", -12.5f },
        { "bend", "5", 5.0f },
    };
    for (const auto& c : cases)
    {
        auto& p = parameter (processor, c.id);
        // getValueForText() returns a normalised value, so it is converted back before the
        // comparison.
        EXPECT_NEAR (p.convertFrom0to1 (p.getValueForText (c.text)), c.expected, 1e-4f * std::max (1.0f, c.expected))
            << c.id << " \"" << c.text << "\"";
    }
}

TEST (ParameterLayout, textWithoutANumberLeavesTheValue)
{
    VantoProcessor processor;
    // Neither value is zero, so text read as 0 would show in the comparison.
    setValue (processor, "cutoff", 3000.0f);
    setValue (processor, "c3amt", -0.4f);

    // nan and inf are here because C's number parsers accept them; they must count as no number,
    // so the current normalised value comes back unchanged.
    for (const char* text : { "", "abc", "nan", "inf", "-inf", "kHz", "  " })
    {
        for (const char* id : { "cutoff", "c3amt" })
        {
            auto& p = parameter (processor, id);
            EXPECT_EQ (p.getValueForText (text), p.getValue()) << id << " \"" << text << "\"";
        }
    }
}
