#pragma once

// A fixed performance of one factory preset through the engine alone: the
// eight-note chord (60 64 67 70 72 76 79 83, velocity 100) held for 1.5 s of
// a 2 s render at 48 kHz in 256-sample blocks, denormals flushed as the
// processor does. Shared by the renders that compare the fast maths with the
// standard library's.

#include "dsp/FlushDenormals.h"
#include "engine/Engine.h"
#include "presets/Presets.h"

#include <algorithm>
#include <vector>

namespace kelvo::exactmath
{

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kLength = 96000; // 2 s
constexpr int kRelease = 72000;
constexpr int kChord[] = { 60, 64, 67, 70, 72, 76, 79, 83 };

struct StereoRender
{
    std::vector<float> left, right;
};

inline StereoRender renderPreset (size_t preset)
{
    const FlushDenormals flush;
    Engine engine;
    const auto values = programValues ((int) preset);
    std::copy (values.begin(), values.end(), engine.params);
    engine.prepare (kRate, kBlock);

    StereoRender out { std::vector<float> (kLength), std::vector<float> (kLength) };
    for (int start = 0; start < kLength; start += kBlock)
    {
        if (start == 0)
            for (int note : kChord)
                engine.noteOn (note, 100.0f / 127.0f);
        if (start == kRelease)
            for (int note : kChord)
                engine.noteOff (note);
        engine.process (out.left.data() + start, out.right.data() + start, kBlock);
    }
    return out;
}

} // namespace kelvo::exactmath
