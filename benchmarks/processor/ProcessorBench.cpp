// CPU cost of the plug-in as a host sees it: time spent inside processBlock
// per second of audio, 48 kHz, 256-sample blocks, an 8-note chord
// (60 64 67 70 72 76 79 83, velocity 100) held for 7.5 s of a 10 s render.
// The engine alone is measured the same way without the processor around
// it. Reported as the counter cpu_per_audio_s (0.003 = 0.3 % of one core).
//
//   ./build/benchmarks/kelvo_processor_bench --benchmark_filter=Processor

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
constexpr double kRenderSeconds = 10.0;
constexpr double kHoldSeconds = 7.5;
constexpr int kChord[] = { 60, 64, 67, 70, 72, 76, 79, 83 };

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

void reportCost (benchmark::State& state, double cpuSeconds, int renders)
{
    state.counters["cpu_per_audio_s"] = cpuSeconds / (kRenderSeconds * renders);
    state.SetLabel (kelvo::presets()[(size_t) state.range (0)].name);
}

void processorPerPreset (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const int preset = (int) state.range (0);
    double cpuSeconds = 0.0;
    int renders = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        VantoProcessor processor;
        processor.setCurrentProgram (preset);
        processor.setRateAndBufferSizeDetails (kRate, kBlock);
        processor.prepareToPlay (kRate, kBlock);
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer chordOn, chordOff, none;
        for (int note : kChord)
        {
            chordOn.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            chordOff.addEvent (juce::MidiMessage::noteOff (1, note), 0);
        }
        const int numBlocks = (int) (kRenderSeconds * kRate) / kBlock;
        const int releaseBlock = (int) (kHoldSeconds * kRate) / kBlock;
        state.ResumeTiming();

        // The loop is timed as a whole: reading the thread's CPU clock is a
        // system call, and around every block it would add its own cost to
        // what is measured. Choosing the block's MIDI buffer is all the loop
        // adds.
        const double before = threadCpuSeconds();
        for (int block = 0; block < numBlocks; ++block)
        {
            auto& midi = block == 0 ? chordOn : block == releaseBlock ? chordOff : none;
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
    double cpuSeconds = 0.0;
    int renders = 0;
    std::vector<float> left (kBlock), right (kBlock);

    for (auto _ : state)
    {
        kelvo::Engine engine;
        const auto* table = kelvo::paramTable();
        for (const auto& [id, value] : kelvo::presets()[(size_t) preset].values)
            for (int row = 0; row < kelvo::kNumParams; ++row)
                if (std::strcmp (table[row].id, id) == 0)
                    engine.params[row] = value;
        engine.prepare (kRate, kBlock);

        const int numBlocks = (int) (kRenderSeconds * kRate) / kBlock;
        const int releaseBlock = (int) (kHoldSeconds * kRate) / kBlock;
        const double before = threadCpuSeconds();
        for (int block = 0; block < numBlocks; ++block)
        {
            if (block == 0)
                for (int note : kChord)
                    engine.noteOn (note, 100.0f / 127.0f);
            if (block == releaseBlock)
                for (int note : kChord)
                    engine.noteOff (note);
            engine.process (left.data(), right.data(), kBlock);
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
        benchmark->Arg (i);
    benchmark->Unit (benchmark::kMillisecond)->MinTime (0.5);
}
} // namespace

BENCHMARK (processorPerPreset)->Apply (everyPreset);
BENCHMARK (enginePerPreset)->Apply (everyPreset);
