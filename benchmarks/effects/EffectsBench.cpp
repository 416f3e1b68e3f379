#include "effects/AnalogEcho.h"
#include "effects/Reverb.h"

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

void analogEcho (benchmark::State& state)
{
    const int n = (int)state.range (0);
    ashgrove::echo::Engine echo;
    echo.prepare (48000.0f);
    ashgrove::echo::Params settings;
    settings.timeMs = 375.0f;
    settings.mix = 0.25f;
    settings.on = true;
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
    ashgrove::reverb::Params settings;
    settings.mix = 0.075f;
    settings.enabled = true;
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

BENCHMARK (analogEcho)->Arg (64)->Arg (512);
BENCHMARK (reverb)->Arg (64)->Arg (512);
