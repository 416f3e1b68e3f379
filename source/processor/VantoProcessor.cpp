#include "VantoProcessor.h"

#include "../presets/Presets.h"
#include "ParameterLayout.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
const juce::Identifier kStateType { "Kelvo" };
const juce::Identifier kProgramProperty { "program" };

// True when the text is a number and nothing else, and that number is finite.
bool isFiniteNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return false;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);
    return end != utf8.c_str() && *end == '\0' && std::isfinite (value);
}

// The framework hands a PARAM value it cannot read as a number straight to
// the parameter (a "nan" would silence the instrument), so such entries are
// dropped and those parameters keep their current values.
void removeUnreadableParams (juce::XmlElement& root)
{
    for (auto* child = root.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (child->hasTagName ("PARAM") && ! isFiniteNumber (child->getStringAttribute ("value")))
            root.removeChildElement (child, true);
        child = next;
    }
}
} // namespace

VantoProcessor::VantoProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, nullptr, kStateType, makeLayout())
{
    const auto* table = kelvo::paramTable();
    for (int i = 0; i < kelvo::kNumParams; ++i)
    {
        rawParams[(size_t) i] = apvts.getRawParameterValue (table[i].id);
        jassert (rawParams[(size_t) i] != nullptr);
    }
}

VantoProcessor::~VantoProcessor() = default;

const juce::String VantoProcessor::getName() const { return "Kelvo"; }

void VantoProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const int maxBlock = juce::jmax (samplesPerBlock, 64);
    engine.prepare (sampleRate, maxBlock);
    scratchL.assign ((size_t) maxBlock, 0.0f);
    scratchR.assign ((size_t) maxBlock, 0.0f);
    keyboardState.reset();
}

void VantoProcessor::releaseResources() {}

void VantoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();

    keyboardState.processNextMidiBuffer (midi, 0, numSamples, true);

    for (int i = 0; i < kelvo::kNumParams; ++i)
        engine.params[i] = rawParams[(size_t) i]->load (std::memory_order_relaxed);

    if (auto* playHead = getPlayHead())
        if (auto position = playHead->getPosition())
            if (auto tempo = position->getBpm())
                if (*tempo > 20.0 && *tempo < 400.0)
                    engine.bpm = (float) *tempo;

    // Only a block longer than the prepared size allocates here.
    if ((int) scratchL.size() < numSamples)
    {
        scratchL.resize ((size_t) numSamples);
        scratchR.resize ((size_t) numSamples);
    }

    int rendered = 0;
    for (const auto metadata : midi)
    {
        const int position = juce::jlimit (0, numSamples, metadata.samplePosition);
        if (position > rendered)
        {
            engine.process (scratchL.data() + rendered, scratchR.data() + rendered, position - rendered);
            rendered = position;
        }
        dispatch (metadata.getMessage());
    }

    if (rendered < numSamples)
        engine.process (scratchL.data() + rendered, scratchR.data() + rendered, numSamples - rendered);

    buffer.clear();
    if (buffer.getNumChannels() >= 2)
    {
        buffer.copyFrom (0, 0, scratchL.data(), numSamples);
        buffer.copyFrom (1, 0, scratchR.data(), numSamples);
    }
    else if (buffer.getNumChannels() == 1)
    {
        auto* mono = buffer.getWritePointer (0);
        juce::FloatVectorOperations::copyWithMultiply (mono, scratchL.data(), 0.5f, numSamples);
        juce::FloatVectorOperations::addWithMultiply (mono, scratchR.data(), 0.5f, numSamples);
    }

    outputLevel.store (engine.outputPeak);
}

void VantoProcessor::dispatch (const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    if (message.getRawDataSize() < 1)
        return;

    const int status = data[0] & 0xf0;
    const int size = message.getRawDataSize();
    const int data1 = size > 1 ? data[1] : 0;
    const int data2 = size > 2 ? data[2] : 0;

    if (data1 > 127 || data2 > 127)
        return;

    switch (status)
    {
        case 0x90:
            if (size < 3)
                return;
            if (data2 > 0)
                engine.noteOn (data1, (float) data2 * (1.0f / 127.0f));
            else
                engine.noteOff (data1);
            break;

        case 0x80:
            if (size >= 2)
                engine.noteOff (data1);
            break;

        case 0xe0:
            if (size >= 3)
                engine.pitchBend = (float) (data2 * 128 + data1 - 8192) / 8192.0f;
            break;

        case 0xb0:
            if (size < 3)
                return;
            if (data1 == 64)
                engine.setSustainPedal (data2 >= 64);
            else if (data1 == 1)
                engine.modWheel = (float) data2 / 127.0f;
            else if (data1 == 123)
                engine.allNotesOff();
            else if (data1 == 120)
                engine.allSoundOff();
            break;

        default:
            break;
    }
}

double VantoProcessor::getTailLengthSeconds() const { return 12.0; }
bool VantoProcessor::acceptsMidi() const { return true; }
bool VantoProcessor::producesMidi() const { return false; }
bool VantoProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* VantoProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool VantoProcessor::hasEditor() const { return true; }

int VantoProcessor::getNumPrograms() { return (int) kelvo::presets().size(); }

int VantoProcessor::getCurrentProgram() { return currentProgram.load(); }

void VantoProcessor::setCurrentProgram (int index)
{
    const auto& bank = kelvo::presets();
    if ((unsigned) index >= (unsigned) bank.size())
        return;

    currentProgram.store (index);
    const auto& preset = bank[(size_t) index];
    const auto* table = kelvo::paramTable();

    for (int row = 0; row < kelvo::kNumParams; ++row)
    {
        float value = table[row].def;
        for (const auto& [id, setting] : preset.values)
            if (std::strcmp (id, table[row].id) == 0)
                value = setting;

        if (auto* parameter = apvts.getParameter (table[row].id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
}

const juce::String VantoProcessor::getProgramName (int index)
{
    const auto& bank = kelvo::presets();
    if ((unsigned) index >= (unsigned) bank.size() || bank[(size_t) index].name == nullptr)
        return {};
    return bank[(size_t) index].name;
}

void VantoProcessor::changeProgramName (int, const juce::String&) {}

void VantoProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty (kProgramProperty, currentProgram.load(), nullptr);
    destData.reset();
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VantoProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (kStateType.toString()))
        return;

    removeUnreadableParams (*xml);
    const auto restored = juce::ValueTree::fromXml (*xml);
    if (! restored.isValid())
        return;

    // The root's name is accepted in any case; the tree keeps the exact type.
    juce::ValueTree tree (kStateType);
    tree.copyPropertiesAndChildrenFrom (restored, nullptr);

    currentProgram.store (tree.hasProperty (kProgramProperty) ? (int) tree.getProperty (kProgramProperty) : 0);
    apvts.replaceState (tree);
}

bool VantoProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.outputBuses.isEmpty())
        return false;

    const auto& main = layouts.getMainOutputChannelSet();
    return main == juce::AudioChannelSet::mono() || main == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VantoProcessor();
}
