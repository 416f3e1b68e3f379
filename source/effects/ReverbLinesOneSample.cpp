// The reverb's signal path one sample per step: the reference the vector
// forms are held to, built everywhere.

#include "ReverbLinesImpl.h"

namespace ashgrove::reverb
{

void lines::renderOneSample (Engine& engine, float* left, float* right, int numSamples, const ChunkSettings& settings)
{
    renderChunk<OneSampleLanes> (engine, left, right, numSamples, settings);
}

const lines::Stages& lines::stagesOneSample() { return stagesOf<OneSampleLanes>(); }

void lines::stepPhasesOneSample (Engine& engine, const float* increments, int numSamples) { stepPhases<OneSampleLanes> (engine, increments, numSamples); }

int lines::longestPiece (const ChunkSettings& settings, int32_t lineLength) { return LineNetwork<OneSampleLanes>::longestRun (settings, lineLength); }

void ModulationRamp::next (const float* phase, const float* increment, float* out)
{
    if constexpr (kelvo::fastmath::kExact)
    {
        for (int k = 0; k < kLines; ++k)
            out[k] = kelvo::fastmath::sin2pi (phase[k]);
        return;
    }

    using Lines = LineNetwork<OneSampleLanes>;
    if (step == 0)
    {
        float phases[kLines], increments[kLines];
        std::copy (phase, phase + kLines, phases);
        std::copy (increment, increment + kLines, increments);
        float last[kLines];
        Lines::restart (*this, phases, increments, last);
    }
    for (int k = 0; k < kLines; ++k)
        out[k] = from[k] + slope[k] * (float) step;
    if (++step == kStride)
        step = 0;
}

} // namespace ashgrove::reverb
