#include "EffectSettings.h"
#include "Engine.h"

#include <algorithm>

namespace kelvo
{

ashgrove::echo::Params echoSettings (const float* params, float bpm)
{
    const float level = params[param::dmix];
    ashgrove::echo::Params settings;
    settings.timeMs = std::min (60000.0f / bpm * 0.75f, 2400.0f); // a tempo of 0 gives infinity, then the cap
    settings.feedback = 0.45f;
    settings.mix = std::clamp (level * 0.5f, 0.0f, 1.0f);
    settings.spread = 1.2f;
    settings.on = level > 0.001f;
    return settings;
}

ashgrove::reverb::Params reverbSettings (const float* params)
{
    const float level = params[param::rmix];
    ashgrove::reverb::Params settings;
    settings.mode = 2;
    settings.decay = 3.0f;
    settings.predelayMs = 20.0f;
    settings.tone = 0.5f;
    settings.modDepth = 0.3f;
    settings.lowCutHz = 120.0f;
    settings.width = 1.2f;
    settings.mix = level * 0.5f;
    settings.gainDb = 0.0f;
    settings.freeze = false;
    settings.enabled = level > 0.001f;
    return settings;
}

void Engine::runEffects (const float* blockParams, float tempo, float* left, float* right, int numSamples)
{
    echo.width = simdWidth;
    echo.run (left, right, numSamples, echoSettings (blockParams, tempo));

    const ashgrove::reverb::Params reverbParams = reverbSettings (blockParams);
    reverb.width = simdWidth;
    reverb.run (left, right, numSamples, reverbParams);
}

} // namespace kelvo
