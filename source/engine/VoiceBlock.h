#pragma once

#include "Filter.h"
#include "Lfo.h"
#include "Mixer.h"
#include "Oscillator.h"
#include "PatchCables.h"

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
    // Whether the noise generator's samples can reach anything this block:
    // a noise level in the mixer, a cable into NOISE, or a cable from NOISE
    // or S&H. While nothing listens the generator does not draw and the
    // sample-and-hold keeps its value, which saves the draw in every voice
    // and sample of the many patches without noise.
    bool noiseUsed;
    vcf::Mode filterMode;
    float resonance;
    float keyFollow;
    float driveAmount;
    bool drone;
    float vcaLevel;
    // An LFO no cable reads, whose rate no cable moves (and for LFO 2, whose
    // sample-and-hold no cable reads) is unheard: it moves on once per
    // block (lfo::advanceBlock) instead of every sample.
    bool lfo1Unheard;
    bool lfo2Unheard;
    lfo::Wave lfo1Wave;
    lfo::Wave lfo2Wave;
    float lfo1RateHz;
    float lfo2RateHz;
    float modWheel;
    PatchCables cables;
};

} // namespace kelvo
