#include "engine/Engine.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

using namespace kelvo;

constexpr int kBlock = 256;

// Eight held voices with echo and reverb levels at 0. The "voice-sample"
// counter reads as the whole block's time per voice and sample; subtract
// BM_EngineNoVoices (the per-block work, effects and output stage) for the
// voices alone. The "Reference" variants run the voices one at a time
// through the scalar loop instead of the SIMD lanes, the "FourLanes"
// variants take four lanes even where eight are available.
void runVoices (benchmark::State& state, void (*patch) (Engine&), int numVoices, simd::Width rendering = simd::fastestWidth())
{
    auto engine = std::make_unique<Engine>();
    engine->simdWidth = rendering;
    engine->params[param::rmix] = 0.0f;
    engine->params[param::dmix] = 0.0f;
    patch (*engine);
    engine->prepare (48000.0, kBlock);
    for (int n = 0; n < numVoices; ++n)
        engine->noteOn (48 + 5 * n, 0.8f);

    std::vector<float> left (kBlock), right (kBlock);
    for (auto _ : state)
    {
        engine->process (left.data(), right.data(), kBlock);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    const auto perItem = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
    state.counters["sample"] = benchmark::Counter ((double) kBlock, perItem);
    if (numVoices > 0)
        state.counters["voice-sample"] = benchmark::Counter ((double) kBlock * numVoices, perItem);
}

void defaultPatch (Engine&) {}

// Every cable patched, both oscillators folding sines, LP24.
void heavyPatch (Engine& e)
{
    auto& p = e.params;
    p[param::v1wave] = 3.0f;
    p[param::v1shape] = 0.7f;
    p[param::v2wave] = 3.0f;
    p[param::v2shape] = 0.5f;
    p[param::mnoise] = 0.3f;
    p[param::mring] = 0.4f;
    p[param::ftype] = 0.0f;
    p[param::reso] = 0.6f;
    const int cables[kNumCables][2] = {
        { source::env2, dest::cutoff },
        { source::lfo1, dest::vco1Pitch },
        { source::vco2, dest::vco1Fm },
        { source::lfo2, dest::vco2Shape },
        { source::noise, dest::reso },
        { source::sampleHold, dest::pan },
        { source::key, dest::lfo1Rate },
        { source::wheel, dest::lfo2Rate },
    };
    for (int c = 0; c < kNumCables; ++c)
    {
        p[param::cableSource (c)] = (float) cables[c][0];
        p[param::cableDest (c)] = (float) cables[c][1];
        p[param::cableAmount (c)] = 0.4f;
    }
    e.modWheel = 0.5f;
}

void BM_EngineNoVoices (benchmark::State& state) { runVoices (state, defaultPatch, 0); }
void BM_EngineDefaultPatch (benchmark::State& state) { runVoices (state, defaultPatch, Engine::kNumVoices); }
void BM_EngineHeavyPatch (benchmark::State& state) { runVoices (state, heavyPatch, Engine::kNumVoices); }
// One held note, as a mono bass or a single key plays.
void BM_EngineOneVoice (benchmark::State& state) { runVoices (state, defaultPatch, 1); }
void BM_EngineOneVoiceHeavyPatch (benchmark::State& state) { runVoices (state, heavyPatch, 1); }
void BM_EngineDefaultPatchFourLanes (benchmark::State& state) { runVoices (state, defaultPatch, Engine::kNumVoices, simd::Width::fourLanes); }
void BM_EngineHeavyPatchFourLanes (benchmark::State& state) { runVoices (state, heavyPatch, Engine::kNumVoices, simd::Width::fourLanes); }
void BM_EngineDefaultPatchReference (benchmark::State& state) { runVoices (state, defaultPatch, Engine::kNumVoices, simd::Width::oneByOne); }
void BM_EngineHeavyPatchReference (benchmark::State& state) { runVoices (state, heavyPatch, Engine::kNumVoices, simd::Width::oneByOne); }

} // namespace

BENCHMARK (BM_EngineNoVoices);
BENCHMARK (BM_EngineDefaultPatch);
BENCHMARK (BM_EngineHeavyPatch);
BENCHMARK (BM_EngineOneVoice);
BENCHMARK (BM_EngineOneVoiceHeavyPatch);
BENCHMARK (BM_EngineDefaultPatchFourLanes);
BENCHMARK (BM_EngineHeavyPatchFourLanes);
BENCHMARK (BM_EngineDefaultPatchReference);
BENCHMARK (BM_EngineHeavyPatchReference);
