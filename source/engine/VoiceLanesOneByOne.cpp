// The voices one at a time: the voice body on float and double, the
// readable reference every vector width is held to. Built everywhere,
// the exact-maths build included.

#include "VoiceLanes.h"

#include "VoiceLanesImpl.h"
#include "VoiceRandom.h"

namespace kelvo
{
namespace
{
// One voice per group: its state in rows of one, masks as bool.
struct OneLane : onelane::Lanes
{
    static constexpr int kDoubleLanes = 1;

    // The voice's noise generator (VoiceRandom.h).
    struct Random
    {
        uint32_t state;

        static Random load (const uint32_t* row) { return { *row }; }
        void store (uint32_t* row) const { *row = state; }
        float bipolarDraw() { return kelvo::bipolarDraw (state); }
    };

    // A mask row holds all bits set (a NaN) or +0.
    static bool loadMask (const float* row) { return *row != 0.0f; }
    static float levels (const double* row) { return (float) *row; }
    static bool lanesAt (const double* row, double value) { return *row == value; }
    static float fromLanes (const float (&values)[1]) { return values[0]; }

    struct Sums
    {
        float left, right;
    };
    static Sums noSums() { return { 0.0f, 0.0f }; }
    static Sums sumInPairs (float left, float right) { return { left, right }; }
    static Sums add (Sums a, Sums b) { return { a.left + b.left, a.right + b.right }; }
    static float leftOf (Sums sums) { return sums.left; }
    static float rightOf (Sums sums) { return sums.right; }
};
} // namespace

int voicelanes::renderOneByOne (Engine::Voice* voices, int numVoices, const VoiceLaneInputs& inputs, float* left, float* right, int numSamples)
{
    VoiceLanes<OneLane> lanes;
    return lanes.render (voices, numVoices, inputs, left, right, numSamples);
}

} // namespace kelvo
