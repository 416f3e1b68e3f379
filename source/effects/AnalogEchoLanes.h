#pragma once

#include <cstdint>

namespace ashgrove::echo
{

// The echo's stages over a piece with time in the SIMD lanes, eight samples
// per vector on AVX2 (AnalogEchoAvx2.cpp): each is the four-lane stage of
// Engine::runPieces on twice the lanes, with the same operations in the same
// order, so both give the same samples bit for bit. Arrays hold the piece's
// samples rounded up to a whole group of eight (the lanes past the end
// repeat the last sample).
struct PieceLanes
{
    static constexpr int kPiece = 64;
    static constexpr int kPadded = kPiece + 8; // room for a last group of eight
};

// Whether the functions below are compiled in and this processor runs them.
bool piecesAvx2Available();

// Read distances of both lines from the modulator phases, smoothed delay and
// spread (limitReadDistance, at most longest); returns the shortest.
float readDistancesAvx2 (int padded, const float* wow, const float* flutter, const float* delay, const float* spread, float wowDepth,
                         float flutterDepth, float sampleRate, float longest, float* distanceL, float* distanceR);

// The Catmull-Rom reads at those distances behind the write indices.
void readLinesAvx2 (int padded, const float* lineL, const float* lineR, int32_t length, int32_t writeL, int32_t writeR,
                    const float* distanceL, const float* distanceR, float* yL, float* yR);

// The loop's saturator on the filtered feedback q, then the dry input let
// in by on: q = on * dry + tanh (1.15 q) / 1.15.
void saturateAvx2 (int padded, const float* on, const float* dryL, const float* dryR, float* qL, float* qR);

// Wet and dry mixed into the output for whole groups of eight; returns how
// many samples it wrote (the rest are left to the caller). outR may be null.
int mixAvx2 (int n, const float* yL, const float* yR, const float* dryL, const float* dryR, const float* mix, const float* spread,
             const float* on, float* outL, float* outR);

} // namespace ashgrove::echo
