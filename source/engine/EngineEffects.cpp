#include "Engine.h"

namespace kelvo
{

void Engine::runEffects (float* left, float* right, int numSamples)
{
    (void) left, (void) right, (void) numSamples;
}

} // namespace kelvo
