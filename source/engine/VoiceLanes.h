#pragma once

#include "Engine.h"

namespace kelvo
{

struct VoiceBlockSettings;

// What the voice loops need beside the voices: the block's settings and,
// per sample, the smoothed pitch bend and cutoff knob.
struct VoiceLaneInputs
{
    const VoiceBlockSettings* block = nullptr;
    float sampleRate = 48000.0f;
    const float* bendSemis = nullptr;     // one per sample
    const float* knobLogCutoff = nullptr; // log2 Hz, one per sample
};

// The eight voices: one at a time, the readable reference, or side by side
// in SIMD lanes, one voice per lane, bit for bit the same. Two vector
// widths: four lanes on SSE2, the x86-64 baseline, and eight on AVX2,
// called only where simd::runsHere says the width runs.
namespace voicelanes
{
// Renders the first numVoices voices (the inactive ones stand still) into
// left and right, summed as Engine::sumInVoicePairs sums them. Gathers the
// voices into the lanes, and writes them back at the end and whenever a
// voice ends. Stops right after the first sample whose sum is not finite,
// with that sum written and the voices as they are after it; returns the
// number of samples written.
using RenderFunction = int (*) (Engine::Voice* voices, int numVoices, const VoiceLaneInputs& inputs, float* left, float* right, int numSamples);
int renderOneByOne (Engine::Voice* voices, int numVoices, const VoiceLaneInputs& inputs, float* left, float* right, int numSamples);
int renderSse2 (Engine::Voice* voices, int numVoices, const VoiceLaneInputs& inputs, float* left, float* right, int numSamples);
int renderAvx2 (Engine::Voice* voices, int numVoices, const VoiceLaneInputs& inputs, float* left, float* right, int numSamples);
} // namespace voicelanes

} // namespace kelvo
