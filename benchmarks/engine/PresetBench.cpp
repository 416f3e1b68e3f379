// The engine's cost on a factory preset without the plug-in around it, in
// the DSP-only build: the same performance as enginePerPreset in
// benchmarks/processor (48 kHz, the chord 60 64 67 70 72 76 79 83 at
// velocity 100 held for 7.5 s of a 10 s render), reported as the counter
// cpu_per_audio_s. Denormals are flushed to zero as the processor flushes
// them (a decaying tail would otherwise cost what no host pays).
// Arguments: program number and block size; "Init" and the heaviest preset
// at 32 and 256 samples.
//
//   ./build/benchmarks/kelvo_engine_bench --benchmark_filter=enginePreset

#include "engine/Engine.h"
#include "presets/Presets.h"
#include "processor/ParamTable.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace
{
constexpr double kRate = 48000.0;
constexpr int kHeaviestPreset = 19;
constexpr double kRenderSeconds = 10.0;
constexpr double kHoldSeconds = 7.5;
constexpr int kChord[] = { 60, 64, 67, 70, 72, 76, 79, 83 };

// Sets the flush-to-zero and denormals-are-zero bits for its lifetime.
class FlushDenormals
{
public:
#if defined(__SSE__) || defined(__x86_64__)
    FlushDenormals() : saved (_mm_getcsr()) { _mm_setcsr (saved | 0x8040u); }
    ~FlushDenormals() { _mm_setcsr (saved); }

private:
    unsigned int saved;
#endif
};

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

void enginePreset (benchmark::State& state)
{
    const int preset = (int) state.range (0);
    const int blockSize = (int) state.range (1);
    const int numBlocks = (int) (kRenderSeconds * kRate) / blockSize;
    const int releaseBlock = (int) (kHoldSeconds * kRate) / blockSize;
    double cpuSeconds = 0.0;
    int renders = 0;
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    const FlushDenormals flush;

    for (auto _ : state)
    {
        kelvo::Engine engine;
        const auto* table = kelvo::paramTable();
        for (const auto& [id, value] : kelvo::presets()[(size_t) preset].values)
            for (int row = 0; row < kelvo::kNumParams; ++row)
                if (std::strcmp (table[row].id, id) == 0)
                    engine.params[row] = value;
        engine.prepare (kRate, blockSize);

        // Timed as a whole: the thread's CPU clock is a system call.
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
    const double audioSeconds = (double) numBlocks * blockSize / kRate;
    state.counters["cpu_per_audio_s"] = cpuSeconds / (audioSeconds * renders);
    state.SetLabel (kelvo::presets()[(size_t) preset].name);
}
} // namespace

BENCHMARK (enginePreset)
    ->Args ({ 0, 256 })
    ->Args ({ kHeaviestPreset, 256 })
    ->Args ({ 0, 32 })
    ->Args ({ kHeaviestPreset, 32 })
    ->Unit (benchmark::kMillisecond)
    ->MinTime (0.5);
