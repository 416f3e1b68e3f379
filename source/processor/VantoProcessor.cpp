#include "VantoProcessor.h"

#include "../editor/VantoEditor.h"
#include "../presets/Presets.h"
#include "../state/StateFormat.h"
#include "../stored/StoredXml.h"
#include "ParameterLayout.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Identifier kStateType{ "Kelvo" };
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
        paramOrder.push_back (i);
    }
    session.markLoaded (LoadedPreset::factory (0)); // the defaults are the Init preset
}

VantoProcessor::~VantoProcessor()
{
    if (beforeDestruction)
        beforeDestruction();
}

const juce::String VantoProcessor::getName() const { return "Kelvo"; }

void VantoProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const int maxBlock = juce::jmax (samplesPerBlock, 64);
    engine.prepare (sampleRate, maxBlock);
    scratchL.assign ((size_t) maxBlock, 0.0f);
    scratchR.assign ((size_t) maxBlock, 0.0f);
    keyboardState.reset();

    // An LV2 host learns the values it starts from here: the wrapper
    // prepares once, on instantiation, after it has begun listening.
    lateReport.reportEveryValue();
}

void VantoProcessor::releaseResources() {}

void VantoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();

    keyboardState.processNextMidiBuffer (midi, 0, numSamples, true);

    for (int i = 0; i < kelvo::kNumParams; ++i)
        engine.params[i] = rawParams[(size_t) i]->load (std::memory_order_relaxed);
    tuning.applyTo (engine);
    expression.applyTo (midiDecoder);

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
        midiDecoder.decode (metadata.data, metadata.numBytes);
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

    expression.reportFrom (midiDecoder);
    outputLevel.store (engine.outputPeak);
    lateReport.blockProcessed();
}

void VantoProcessor::DecoderHooks::programChanged (int program)
{
    if (program < processor.getNumPrograms())
        processor.controllerRelay.requestProgram (program);
}

bool VantoProcessor::moveLearnedParameter (int source, int value)
{
    const int param = midiLearn.paramFor (source);
    if (param == MidiLearn::kNone)
        return false;
    engine.params[param] = controllerRelay.moveParameter (param, value);
    return true;
}

double VantoProcessor::getTailLengthSeconds() const { return 12.0; }
bool VantoProcessor::acceptsMidi() const { return true; }
bool VantoProcessor::producesMidi() const { return false; }
bool VantoProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* VantoProcessor::createEditor()
{
    return new VantoEditor (*this);
}

bool VantoProcessor::hasEditor() const { return true; }

int VantoProcessor::getNumPrograms() { return (int) kelvo::presets().size(); }

int VantoProcessor::getCurrentProgram() { return currentProgram.load(); }

void VantoProcessor::setCurrentProgram (int index)
{
    const auto& bank = kelvo::presets();
    if ((unsigned) index >= (unsigned) bank.size())
        return;

    lateReport.programSelected (index);
    currentProgram.store (index);
    const auto values = kelvo::programValues (index);
    const auto* table = kelvo::paramTable();
    for (int row = 0; row < kelvo::kNumParams; ++row)
        if (auto* parameter = apvts.getParameter (table[row].id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (values[(size_t) row]));
    session.markLoaded (LoadedPreset::factory (index));
}

const juce::String VantoProcessor::getProgramName (int index)
{
    const auto& bank = kelvo::presets();
    if ((unsigned) index >= (unsigned) bank.size() || bank[(size_t) index].name == nullptr)
        return {};
    return bank[(size_t) index].name;
}

// The factory bank's names are fixed; user presets are renamed in the
// editor's browser, so a host's rename changes nothing.
void VantoProcessor::changeProgramName (int, const juce::String&) {}

void VantoProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    kelvo::state::State state;
    state.program = currentProgram.load();
    if (const int width = editorWidth.load(); width > 0)
        state.editorWidth = width;
    const auto values = currentValues();
    for (size_t i = 0; i < values.size(); ++i)
        state.values[i] = values[i];
    state.paramOrder = storedOrder();
    state.tuning = tuning.stored();
    state.midiLearn = midiLearn.bindings();
    const auto expressionNow = expression.get();
    state.mpe = expressionNow.zones;
    state.expression = expressionNow.routes;
    session.writeRecords (state);

    const auto block = kelvo::state::writeStateBlock (state);
    destData.replaceAll (block.data(), block.size());
}

void VantoProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // An empty block is no saved sound at all: nothing to restore or report.
    if (data == nullptr || sizeInBytes <= 0)
        return;
    const auto restored = restoreState (data, (size_t) sizeInBytes);
    if (! restored.soundRestored)
        stateNotice.post ("The saved sound could not be read (" + restored.problem + "), so the sound was left as it was.");
    else if (restored.problem.isNotEmpty())
        stateNotice.post ("The tuning saved with this sound could not be read (" + restored.problem + "). It plays in twelve-tone equal temperament until a tuning is loaded; the saved tuning is kept as it was.");
}

