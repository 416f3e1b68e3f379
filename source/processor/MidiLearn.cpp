#include "MidiLearn.h"

namespace
{
const juce::Identifier kLearnType{ "MIDI_LEARN" };
const juce::Identifier kBindingType{ "BINDING" };
const juce::Identifier kSourceProperty{ "source" };
const juce::Identifier kParamProperty{ "param" };
const char* const kPressureName = "pressure";
} // namespace

MidiLearn::MidiLearn()
{
    for (auto& param : paramOfSource)
        param.store (kNone);
}

bool MidiLearn::isLearnable (int source) noexcept
{
    return source == kChannelPressure || (source >= 0 && source < 120 && source != 1 && source != 64);
}

juce::String MidiLearn::sourceName (int source)
{
    return source == kChannelPressure ? juce::String ("Channel pressure") : "CC " + juce::String (source);
}

void MidiLearn::learn (int param) noexcept
{
    if ((unsigned) param < (unsigned) kelvo::kNumParams)
        learning.store (param);
}

void MidiLearn::bind (int source, int param) noexcept
{
    if (! isLearnable (source) || (unsigned) param >= (unsigned) kelvo::kNumParams)
        return;
    for (auto& bound : paramOfSource)
        if (bound.load (std::memory_order_relaxed) == param)
            bound.store (kNone, std::memory_order_relaxed);
    paramOfSource[(size_t) source].store (param, std::memory_order_relaxed);
    changes.fetch_add (1);
}

void MidiLearn::forget (int param) noexcept
{
    for (auto& bound : paramOfSource)
        if (bound.load (std::memory_order_relaxed) == param)
            bound.store (kNone, std::memory_order_relaxed);
    changes.fetch_add (1);
}

void MidiLearn::forgetAll() noexcept
{
    for (auto& bound : paramOfSource)
        bound.store (kNone, std::memory_order_relaxed);
    changes.fetch_add (1);
}

int MidiLearn::sourceOf (int param) const noexcept
{
    for (int source = 0; source < kNumSources; ++source)
        if (paramOfSource[(size_t) source].load (std::memory_order_relaxed) == param)
            return source;
    return kNone;
}

std::vector<kelvo::state::MidiBinding> MidiLearn::bindings() const
{
    std::vector<kelvo::state::MidiBinding> bound;
    for (int source = 0; source < kNumSources; ++source)
        if (const int param = paramOfSource[(size_t) source].load(); param != kNone)
            bound.push_back ({ source, param });
    return bound;
}

void MidiLearn::setBindings (const std::vector<kelvo::state::MidiBinding>& stored)
{
    forgetAll();
    for (const auto& binding : stored)
        bind (binding.source, binding.param);
}

juce::ValueTree MidiLearn::toTree() const
{
    juce::ValueTree tree (kLearnType);
    for (const auto& binding : bindings())
    {
        juce::ValueTree child (kBindingType);
        child.setProperty (kSourceProperty, binding.source == kChannelPressure ? juce::var (kPressureName) : juce::var (binding.source), nullptr);
        child.setProperty (kParamProperty, kelvo::paramTable()[binding.param].id, nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

void MidiLearn::fromTree (const juce::ValueTree& tree)
{
    std::vector<kelvo::state::MidiBinding> stored;
    for (const auto& binding : tree)
    {
        if (! binding.hasType (kBindingType))
            continue;
        const int param = kelvo::findParam (binding[kParamProperty].toString().toRawUTF8());
        if (param >= 0)
            stored.push_back ({ kelvo::state::readMidiSource (binding[kSourceProperty].toString().toStdString()), param });
    }
    setBindings (stored);
}
