#pragma once

#include "../params/ParamTable.h"

#include <array>
#include <optional>

// How patching changes the eight cables, apart from any window: a cable
// runs from a source (1..12) to a destination (1..12), and a cable with
// either end OFF is free. The rules read the cables as they are and say
// which one changes how; the editor writes the change to the parameters.
class PatchRules
{
public:
    struct Cable
    {
        int source = 0;
        int dest = 0;
        float amount = 0.0f;
    };
    using Cables = std::array<Cable, kelvo::kNumCables>;

    // New ends for one cable, and its new amount when that changes too.
    struct Change
    {
        int cable = 0;
        int source = 0;
        int dest = 0;
        std::optional<float> amount;
    };

    // An amount this close to zero is raised on patching, since the cable
    // would seem dead.
    static constexpr float kAudibleAmount = 0.05f;
    static constexpr float kRaisedAmount = 0.5f;

    explicit PatchRules (const Cables& now)
        : cables (now)
    {
    }

    // A cable from `source` to `dest`: nothing if one already joins them;
    // else the first free cable takes them, or the last cable when all are
    // in use. Nothing for an end that is OFF or out of range.
    std::optional<Change> connect (int source, int dest) const;

    // A click on a destination jack: the highest-numbered cable into it
    // loses both ends and keeps its amount. Nothing if no cable reaches it.
    std::optional<Change> unplug (int dest) const;

private:
    int cableFor (int source, int dest) const;

    Cables cables;
};
