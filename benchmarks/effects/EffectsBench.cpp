#include "effects/AnalogEcho.h"
#include "effects/AnalogEchoLanes.h"
#include "effects/Reverb.h"
#include "effects/ReverbLines.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

// Cost per stereo sample of each effect at 48 kHz with the instrument's
// settings, in host-sized blocks. items_per_second counts stereo samples;
// 1e9 / items_per_second is the cost in ns per stereo sample.

namespace
{
struct Block
{
    explicit Block (int n)
        : inputL ((size_t)n)
        , inputR ((size_t)n)
        , left ((size_t)n)
        , right ((size_t)n)
    {
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        for (size_t i = 0; i < inputL.size(); ++i)
        {
            inputL[i] = noise (rng);
            inputR[i] = noise (rng);
        }
    }

    void refill()
    {
        left = inputL;
        right = inputR;
    }

    std::vector<float> inputL, inputR, left, right;
};

// range (0): samples per block (256: the instrument's). range (1): 1 =
// running, 0 = switched off from the start (the level knob at 0, as in the
// presets without the effect). range (2): samples per vector, 8 (AVX2), 4,
// or 1 (the one-sample form).
void analogEcho (benchmark::State& state)
{
    const int n = (int)state.range (0);
    ashgrove::echo::Engine echo;
    echo.prepare (48000.0f);
    using kelvo::simd::Width;
    echo.width = state.range (2) == 8 ? Width::eightLanes : state.range (2) == 4 ? Width::fourLanes : Width::oneByOne;
    if (! kelvo::simd::runsHere (echo.width))
    {
        state.SkipWithError ("this width does not run here");
        return;
    }
    ashgrove::echo::Params settings;
    settings.timeMs = 375.0f;
    settings.mix = state.range (1) != 0 ? 0.25f : 0.0f;
    settings.on = state.range (1) != 0;
    Block block (n);

    for (auto _ : state)
    {
        block.refill();
        echo.run (block.left.data(), block.right.data(), n, settings);
        benchmark::DoNotOptimize (block.left.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * n);
}

void reverb (benchmark::State& state)
{
    const int n = (int)state.range (0);
    ashgrove::reverb::Engine reverb;
    reverb.prepare (48000.0f, n);
    using kelvo::simd::Width;
    reverb.width = state.range (2) == 8 ? Width::eightLanes : state.range (2) == 4 ? Width::fourLanes : Width::oneByOne;
    if (! kelvo::simd::runsHere (reverb.width))
    {
        state.SkipWithError ("this width does not run here");
        return;
    }
    ashgrove::reverb::Params settings;
    settings.mix = state.range (1) != 0 ? 0.075f : 0.0f;
    settings.enabled = state.range (1) != 0;
    Block block (n);

    for (auto _ : state)
    {
        block.refill();
        reverb.run (block.left.data(), block.right.data(), n, settings);
        benchmark::DoNotOptimize (block.left.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * n);
}
} // namespace

BENCHMARK (analogEcho)->Args ({ 64, 1, 8 })->Args ({ 256, 1, 8 })->Args ({ 512, 1, 8 })->Args ({ 256, 0, 8 })->Args ({ 64, 1, 4 })->Args ({ 512, 1, 4 })->Args ({ 256, 1, 1 });
BENCHMARK (reverb)->Args ({ 64, 1, 8 })->Args ({ 512, 1, 8 })->Args ({ 256, 0, 8 })->Args ({ 64, 1, 4 })->Args ({ 512, 1, 4 })->Args ({ 512, 1, 1 });
