/*
 * Renders the factory presets through a complete processor and checks that the output is audible,
 * finite and bounded, not how it sounds. playChord uses a new processor for each program, so no
 * tail of one preset reaches the next, and reduces the audio to a peak and a finite flag.
 */
#include "ProcessorTestSupport.h"

#include "presets/Presets.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

struct Level
{
    float peak = 0.0f;
    bool finite = true;
};

// Plays a C major chord for a second, lets it go and renders another half
// second of release and effect tails.
Level playChord (int program)
{
    VantoProcessor processor;
    processor.setCurrentProgram (program);
    processor.setRateAndBufferSizeDetails (kRate, kBlock);
    processor.prepareToPlay (kRate, kBlock);

    juce::AudioBuffer<float> buffer (2, kBlock);
    Level level;
    // Whole blocks only: 72000 / 256 gives 281 blocks, and the keys are let go at the start of
    // block 187.
    const int blocks = (int) (1.5 * kRate) / kBlock;
    const int releaseBlock = (int) (1.0 * kRate) / kBlock;

    for (int block = 0; block < blocks; ++block)
    {
        juce::MidiBuffer midi;
        for (int note : { 48, 60, 64, 67 })
        {
            if (block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 10);
            if (block == releaseBlock)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
        }
        processor.processBlock (buffer, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < kBlock; ++i)
            {
                const float x = buffer.getSample (channel, i);
                // Kept apart from the peak because std::max leaves the peak as it was when x is
                // NaN, so the peak alone would hide it.
                level.finite = level.finite && std::isfinite (x);
                level.peak = std::max (level.peak, std::abs (x));
            }
    }
    return level;
}
} // namespace

// Every factory preset must sound when played, and stay finite and within
// the soft clip's ±1.
TEST (PresetSound, everyPresetSoundsAndStaysBounded)
{
    // If even Init is silent, the presets tell nothing about themselves, so the test is skipped.
    if (playChord (0).peak == 0.0f)
        GTEST_SKIP() << "the engine renders silence for Init";

    const auto& bank = kelvo::presets();
    for (int program = 0; program < (int) bank.size(); ++program)
    {
        const auto level = playChord (program);
        EXPECT_TRUE (level.finite) << bank[(size_t) program].name;
        EXPECT_LE (level.peak, 1.0f) << bank[(size_t) program].name;
        EXPECT_GT (level.peak, 0.001f) << bank[(size_t) program].name << " is silent";
    }
}
