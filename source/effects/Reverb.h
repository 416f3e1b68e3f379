#pragma once

// Placeholder: the FDN reverb is being written; this keeps the engine's
// interface to it fixed. run() currently leaves the signal untouched.

namespace ashgrove::reverb
{

struct Params
{
    int mode = 2;
    float decay = 3.0f;
    float predelayMs = 20.0f;
    float tone = 0.5f;
    float modDepth = 0.3f;
    float lowCutHz = 120.0f;
    float width = 1.2f;
    float mix = 0.0f;
    float gainDb = 0.0f;
    bool freeze = false;
    bool enabled = false;
};

class Engine
{
public:
    void prepare (float newSampleRate, int maxBlock)
    {
        sampleRate = newSampleRate;
        blockCapacity = maxBlock > 64 ? maxBlock : 64;
    }
    void run (float* left, float* right, int numSamples, const Params& params)
    {
        (void) left, (void) right, (void) numSamples, (void) params;
    }

    float sampleRate = 48000.0f;
    int blockCapacity = 0;
};

} // namespace ashgrove::reverb
