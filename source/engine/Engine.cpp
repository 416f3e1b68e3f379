#include "Engine.h"

#include <algorithm>

namespace kelvo
{

// Placeholder render: silent voices, the note operations accepted.
Engine::Engine()
{
    for (int i = 0; i < kNumParams; ++i)
        params[i] = paramTable()[i].def;
}

void Engine::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = (float) newSampleRate;
    heldNotes.clear();
    heldNotes.reserve (128);
    echo.prepare (sampleRate);
    reverb.prepare (sampleRate, maxBlockSize);
    snapSmoothers = true;
}

void Engine::process (float* left, float* right, int numSamples)
{
    if (numSamples <= 0)
    {
        outputPeak *= 0.9f;
        return;
    }
    std::fill (left, left + numSamples, 0.0f);
    std::fill (right, right + numSamples, 0.0f);
    runEffects (left, right, numSamples);
    outputPeak *= 0.9f;
}

void Engine::noteOn (int, float) {}
void Engine::noteOff (int) {}
void Engine::setSustainPedal (bool down) { sustainPedal = down; }
void Engine::allNotesOff() {}
void Engine::allSoundOff() { hardReset(); }
void Engine::hardReset() {}

} // namespace kelvo
