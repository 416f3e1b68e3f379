#pragma once

#include "DelayLine.h"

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

private:
    // Where the smoothers are heading in this call.
    struct Targets
    {
        float input, gain, mix, width, on, predelay;
    };

    void runChunk (float* left, float* right, int numSamples, const Params& params);
    void runSilentChunk (float* left, float* right, int numSamples, const Targets& targets);
};

} // namespace ashgrove::reverb
