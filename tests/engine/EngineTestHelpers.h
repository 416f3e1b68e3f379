#pragma once

#include "engine/Engine.h"

#include <memory>
#include <vector>

namespace kelvo::enginetest
{

// An engine prepared at the given rate with echo and reverb off, so what a
// test measures is the voices and the output stage alone.
inline std::unique_ptr<Engine> makeDryEngine (double sampleRate = 48000.0, int maxBlock = 512)
{
    auto engine = std::make_unique<Engine>();
    engine->params[param::rmix] = 0.0f;
    engine->params[param::dmix] = 0.0f;
    engine->prepare (sampleRate, maxBlock);
    return engine;
}

struct Stereo
{
    std::vector<float> left, right;
};

// Renders n samples in blocks of at most blockSize.
inline Stereo render (Engine& engine, int n, int blockSize = 256)
{
    Stereo out;
    out.left.assign ((size_t) n, 0.0f);
    out.right.assign ((size_t) n, 0.0f);
    for (int done = 0; done < n;)
    {
        const int count = std::min (blockSize, n - done);
        engine.process (out.left.data() + done, out.right.data() + done, count);
        done += count;
    }
    return out;
}

// Renders one sample (one block of one sample) and returns the left output.
inline float renderOne (Engine& engine)
{
    float left = 0.0f, right = 0.0f;
    engine.process (&left, &right, 1);
    return left;
}

inline void setCable (Engine& engine, int cable, int source, int dest, float amount)
{
    engine.params[param::cableSource (cable)] = (float) source;
    engine.params[param::cableDest (cable)] = (float) dest;
    engine.params[param::cableAmount (cable)] = amount;
}

inline void clearCables (Engine& engine)
{
    for (int cable = 0; cable < kNumCables; ++cable)
        setCable (engine, cable, source::off, dest::off, 0.5f);
}

} // namespace kelvo::enginetest
