#pragma once

#include "../dsp/FastMath.h"
#include "../dsp/OneLane.h"
#include "SoftClip.h"
#include "StateVariableFilter.h"

#include <algorithm>
#include <cmath>

namespace kelvo::vcf
{

// Choice order of the filter mode parameter.
enum class Mode
{
    lp24,
    lp12,
    bandPass,
    highPass
};

// The choice index truncated; anything beyond the list acts as the high-pass.
inline Mode modeFromChoice (float choice)
{
    switch ((int) choice)
    {
        case 0: return Mode::lp24;
        case 1: return Mode::lp12;
        case 2: return Mode::bandPass;
        default: return Mode::highPass;
    }
}

using namespace onelane;
using softclip::softClipOf;
#include "FilterBody.h"

using Coefficients = CoefficientsOf<float>;

inline float drive (float x, float amount)
{
    return drive (x, driveInputGain (amount), driveOutputGain (amount));
}

inline float cutoffHz (float logCutoff, float sampleRate)
{
    return cutoffHzWithin (logCutoff, maxCutoffHz (sampleRate));
}

// One voice's two stages: their coefficients and {ic1, ic2} states.
struct Stages
{
    const Coefficients& c;
    float* stage1;
    float* stage2;

    svf::Outputs first (float x) { return svf::step (x, c.first, stage1[0], stage1[1]); }
    svf::Outputs second (float x) { return svf::step (x, c.second, stage2[0], stage2[1]); }
    float damping() const { return c.k; }
};

inline float process (Mode mode, float input, const Coefficients& c, float* stage1, float* stage2)
{
    Stages stages { c, stage1, stage2 };
    return process (mode, input, stages);
}

inline float process (Mode mode, float input, float g, float resonance, float* stage1, float* stage2)
{
    return process (mode, input, makeCoefficients (g, resonance), stage1, stage2);
}

} // namespace kelvo::vcf
