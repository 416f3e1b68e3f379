#include "Lv2ValueReport.h"

void reportEveryValueToLv2Host (juce::AudioProcessor& processor)
{
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_LV2)
        return;

    // Listeners hear the value the parameter already holds; nothing is set,
    // so no value moves by a rounding through the normalised range.
    for (auto* parameter : processor.getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}
