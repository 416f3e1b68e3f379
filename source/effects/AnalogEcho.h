#pragma once

// Placeholder: the tape echo is being written; this keeps the engine's
// interface to it fixed. run() currently leaves the signal untouched.

namespace ashgrove::echo
{

struct Params
{
    float timeMs = 375.0f;
    float feedback = 0.45f;
    float mix = 0.0f;
    float spread = 1.2f;
    bool on = false;
};

class Engine
{
public:
    void prepare (float newSampleRate) { sampleRate = newSampleRate; }
    void run (float* left, float* right, int numSamples, const Params& settings)
    {
        (void) left, (void) right, (void) numSamples, (void) settings;
    }

    float sampleRate = 48000.0f;
};

} // namespace ashgrove::echo
