#pragma once

// The performance both benchmark binaries time: 48 kHz, the chord 60 64 67
// 70 72 76 79 83 at velocity 100 held for 7.5 s of a 10 s render, in whole
// blocks of the given size, timed as a whole on the thread's CPU clock (a
// system call, so never per block). Reported as the counter cpu_per_audio_s
// (0.003 = 0.3 % of one core).

#include "dsp/FlushDenormals.h"
#include "engine/Engine.h"
#include "presets/Presets.h"
#include "params/ParamTable.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <vector>

namespace kelvo::bench
{
constexpr double kRate = 48000.0;
constexpr int kHeaviestPreset = 19;
constexpr double kRenderSeconds = 10.0;
constexpr double kHoldSeconds = 7.5;
constexpr int kChord[] = { 60, 64, 67, 70, 72, 76, 79, 83 };
constexpr float kVelocity = 100.0f / 127.0f;

inline double threadCpuSeconds()
{
    timespec now{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

// Whole blocks only: the render is 10 s rounded down to the block size.
inline int numBlocksFor (int blockSize) { return (int) (kRenderSeconds * kRate) / blockSize; }
inline int releaseBlockFor (int blockSize) { return (int) (kHoldSeconds * kRate) / blockSize; }

// The counter and the preset's name for a benchmark whose arguments are the
// program number and the block size.
inline void reportCost (benchmark::State& state, double cpuSeconds, int renders)
{
    const int blockSize = (int) state.range (1);
    const double audioSeconds = (double) numBlocksFor (blockSize) * blockSize / kRate;
    state.counters["cpu_per_audio_s"] = cpuSeconds / (audioSeconds * renders);
    state.SetLabel (presets()[(size_t) state.range (0)].name);
}

// A factory preset's values into the engine's parameters.
inline void applyPreset (Engine& engine, int preset)
{
    const auto* table = paramTable();
    for (const auto& [id, value] : presets()[(size_t) preset].values)
        for (int row = 0; row < kNumParams; ++row)
            if (std::strcmp (table[row].id, id) == 0)
                engine.params[row] = value;
}

// One render of a preset through the engine alone, with denormals flushed
// as the processor flushes them; returns the CPU seconds of its block loop.
inline double timeEngineRender (int preset, int blockSize, std::vector<float>& left, std::vector<float>& right)
{
    const FlushDenormals flush;
    Engine engine;
    applyPreset (engine, preset);
    engine.prepare (kRate, blockSize);

    const int numBlocks = numBlocksFor (blockSize);
    const int releaseBlock = releaseBlockFor (blockSize);
    const double before = threadCpuSeconds();
    for (int block = 0; block < numBlocks; ++block)
    {
        if (block == 0)
            for (int note : kChord)
                engine.noteOn (note, kVelocity);
        if (block == releaseBlock)
            for (int note : kChord)
                engine.noteOff (note);
        engine.process (left.data(), right.data(), blockSize);
    }
    const double seconds = threadCpuSeconds() - before;
    benchmark::DoNotOptimize (left[0]);
    return seconds;
}

// The cost of a timed render (as timeEngineRender, given the state, the
// block size and the buffers); arguments: program number, block size.
template <typename TimedRender>
void renderCost (benchmark::State& state, TimedRender timedRender)
{
    const int blockSize = (int) state.range (1);
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    double cpuSeconds = 0.0;
    int renders = 0;
    for (auto _ : state)
    {
        cpuSeconds += timedRender (state, blockSize, left, right);
        ++renders;
    }
    reportCost (state, cpuSeconds, renders);
}

// The engine's cost on a preset; arguments: program number, block size.
inline void engineCost (benchmark::State& state)
{
    renderCost (state, [] (benchmark::State& s, int blockSize, std::vector<float>& left, std::vector<float>& right)
                { return timeEngineRender ((int) s.range (0), blockSize, left, right); });
}
} // namespace kelvo::bench