VantoProcessor::StateRestore VantoProcessor::restoreState (const void* data, size_t size)
{
    const auto read = kelvo::state::readStateBlock (data, size);
    if (! read.state)
        return { false, juce::String::fromUTF8 (read.error.data(), (int) read.error.size()) };
    const auto& state = *read.state;

    // A state block also carries the instrument's settings; a preset's
    // sound is the program number and the parameters only.
    const auto tuningProblem = tuning.restore (state.tuning);
    if (state.midiLearn)
        midiLearn.setBindings (*state.midiLearn);
    // A block without a width leaves the window as it is.
    if (const auto width = state.editorWidth)
        if (*width >= VantoEditor::kDesignWidth / 2 && *width <= VantoEditor::kDesignWidth * 2)
            editorWidth.store (*width);
    // A block without them is MPE off with nothing routed.
    expression.set ({ state.mpe.value_or (kelvo::MpeZoneLayout{}), state.expression.value_or (kelvo::ExpressionRoutes{}) });
    restoreStoredSound (state);

    session.restoreRecords (state, factoryPresetValues (currentProgram.load()));

    // The restore supersedes a program the host selected just before it,
    // whose values the host may still apply afterwards.
    if (const auto program = lateReport.programSelectedBeforeRestore())
        lateReport.reportAgainAfterBlocks (currentValues(), factoryPresetValues (*program));
    // Only the values that changed reached the host's listeners; an LV2 host
    // that restores a session still shows what it held before.
    lateReport.reportEveryValue();
    return { true, tuningProblem };
}

bool VantoProcessor::restoreSound (const juce::XmlElement& xml)
{
    const auto sound = kelvo::state::readState (kelvo::stored::toPlain (xml));
    if (! sound)
        return false;
    restoreStoredSound (*sound);
    // The routes are part of the sound, the zones belong to the controller;
    // a sound saved without routes leaves them as they are.
    if (sound->expression)
        expression.setRoutes (*sound->expression);
    return true;
}

// Values are set in the order the block names them, as a host hears them,
// then the ones it leaves out, which take their defaults; one it names
// without a readable value stays where it is. The order is kept for the
// next save.
void VantoProcessor::restoreStoredSound (const kelvo::state::State& stored)
{
    currentProgram.store (stored.program);
    const auto order = kelvo::state::parameterOrder (stored.paramOrder);
    {
        const juce::ScopedLock scope (orderLock);
        paramOrder = order;
    }
    const auto* table = kelvo::paramTable();
    for (size_t i = 0; i < order.size(); ++i)
    {
        const int row = order[i];
        const auto value = i < stored.paramOrder.size() ? stored.values[(size_t) row] : std::optional<double> (table[row].def);
        if (value)
            if (auto* parameter = apvts.getParameter (table[row].id))
                if (parameter->convertFrom0to1 (parameter->getValue()) != (float) *value)
                    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) *value));
    }
}

std::vector<int> VantoProcessor::storedOrder() const
{
    const juce::ScopedLock scope (orderLock);
    return paramOrder;
}

std::unique_ptr<juce::XmlElement> VantoProcessor::soundXml() const
{
    // Every parameter in table order, and the routes even when both are OFF
    // (loading the preset then turns routes set since off again).
    kelvo::state::State sound;
    sound.program = currentProgram.load();
    const auto values = currentValues();
    for (int i = 0; i < kelvo::kNumParams; ++i)
    {
        sound.values[(size_t) i] = (double) values[(size_t) i];
        sound.paramOrder.push_back (i);
    }
    auto element = kelvo::state::stateElement (sound);
    element.children.push_back (kelvo::state::expressionElement (expression.get().routes));
    return kelvo::stored::toFramework (element);
}

SoundValues VantoProcessor::currentValues() const
{
    SoundValues values{};
    for (int i = 0; i < kelvo::kNumParams; ++i)
        values[(size_t) i] = rawParams[(size_t) i]->load();
    return values;
}

void VantoProcessor::applyValues (const SoundValues& values)
{
    const auto* table = kelvo::paramTable();
    for (int i = 0; i < kelvo::kNumParams; ++i)
        if (auto* parameter = apvts.getParameter (table[i].id))
            if (parameter->convertFrom0to1 (parameter->getValue()) != values[(size_t) i])
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (values[(size_t) i]));
}

SoundValues VantoProcessor::factoryPresetValues (int program) const
{
    if ((unsigned) program >= (unsigned) kelvo::presets().size())
        return currentValues();

    // As the parameters hold them after a load.
    auto values = kelvo::programValues (program);
    const auto* table = kelvo::paramTable();
    for (int row = 0; row < kelvo::kNumParams; ++row)
        if (auto* parameter = apvts.getParameter (table[row].id))
            values[(size_t) row] = parameter->convertFrom0to1 (parameter->convertTo0to1 (values[(size_t) row]));
    return values;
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
