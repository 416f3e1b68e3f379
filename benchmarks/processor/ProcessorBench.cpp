// CPU cost of the plug-in as a host sees it: time spent inside processBlock
// per second of audio, 48 kHz, an 8-note chord (60 64 67 70 72 76 79 83,
// velocity 100) held for 7.5 s of a 10 s render (ChordRender.h). The
// engine alone is measured the same way without the processor around it,
// denormals flushed as the processor flushes them. Reported as the
// counter cpu_per_audio_s (0.003 = 0.3 % of one core). The benchmarks'
// arguments are the preset's program number and the block size: every
// preset at 256 samples, and "Init" and the heaviest preset at every block
// size from 16 to 1024 (the fixed cost per block weighs most at the small
// sizes live players use).
//
//   ./build/benchmarks/kelvo_processor_bench --benchmark_filter='PerPreset/0/256'
//   ./build/benchmarks/kelvo_processor_bench --benchmark_filter='processor.*/0/'

#include "../ChordRender.h"
#include "processor/VantoProcessor.h"

#include <juce_events/juce_events.h>

namespace
{
using namespace kelvo::bench;

constexpr int kBlock = 256;
constexpr int kSweepBlocks[] = { 16, 32, 64, 128, 256, 512, 1024 };

void processorPerPreset (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const int preset = (int) state.range (0);
    const int blockSize = (int) state.range (1);
    double cpuSeconds = 0.0;
    int renders = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        VantoProcessor processor;
        processor.setCurrentProgram (preset);
        processor.setRateAndBufferSizeDetails (kRate, blockSize);
        processor.prepareToPlay (kRate, blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer chordOn, chordOff, none;
        for (int note : kChord)
        {
            chordOn.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            chordOff.addEvent (juce::MidiMessage::noteOff (1, note), 0);
        }
        const int numBlocks = numBlocksFor (blockSize);
        const int releaseBlock = releaseBlockFor (blockSize);
        state.ResumeTiming();

        // The loop is timed as a whole: reading the thread's CPU clock is a
        // system call, and around every block it would add its own cost to
        // what is measured. Choosing the block's MIDI buffer is all the loop
        // adds.
        const double before = threadCpuSeconds();
        for (int block = 0; block < numBlocks; ++block)
        {
            auto& midi = block == 0 ? chordOn : block == releaseBlock ? chordOff
                                                                      : none;
            processor.processBlock (buffer, midi);
        }
        cpuSeconds += threadCpuSeconds() - before;
        ++renders;
        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }
    reportCost (state, cpuSeconds, renders);
}

void enginePerPreset (benchmark::State& state) { engineCost (state); }

void everyPreset (benchmark::internal::Benchmark* benchmark)
{
    for (int i = 0; i < (int) kelvo::presets().size(); ++i)
        benchmark->Args ({ i, kBlock });
    benchmark->Unit (benchmark::kMillisecond)->MinTime (0.5);
}

void everyBlockSize (benchmark::internal::Benchmark* benchmark)
{
    for (int preset : { 0, kHeaviestPreset })
        for (int blockSize : kSweepBlocks)
            benchmark->Args ({ preset, blockSize });
    benchmark->Unit (benchmark::kMillisecond)->MinTime (0.5);
}

void processorBlockSizes (benchmark::State& state) { processorPerPreset (state); }
void engineBlockSizes (benchmark::State& state) { enginePerPreset (state); }
} // namespace

BENCHMARK (processorPerPreset)->Apply (everyPreset);
BENCHMARK (enginePerPreset)->Apply (everyPreset);
BENCHMARK (processorBlockSizes)->Apply (everyBlockSize);
BENCHMARK (engineBlockSizes)->Apply (everyBlockSize);
