#include "PatchRules.h"

#include <cmath>

namespace
{
bool isPatchPoint (int index) { return index > 0 && index < kelvo::kNumPatchPoints; }
} // namespace

int PatchRules::cableFor (int source, int dest) const
{
    for (int k = 0; k < kelvo::kNumCables; ++k)
        if (cables[(size_t) k].source == source && cables[(size_t) k].dest == dest)
            return k;
    return -1;
}

std::optional<PatchRules::Change> PatchRules::connect (int source, int dest) const
{
    if (! isPatchPoint (source) || ! isPatchPoint (dest) || cableFor (source, dest) >= 0)
        return std::nullopt;

    int slot = kelvo::kNumCables - 1;
    for (int k = 0; k < kelvo::kNumCables; ++k)
    {
        if (cables[(size_t) k].source == 0 || cables[(size_t) k].dest == 0)
        {
            slot = k;
            break;
        }
    }

    Change change{ slot, source, dest, std::nullopt };
    if (std::abs (cables[(size_t) slot].amount) < kAudibleAmount)
        change.amount = kRaisedAmount;
    return change;
}

std::optional<PatchRules::Change> PatchRules::unplug (int dest) const
{
    if (! isPatchPoint (dest))
        return std::nullopt;

    for (int k = kelvo::kNumCables - 1; k >= 0; --k)
        if (cables[(size_t) k].dest == dest && cables[(size_t) k].source > 0)
            return Change{ k, 0, 0, std::nullopt };
    return std::nullopt;
}
