// The engine's cost on a factory preset without the plug-in around it, in
// the DSP-only build: the performance of ChordRender.h, the same as
// enginePerPreset in benchmarks/processor. Arguments: program number and
// block size; "Init" and the heaviest preset at 32 and 256 samples.
//
//   ./build/benchmarks/kelvo_engine_bench --benchmark_filter=enginePreset

#include "../ChordRender.h"

namespace
{
void enginePreset (benchmark::State& state) { kelvo::bench::engineCost (state); }
} // namespace

BENCHMARK (enginePreset)
    ->Args ({ 0, 256 })
    ->Args ({ kelvo::bench::kHeaviestPreset, 256 })
    ->Args ({ 0, 32 })
    ->Args ({ kelvo::bench::kHeaviestPreset, 32 })
    ->Unit (benchmark::kMillisecond)
    ->MinTime (0.5);
