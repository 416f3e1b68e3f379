#pragma once

#include <cstdint>

namespace ashgrove::reverb
{

class Engine;

inline constexpr float kInjection = 0.5f;
inline constexpr float kTapGain = 0.42f;
inline constexpr float kInverseSqrt8 = 0.35355338f; // makes the Hadamard mix orthonormal
inline constexpr float kDiffuserCoefficient = 0.55f;

// What one chunk of the network needs beside the engine's state: the
// coefficients that follow from the settings and the sample rate, and where
// the smoothers are heading.
struct ChunkSettings
{
    const float* lineSamples;  // D_k, eight
    const float* lineGain;     // g_k, eight
    const float* modIncrement; // cycles per sample, eight
    float modSamples;          // line read swing
    float kD;                  // damping
    float kC;                  // low-cut
    float kS;                  // the level smoothers' coefficient
    float kP;                  // the pre-delay smoother's

    // The smoothers' targets.
    float inputTarget, gainTarget, mixTarget, widthTarget, onTarget;
    float predelayTarget; // read distance in samples

    // Every smoother's step leaves it where it is (see Engine::runChunk):
    // the chunk skips their steps and mixes at one set of gains.
    bool settled;
};

// The reverb's signal path over a chunk (ReverbLinesImpl.h), one body built
// for each way of stepping through the samples: one sample at a time (the
// reference, always built), four samples per vector on SSE2 and eight on
// AVX2. All three give the same samples bit for bit.
namespace lines
{
// Whether each width is built into this program and runs on this processor.
bool sse2Available();

// The chunk's samples in place (right may be null: the left input feeds both
// sides and only left is written), with the engine's buffers, filters,
// modulators and smoothers carried on.
using RenderFunction = void (*) (Engine& engine, float* left, float* right, int numSamples, const ChunkSettings& settings);
void renderOneSample (Engine& engine, float* left, float* right, int numSamples, const ChunkSettings& settings);
void renderSse2 (Engine& engine, float* left, float* right, int numSamples, const ChunkSettings& settings);
void renderAvx2 (Engine& engine, float* left, float* right, int numSamples, const ChunkSettings& settings);
} // namespace lines

// Whether the eight-lane form is built in and this processor runs it.
bool linesAvx2Available();

} // namespace ashgrove::reverb
