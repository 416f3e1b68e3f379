// One side of scripts/compare-engine.sh: the engine of one source tree
// behind a few plain functions. Built twice, once against this tree and once
// against the tree of the revision compared with, whose namespaces the
// compiler renames (-Dkelvo=... -Dashgrove=...) so that both engines link
// into one program. COMPARE_SIDE names the functions' namespace.

#include "engine/Engine.h"
#include "presets/Presets.h"
// Revisions before the parameter table moved keep it beside the processor.
#if __has_include("params/ParamTable.h")
#include "params/ParamTable.h"
#else
#include "processor/ParamTable.h"
#endif

#include <cstring>

namespace COMPARE_SIDE
{
void* makeEngine (int preset, double sampleRate, int blockSize)
{
    auto* engine = new kelvo::Engine;
    const auto* table = kelvo::paramTable();
    for (const auto& [id, value] : kelvo::presets()[(size_t) preset].values)
        for (int row = 0; row < kelvo::kNumParams; ++row)
            if (std::strcmp (table[row].id, id) == 0)
                engine->params[row] = value;
    engine->prepare (sampleRate, blockSize);
    return engine;
}

void freeEngine (void* engine) { delete static_cast<kelvo::Engine*> (engine); }
void noteOn (void* engine, int note, float velocity) { static_cast<kelvo::Engine*> (engine)->noteOn (note, velocity); }
void noteOff (void* engine, int note) { static_cast<kelvo::Engine*> (engine)->noteOff (note); }
void process (void* engine, float* left, float* right, int numSamples) { static_cast<kelvo::Engine*> (engine)->process (left, right, numSamples); }
} // namespace COMPARE_SIDE
