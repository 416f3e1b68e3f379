#pragma once

#include "Filter.h"
#include "Lfo.h"
#include "Mixer.h"
#include "Oscillator.h"
#include "PatchCables.h"
#include "Vca.h"

namespace kelvo
{

// Everything the voice loop needs that depends only on parameters,
// computed once per block beside the loop. The same for every voice.
struct VoiceBlockSettings
{
    float inverseSampleRate;
    float glideCoef;
    float voiceGain;
    float vco1OffsetSemis;
    float vco2OffsetSemis;
    bool hardSync;
    osc::Wave vco1Wave;
    osc::Wave vco2Wave;
    float vco1Shape;
    float vco2Shape;
    MixerLevels mixer;
    vcf::Mode filterMode;
    float resonance;
    float keyFollow;
    float driveAmount;
    bool drone;
    float vcaLevel;
    lfo::Wave lfo1Wave;
    lfo::Wave lfo2Wave;
    float lfo1RateHz;
    float lfo2RateHz;
    float modWheel;
    PatchCables cables;         // the expression routes among them
    bool noteBend;              // each voice adds its own smoothed bend
    float expressionSmoothCoef; // the bend smoother's step, per sample
};

} // namespace kelvo
