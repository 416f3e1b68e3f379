#pragma once

#include "../dsp/OneLane.h"
#include "../params/ParamTable.h"
#include "ExpressionRoutes.h"

#include <algorithm>
#include <cmath>

namespace kelvo
{

namespace cables
{
#include "PatchCablesBody.h"
} // namespace cables

// A note's own expression, as two sources after the patch list that only
// the expression routes reach: its PRESSURE and its SLIDE.
namespace expression
{
enum Source : int
{
    pressure = kNumPatchPoints,
    slide,
    endOfSources
};
}
constexpr int kNumCableSources = expression::endOfSources;

// The eight patch cables, decoded once per block from their parameters,
// and the two expression routes after them, each a cable from its source.
// Only cables with both ends patched are kept, so an idle cable costs
// nothing per sample.
struct PatchCables
{
    static constexpr int kMaxActive = kNumCables + 2;

    struct Cable
    {
        int source = 0;      // index in the sources list
        int dest = 0;        // index in the destinations list
        float amount = 0.0f; // shaped
    };

    Cable active[kMaxActive];
    int numActive = 0;
    bool sourceUsed[kNumCableSources] = {}; // by an active cable
    bool destUsed[kNumPatchPoints] = {};    // by an active cable

    // A choice value truncated and held to 0..12.
    static int patchIndex (float choice)
    {
        if (! (choice >= 1.0f))
            return 0;
        return choice >= 12.0f ? 12 : (int) choice;
    }

    // Signed square: fine-grained near zero, full scale at -1 and +1.
    static float shapedAmount (float amount) { return amount * std::abs (amount); }

    void decode (const float* params)
    {
        numActive = 0;
        for (bool& used : sourceUsed)
            used = false;
        for (bool& used : destUsed)
            used = false;
        for (int cable = 0; cable < kNumCables; ++cable)
        {
            const int source = patchIndex (params[param::cableSource (cable)]);
            const int dest = patchIndex (params[param::cableDest (cable)]);
            if (source > 0 && dest > 0)
            {
                active[numActive++] = { source, dest, shapedAmount (params[param::cableAmount (cable)]) };
                sourceUsed[source] = true;
                destUsed[dest] = true;
            }
        }
    }

    // The expression routes as cables after the patch cables, so a
    // destination's sum adds them last. Each destination is held to the list
    // and each amount to -1..+1 and shaped as an attenuator's; OFF (or an
    // amount that is not a number) adds nothing.
    void addExpressionRoutes (const ExpressionRoutes& routes)
    {
        const struct
        {
            int source;
            const ExpressionRoute& route;
        } routed[] = { { expression::pressure, routes.pressure }, { expression::slide, routes.slide } };
        for (const auto& [source, route] : routed)
        {
            const int dest = route.dest >= 1 && route.dest < kNumPatchPoints ? route.dest : 0;
            if (dest == 0 || std::isnan (route.amount))
                continue;
            active[numActive++] = { source, dest, shapedAmount (std::clamp (route.amount, -1.0f, 1.0f)) };
            sourceUsed[source] = true;
            destUsed[dest] = true;
        }
    }

    // Adds every cable's share into dests (indexed by destination); sources
    // are indexed by source. Several cables on one destination add up.
    void accumulate (const float* sources, float* dests) const
    {
        for (int i = 0; i < numActive; ++i)
        {
            float& sum = dests[active[i].dest];
            sum = cables::withCable (sum, sources[active[i].source], active[i].amount);
        }
    }
};

} // namespace kelvo
