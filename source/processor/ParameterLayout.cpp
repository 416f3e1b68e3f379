#include "ParameterLayout.h"

#include "../params/ParamText.h"

#include <cmath>

namespace
{
// Places `centre` at the middle of the normalised range.
float skewFor (const kelvo::ParamInfo& row)
{
    if (row.centre <= 0.0f)
        return 1.0f;
    return std::log (0.5f) / std::log ((row.centre - row.min) / (row.max - row.min));
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const kelvo::ParamInfo& row)
{
    const juce::ParameterID parameterId { row.id, 1 };
    const auto parameterName = juce::String (row.section) + " " + row.name;

    if (row.isChoice())
    {
        const auto choices = juce::StringArray::fromTokens (row.choices, "|", "");
        return std::make_unique<juce::AudioParameterChoice> (parameterId, parameterName, choices, (int) row.def);
    }

    const float interval = juce::String (row.unit) == "st" ? 1.0f : 0.0f;
    const juce::NormalisableRange<float> range { row.min, row.max, interval, skewFor (row) };

    // Typed text is read back in the units the display shows ("1.20 kHz",
    // "5 ms"); text without a finite number leaves the value where it is,
    // which needs the parameter itself, known only once it is built.
    auto* rowPointer = &row;
    auto self = std::make_shared<juce::AudioParameterFloat*> (nullptr);
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withStringFromValueFunction ([rowPointer] (float value, int length)
                                                        { return formatValue (*rowPointer, value, length); })
                          .withValueFromStringFunction ([rowPointer, self] (const juce::String& text)
                                                        {
                                                            if (auto value = kelvo::parseParamValue (*rowPointer, text.toStdString()))
                                                                return *value;
                                                            return *self != nullptr ? (*self)->get() : rowPointer->def;
                                                        });

    auto parameter = std::make_unique<juce::AudioParameterFloat> (parameterId, parameterName, range, row.def, attributes);
    *self = parameter.get();
    return parameter;
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    const auto* table = kelvo::paramTable();

    for (int i = 0; i < kelvo::kNumParams; ++i)
        layout.add (makeParameter (table[i]));

    return layout;
}

juce::String formatValue (const kelvo::ParamInfo& row, float value, int /*maximumLength*/)
{
    return juce::String (kelvo::formatParamValue (row, value));
}
