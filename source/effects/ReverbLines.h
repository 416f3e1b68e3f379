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

// A piece of a chunk: the stages run over it one after another, each over
// the whole piece before the next (each stage still sees its samples in
// order, so this is what a sample-by-sample loop gives). Arrays are padded
// for a last vector of eight past the piece: lanes computed there are
// dropped.
struct Piece
{
    static constexpr int kMaxLength = 64;
    static constexpr int kPadded = kMaxLength + 8;
    static constexpr int kLines = 8;

    int n = 0;             // 1..kMaxLength
    float* outL = nullptr; // the dry input, then the output
    float* outR = nullptr; // null in a mono call
    alignas (32) float inL[kPadded], inR[kPadded];   // the input at the input level
    alignas (32) float distance[kPadded];            // pre-delay read distances
    alignas (32) float dL[kPadded], dR[kPadded];     // pre-delayed, low-cut, then diffused
    alignas (32) float wetL[kPadded], wetR[kPadded]; // the lines' wet taps
    alignas (32) float swing[kLines][kPadded];       // the modulators' unit swings
    alignas (32) float y[kLines][kPadded];           // the lines' reads; scratch for their inputs
    alignas (32) float u[kLines][kPadded];           // the damped lines
};

// The reverb's signal path over a chunk (ReverbLinesImpl.h), one body built
// for each width (kelvo::simd::Width): one sample at a time (the reference,
// always built), four samples per vector on SSE2 and eight on AVX2, each
// run only where kelvo::simd::runsHere says so. All three give the same
// samples bit for bit.
namespace lines
{
// The chunk's samples in place (right may be null: the left input feeds both
// sides and only left is written), with the engine's buffers, filters,
// modulators and smoothers carried on.
using RenderFunction = void (*) (Engine& engine, float* left, float* right, int numSamples, const ChunkSettings& settings);
void renderOneSample (Engine& engine, float* left, float* right, int numSamples, const ChunkSettings& settings);
void renderSse2 (Engine& engine, float* left, float* right, int numSamples, const ChunkSettings& settings);
void renderAvx2 (Engine& engine, float* left, float* right, int numSamples, const ChunkSettings& settings);

// The modulators' phases numSamples on, as the network steps them.
using PhaseFunction = void (*) (Engine& engine, const float* increments, int numSamples);
void stepPhasesOneSample (Engine& engine, const float* increments, int numSamples);
void stepPhasesSse2 (Engine& engine, const float* increments, int numSamples);
void stepPhasesAvx2 (Engine& engine, const float* increments, int numSamples);

// The path's stages after the input level, in the signal's order, each over
// a piece (renderChunk in ReverbLinesImpl.h), for the tests.
struct Stages
{
    using Stage = void (*) (Engine&, const ChunkSettings&, Piece&);
    Stage preDelay;    // inL, inR and distance to dL, dR
    Stage readAndDamp; // the lines' reads, wet taps and damping; dL and dR through the low-cut
    Stage diffuse;     // dL and dR in place
    Stage mixAndWrite; // the lines' inputs from the damped lines and dL, dR
    Stage outputMix;   // outL, outR from the dry signal and the wet taps
};
const Stages& stagesOneSample();
const Stages& stagesSse2();
const Stages& stagesAvx2();

// The longest piece the line network takes at these settings: every read
// of a piece lies before its first write.
int longestPiece (const ChunkSettings& settings, int32_t lineLength);
} // namespace lines

} // namespace ashgrove::reverb
