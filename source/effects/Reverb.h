#pragma once

#include "../dsp/FastMath.h"
#include "../dsp/SimdWidth.h"
#include "DelayLine.h"
#include "ReverbLines.h"

#include <cstdint>

namespace ashgrove::reverb
{

// Settings handed over once per call; each is limited as noted.
struct Params
{
    int32_t mode = 2;         // network selector; every value runs the eight-line network
    float decay = 3.0f;       // seconds for a 60 dB fall, 0.2..20
    float predelayMs = 20.0f; // 0..250
    float tone = 0.5f;        // damping corner 1500 * 10^tone Hz, at most 0.45 * sampleRate
    float modDepth = 0.3f;    // line read swing +-0.9 ms per unit
    float lowCutHz = 120.0f;  // 20..600
    float width = 1.2f;       // wet side gain, 0..1.5
    float mix = 0.0f;         // wet/dry balance, 0..1
    float gainDb = 0.0f;      // output gain, -36..+12
    bool freeze = false;      // holds the input out of the network
    bool enabled = false;     // input into the network
};

// The line read modulators' sin (2 pi phase), eight at a time. The sine is
// evaluated at every kStride-th sample, at the phase of that sample and at
// the phase kStride samples on (stepped there as the network steps its
// phases, so each straight piece ends where the next begins), and followed
// as a straight line in between. Linear interpolation of sin (2 pi f t)
// over h seconds errs by at most (2 pi f h)^2 / 8: for the fastest
// modulator (1.13 Hz) and 16 samples at 44.1 kHz or more that is 8.3e-7,
// which with the sine's own 2.5e-7 and the float rounding stays below
// 1.5e-6 of the swing (6.5e-5 samples at the largest swing, modDepth 1, at
// 48 kHz). With KELVO_EXACT_MATH every sample takes the standard library's
// sine. The line network (ReverbLinesImpl.h) steps the same ramp over a
// piece of samples at a time.
struct ModulationRamp
{
    static constexpr int kLines = 8;
    static constexpr int kStride = 16;

    float from[kLines] = {};
    float slope[kLines] = {}; // per sample
    int32_t step = 0;         // samples since the last evaluation; 0 evaluates

    // phase: this sample's phases in cycles (0..1); increment: cycles per
    // sample. Writes the eight sines to out.
    void next (const float* phase, const float* increment, float* out);
};

// Stereo feedback delay network: pre-delay, a two-stage input low-cut and
// four allpass diffusers per side feed eight modulated, damped lines mixed
// through an 8 x 8 Hadamard matrix; the wet signal is tapped from the lines
// with alternating signs and widened by mid/side scaling.
class Engine
{
public:
    static constexpr int kNumLines = 8;
    static constexpr int kNumDiffusers = 4;

    // Line read modulation rates, line 0 first; all different and unrelated
    // so the lines' swings never line up.
    static constexpr float kModHz[kNumLines] = { 0.31f, 0.43f, 0.57f, 0.67f, 0.79f, 0.89f, 1.03f, 1.13f };

    // Line delay times in seconds, line 0 first: 29 to 97 ms with no simple
    // ratios between them, so the echo density builds without flutter.
    static constexpr float kLineSeconds[kNumLines] = { 0.0293f, 0.0371f, 0.0419f, 0.0533f,
                                                       0.0617f, 0.0719f, 0.0831f, 0.0973f };

    // Sizes and clears every buffer for the sample rate and notes the
    // largest chunk run() takes in one go, max (64, maxBlock). Only
    // allocating call; the modulator phases keep running across it.
    void prepare (float newSampleRate, int maxBlock);

    // In place. right may be null: the network then takes the left input on
    // both sides and only left is written. Blocks longer than blockCapacity
    // are processed as consecutive chunks of it, exactly as separate calls
    // would. Does nothing to the audio before prepare().
    void run (float* left, float* right, int numSamples, const Params& params);

    // Gain per pass through a line of lineSeconds so that a signal falls by
    // 60 dB in decaySeconds (limited to 0.2..20).
    static float lineFeedbackGain (float lineSeconds, float decaySeconds);

    // Soft limit on each line input: unchanged below 1.5 in magnitude,
    // then a tanh knee with unit slope at 1.5 that never reaches 2.
    static float softLimit (float z);

    float sampleRate = 48000.0f;
    CircularBuffer predelayL, predelayR;
    CircularBuffer lines[kNumLines];
    CircularBuffer diffusersL[kNumDiffusers], diffusersR[kNumDiffusers];
    float dampState[kNumLines] = {};
    float lowCutState[4] = {};                                                             // first stage L, R, second stage L, R
    float modPhase[kNumLines] = { 0.0f, 0.13f, 0.27f, 0.41f, 0.55f, 0.66f, 0.79f, 0.91f }; // cycles
    ModulationRamp modulation;
    // How many consecutive samples the signal path takes side by side: one
    // at a time (the reference), four per vector or eight where the
    // processor has AVX2; all give the same samples bit for bit. The
    // instrument hands over its engine's width; one that does not run here
    // falls back to the next narrower.
    kelvo::simd::Width width = kelvo::simd::fastestWidth();
    int32_t blockCapacity = 0;
    bool snapPending = true;
    float inputGain = 0.0f;
    float smoothedOutputGain = 1.0f; // linear
    float smoothedMix = 0.0f;
    float smoothedWidth = 1.0f;
    float onLevel = 0.0f;
    float smoothedPredelay = 0.0f; // read distance in samples
    // Every buffer and filter state holds exact zeros: true after prepare
    // until input first enters the network. While it holds and no input
    // is let in, the network's output is exactly zero and is not computed.
    bool networkSilent = true;

    // What a chunk runs with under these settings: the coefficients and the
    // smoothers' targets (settled stays false; runChunk finds it from the
    // smoothers). The arrays it points at belong to this engine and hold
    // until the settings or the sample rate change.
    ChunkSettings chunkSettings (const Params& params);

private:
    // The coefficients that follow from the settings and the sample rate
    // alone, computed again only when one of those changes (the instrument
    // keeps them fixed), so a short chunk does not pay for a dozen powers
    // and exponentials.
    struct Derived
    {
        float sampleRate = -1.0f, decay = 0.0f, tone = 0.0f, lowCutHz = 0.0f, modDepth = 0.0f, gainDb = 0.0f;
        float lineSamples[kNumLines] = {};
        float lineGain[kNumLines] = {};
        float modIncrement[kNumLines] = {};
        float gain = 1.0f;  // output gain, linear
        float kS = 0.0f;    // the level smoothers' coefficient
        float kP = 0.0f;    // the pre-delay smoother's
        float kD = 0.0f;    // damping
        float kC = 0.0f;    // low-cut
        float modSamples = 0.0f;
    };
    Derived derived;
    const Derived& derivedFor (const Params& params);

    void runChunk (float* left, float* right, int numSamples, const Params& params);
    void runSilentChunk (float* left, float* right, int numSamples, const ChunkSettings& settings);
};

} // namespace ashgrove::reverb
