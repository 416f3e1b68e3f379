#pragma once

#include "params/ParamTable.h"
#include "processor/VantoProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

// Small helpers shared by the processor tests: parameters by id in their own
// unit, a snapshot of all 64, state blocks assembled by hand and the kept
// fixtures.
namespace kelvo_test
{
inline juce::RangedAudioParameter& parameter (VantoProcessor& processor, const char* id)
{
    // An unknown id gives null, which the assertion reports in debug builds only; callers must
    // pass an id that exists.
    auto* p = processor.apvts.getParameter (id);
    jassert (p != nullptr);
    return *p;
}

inline float valueOf (VantoProcessor& processor, const char* id)
{
    auto& p = parameter (processor, id);
    return p.convertFrom0to1 (p.getValue());
}

// Opens no gesture, so the change looks like host automation and the undo history does not record
// it.
inline void setValue (VantoProcessor& processor, const char* id, float value)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

using Snapshot = std::array<float, kelvo::kNumParams>;

inline Snapshot snapshot (VantoProcessor& processor)
{
    Snapshot values{};
    for (int i = 0; i < kelvo::kNumParams; ++i)
        values[(size_t) i] = valueOf (processor, kelvo::paramTable()[i].id);
    return values;
}

// The framework's block layout: magic, little-endian length, text, zero byte.
inline juce::MemoryBlock blockWithText (const std::string& text, uint32_t magic = 0x21324356u, int lengthAdjust = 0)
{
    juce::MemoryBlock block;
    // A nonzero lengthAdjust makes the header disagree with the text: with 4 characters and -1 it
    // says 3, while all 4 still follow.
    const uint32_t length = (uint32_t) ((int64_t) text.size() + lengthAdjust);
    const uint8_t header[8] = { (uint8_t) magic, (uint8_t) (magic >> 8), (uint8_t) (magic >> 16), (uint8_t) (magic >> 24),
                                (uint8_t) length, (uint8_t) (length >> 8), (uint8_t) (length >> 16), (uint8_t) (length >> 24) };
    block.append (header, sizeof (header));
    block.append (text.data(), text.size());
    const char zero = 0;
    block.append (&zero, 1);
    return block;
}

inline std::string stateText (VantoProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    jassert (xml != nullptr);
    return xml->toString (juce::XmlElement::TextFormat().singleLine()).toStdString();
}

// A state block kept in tests/processor/fixtures.
inline juce::MemoryBlock fixture (const char* name)
{
    juce::MemoryBlock block;
    EXPECT_TRUE (juce::File (KELVO_GOLDEN_DIR).getSiblingFile ("processor/fixtures").getChildFile (name).loadFileAsData (block)) << name;
    return block;
}
} // namespace kelvo_test
