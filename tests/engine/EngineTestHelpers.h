#pragma once

#include "engine/Engine.h"

#include <algorithm>
#include <cmath>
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

// A dry engine whose voices are plain sines (VCO 1 alone) through an open
// filter without key follow, so a note's pitch is its output's frequency.
inline std::unique_ptr<Engine> makeSineEngine (double sampleRate = 48000.0)
{
    auto engine = makeDryEngine (sampleRate);
    clearCables (*engine);
    engine->params[param::v1wave] = 3.0f; // SINE
    engine->params[param::m1] = 1.0f;
    engine->params[param::m2] = 0.0f;
    engine->params[param::cutoff] = 20000.0f;
    engine->params[param::fkey] = 0.0f;
    engine->params[param::reso] = 0.0f;
    engine->params[param::fdrive] = 0.0f;
    return engine;
}

// The amplitude of the sine at `hz` in samples[from, to), by the Goertzel
// recurrence (one bin of a DFT) under a Hann window: a full-scale sine at
// that frequency reads 1, one more than a few bins away reads near 0.
inline double toneLevel (const std::vector<float>& samples, size_t from, size_t to, double hz, double sampleRate = 48000.0)
{
    const double pi = 3.14159265358979323846;
    const double n = (double) (to - from);
    const double coef = 2.0 * std::cos (2.0 * pi * hz / sampleRate);
    double s1 = 0.0, s2 = 0.0, windowSum = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        const double window = 0.5 - 0.5 * std::cos (2.0 * pi * (double) (i - from) / n);
        windowSum += window;
        const double s0 = (double) samples[i] * window + coef * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coef * s1 * s2;
    return 2.0 * std::sqrt (std::max (power, 0.0)) / windowSum;
}

} // namespace kelvo::enginetest
