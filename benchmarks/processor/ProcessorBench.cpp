// CPU cost of the plug-in as a host sees it: time spent inside processBlock
// per second of audio, 48 kHz, an 8-note chord (60 64 67 70 72 76 79 83,
// velocity 100) held for 7.5 s of a 10 s render. The engine alone is
// measured the same way without the processor around it. Reported as the
// counter cpu_per_audio_s (0.003 = 0.3 % of one core). The benchmarks'
// arguments are the preset's program number and the block size: every
// preset at 256 samples, and "Init" and the heaviest preset at every block
// size from 16 to 1024 (the fixed cost per block weighs most at the small
// sizes live players use).
//
//   ./build/benchmarks/kelvo_processor_bench --benchmark_filter='PerPreset/0/256'
//   ./build/benchmarks/kelvo_processor_bench --benchmark_filter='processor.*/0/'

#include "presets/Presets.h"
#include "processor/VantoProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstring>
#include <ctime>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kSweepBlocks[] = { 16, 32, 64, 128, 256, 512, 1024 };
constexpr int kHeaviestPreset = 19;
constexpr double kRenderSeconds = 10.0;
constexpr double kHoldSeconds = 7.5;
constexpr int kChord[] = { 60, 64, 67, 70, 72, 76, 79, 83 };

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

// Whole blocks only: the render is 10 s rounded down to the block size.
int numBlocksFor (int blockSize) { return (int) (kRenderSeconds * kRate) / blockSize; }
int releaseBlockFor (int blockSize) { return (int) (kHoldSeconds * kRate) / blockSize; }

void reportCost (benchmark::State& state, double cpuSeconds, int renders)
{
    const int blockSize = (int) state.range (1);
    const double audioSeconds = (double) numBlocksFor (blockSize) * blockSize / kRate;
    state.counters["cpu_per_audio_s"] = cpuSeconds / (audioSeconds * renders);
    state.SetLabel (kelvo::presets()[(size_t) state.range (0)].name);
}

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

void enginePerPreset (benchmark::State& state)
{
    const int preset = (int) state.range (0);
    const int blockSize = (int) state.range (1);
    double cpuSeconds = 0.0;
    int renders = 0;
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);

    for (auto _ : state)
    {
        kelvo::Engine engine;
        const auto* table = kelvo::paramTable();
        for (const auto& [id, value] : kelvo::presets()[(size_t) preset].values)
            for (int row = 0; row < kelvo::kNumParams; ++row)
                if (std::strcmp (table[row].id, id) == 0)
                    engine.params[row] = value;
        engine.prepare (kRate, blockSize);

        const int numBlocks = numBlocksFor (blockSize);
        const int releaseBlock = releaseBlockFor (blockSize);
        const double before = threadCpuSeconds();
        for (int block = 0; block < numBlocks; ++block)
        {
            if (block == 0)
                for (int note : kChord)
                    engine.noteOn (note, 100.0f / 127.0f);
            if (block == releaseBlock)
                for (int note : kChord)
                    engine.noteOff (note);
            engine.process (left.data(), right.data(), blockSize);
        }
        cpuSeconds += threadCpuSeconds() - before;
        ++renders;
        benchmark::DoNotOptimize (left[0]);
    }
    reportCost (state, cpuSeconds, renders);
}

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
