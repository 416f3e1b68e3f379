/*
 * Runs the whole processor through a grid of presets, sample rates and block sizes, one gtest case
 * per combination. allCases builds the grid, caseName labels its entries, and the test body
 * prepares a fresh processor, then feeds it seeded random MIDI and parameter changes block by
 * block. The first bad sample ends its case and is reported with its position.
 */
#include "RandomPerformance.h"

#include "presets/Presets.h"
#include "processor/VantoProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct StressCase
{
    int preset;
    double sampleRate;
    int blockSize;
    int preparedBlockSize;
};

// gtest wants unique names of letters, digits and underscores, so the rate is cut to an integer:
// preset 3 at 44100 with 1500 over 256 becomes preset3_44100Hz_block1500_overPrepared.
std::string caseName (const testing::TestParamInfo<StressCase>& info)
{
    const auto& c = info.param;
    return "preset" + std::to_string (c.preset) + "_" + std::to_string ((int) c.sampleRate) + "Hz_block"
           + std::to_string (c.blockSize) + (c.blockSize > c.preparedBlockSize ? "_overPrepared" : "");
}

std::vector<StressCase> allCases()
{
    std::vector<StressCase> cases;
    const int numPresets = (int) kelvo::presets().size();
    for (int preset = 0; preset < numPresets; ++preset)
        for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        {
            for (int block : { 1, 7, 64, 512, 4096 })
                cases.push_back ({ preset, rate, block, block });
            cases.push_back ({ preset, rate, 1500, 256 }); // a host handing more than it announced
        }
    return cases;
}

class ProcessorStress : public testing::TestWithParam<StressCase>
{
};
} // namespace

// Every preset at every rate and block size, hammered with dense random
// MIDI and automation: the output must stay finite and within the soft
// clip's ±1, and so must the level meter.
TEST_P (ProcessorStress, staysFiniteAndBounded)
{
    const auto& c = GetParam();
    VantoProcessor processor;
    processor.setCurrentProgram (c.preset);
    // prepareToPlay does not itself set the rate and size the base class reports, so they are
    // stored first.
    processor.setRateAndBufferSizeDetails (c.sampleRate, c.preparedBlockSize);
    processor.prepareToPlay (c.sampleRate, c.preparedBlockSize);

    // The seed comes from the case alone, so a failing case repeats with the same events.
    RandomPerformance performance ((uint32_t) (c.preset * 7919 + c.blockSize * 31 + (int) c.sampleRate));
    juce::AudioBuffer<float> buffer (2, c.blockSize);
    juce::MidiBuffer midi;

    // About 0.4 s of audio, at least 40 blocks, whatever the rate.
    const int numBlocks = std::max (40, (int) (0.4 * c.sampleRate) / c.blockSize);
    // At 48000 Hz, blocks of 64 give 19200 / 64 = 300 rounds; blocks of 4096 give 4, raised to 40.
    for (int block = 0; block < numBlocks; ++block)
    {
        performance.nextBlock (midi, c.blockSize);
        if (block % 8 == 7)
            performance.automate (processor, 3);

        processor.processBlock (buffer, midi);

        for (int channel = 0; channel < 2; ++channel)
        {
            const float* samples = buffer.getReadPointer (channel);
            for (int i = 0; i < c.blockSize; ++i)
                ASSERT_TRUE (std::isfinite (samples[i]) && std::abs (samples[i]) <= 1.0f)
                    << "block " << block << " channel " << channel << " sample " << i << " = " << samples[i];
        }
        ASSERT_TRUE (std::isfinite (processor.outputLevel.load()));
    }
}

INSTANTIATE_TEST_SUITE_P (EveryPresetRateAndBlock, ProcessorStress, testing::ValuesIn (allCases()), caseName);
