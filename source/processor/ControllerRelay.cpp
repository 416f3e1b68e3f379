#include "ControllerRelay.h"

#include "../stored/StoredXml.h"
#include "ConfigFolder.h"

static_assert (kelvo::kNumParams <= 64, "one bit per parameter in ControllerRelay::moved");

ControllerRelay::ControllerRelay (juce::AudioProcessor& p, juce::AudioProcessorValueTreeState& state, MidiLearn& learn)
    : processor (p)
    , bindings (learn)
    , isStandalone (p.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
{
    for (int i = 0; i < kelvo::kNumParams; ++i)
    {
        parameters[(size_t) i] = state.getParameter (kelvo::paramTable()[i].id);
        rawValues[(size_t) i] = state.getRawParameterValue (kelvo::paramTable()[i].id);
    }

    // The bindings are a small file of our own; a damaged one is passed over.
    if (isStandalone)
        if (const auto stored = kelvo::stored::readFile (standaloneBindingsFile(), 1 << 20); stored.element != nullptr)
            bindings.fromTree (juce::ValueTree::fromXml (*stored.element));
    savedRevision = bindings.revision();

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimerHz (30);
}

ControllerRelay::~ControllerRelay() { stopTimer(); }

juce::File ControllerRelay::standaloneBindingsFile() { return kelvoConfigFolder().getChildFile ("midi-learn.xml"); }

float ControllerRelay::moveParameter (int param, int value) noexcept
{
    const auto& range = parameters[(size_t) param]->getNormalisableRange();
    const float plain = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0, 127, value) / 127.0f));
    rawValues[(size_t) param]->store (plain);
    movedTo[(size_t) param].store (plain);
    moved.fetch_or (uint64_t (1) << param);
    return plain;
}

void ControllerRelay::flush()
{
    const uint64_t changed = moved.exchange (0);
    for (int param = 0; param < kelvo::kNumParams; ++param)
    {
        if ((changed & (uint64_t (1) << param)) == 0)
            continue;
        const float plain = movedTo[(size_t) param].load();
        // Another writer came after the controller: it wins.
        if (rawValues[(size_t) param]->load() != plain)
            continue;
        auto* parameter = parameters[(size_t) param];
        const float normalised = parameter->convertTo0to1 (plain);
        if (parameter->getValue() != normalised)
            parameter->setValueNotifyingHost (normalised);
    }

    const int program = pendingProgram.exchange (-1);
    if (program >= 0 && program < processor.getNumPrograms())
    {
        processor.setCurrentProgram (program);
        processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
    }

    const uint32_t revision = bindings.revision();
    if (isStandalone && revision != savedRevision)
    {
        savedRevision = revision;
        const auto file = standaloneBindingsFile();
        file.getParentDirectory().createDirectory();
        if (auto xml = bindings.toTree().createXml())
            xml->writeTo (file);
    }
}
