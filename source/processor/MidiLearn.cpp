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

juce::ValueTree MidiLearn::toTree() const
{
    juce::ValueTree tree (kLearnType);
    for (int source = 0; source < kNumSources; ++source)
    {
        const int param = paramOfSource[(size_t) source].load();
        if (param == kNone)
            continue;
        juce::ValueTree binding (kBindingType);
        binding.setProperty (kSourceProperty, source == kChannelPressure ? juce::var (kPressureName) : juce::var (source), nullptr);
        binding.setProperty (kParamProperty, kelvo::paramTable()[param].id, nullptr);
        tree.appendChild (binding, nullptr);
    }
    return tree;
}

void MidiLearn::fromTree (const juce::ValueTree& tree)
{
    // Bindings naming an unknown parameter or an unlearnable controller are
    // skipped; the rest still apply.
    forgetAll();
    for (const auto& binding : tree)
    {
        if (! binding.hasType (kBindingType))
            continue;
        const auto sourceText = binding[kSourceProperty].toString().trim();
        int source = kNone;
        if (sourceText == kPressureName)
            source = kChannelPressure;
        else if (sourceText.containsOnly ("0123456789") && sourceText.length() <= 3 && sourceText.isNotEmpty())
            source = sourceText.getIntValue();
        const int param = kelvo::findParam (binding[kParamProperty].toString().toRawUTF8());
        if (param >= 0)
            bind (source, param);
    }
}

void MidiLearn::writeTo (juce::ValueTree& state) const
{
    auto tree = toTree();
    if (tree.getNumChildren() > 0)
        state.appendChild (tree, nullptr);
}

void MidiLearn::takeFrom (juce::ValueTree& state)
{
    const auto child = state.getChildWithName (kLearnType);
    if (! child.isValid())
        return;
    fromTree (child);
    for (auto extra = child; extra.isValid(); extra = state.getChildWithName (kLearnType))
        state.removeChild (extra, nullptr);
}
