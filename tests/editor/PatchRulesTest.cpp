#include "editor/PatchRules.h"

#include <gtest/gtest.h>

namespace
{
using kelvo::dest::cutoff;
using kelvo::dest::pan;
using kelvo::dest::reso;
using kelvo::source::env2;
using kelvo::source::lfo1;
using kelvo::source::lfo2;

using Cables = PatchRules::Cables;

// Every cable free, at the parameters' default amount.
Cables freeCables()
{
    Cables cables;
    for (auto& cable : cables)
        cable = { 0, 0, 0.5f };
    return cables;
}

Cables allInUse()
{
    auto cables = freeCables();
    for (int k = 0; k < kelvo::kNumCables; ++k)
        cables[(size_t) k] = { k + 1, k + 1, 0.5f };
    return cables;
}

void expectChange (const std::optional<PatchRules::Change>& change, int cable, int source, int dest, std::optional<float> amount)
{
    ASSERT_TRUE (change.has_value());
    EXPECT_EQ (change->cable, cable);
    EXPECT_EQ (change->source, source);
    EXPECT_EQ (change->dest, dest);
    EXPECT_EQ (change->amount, amount);
}
} // namespace

TEST (PatchRules, ConnectTakesTheFirstCableWithAnEndOff)
{
    struct Case
    {
        const char* name;
        Cables cables;
        int cable;
    };
    auto firstUsed = freeCables();
    firstUsed[0] = { env2, cutoff, 0.5f };
    auto halfPatched = firstUsed;
    halfPatched[1] = { lfo2, 0, 0.5f }; // a source alone is free
    halfPatched[2] = { 0, reso, 0.5f }; // so is a destination alone
    auto lastFree = allInUse();
    lastFree[7].dest = 0;

    const Case cases[] = {
        { "all free", freeCables(), 0 },
        { "first in use", firstUsed, 1 },
        { "one end off", halfPatched, 1 },
        { "only the last free", lastFree, 7 },
        { "all in use: the last is re-patched", allInUse(), 7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectChange (PatchRules (c.cables).connect (lfo1, reso), c.cable, lfo1, reso, std::nullopt);
    }
}

TEST (PatchRules, ConnectRaisesANearlySilentAmountAndKeepsOthers)
{
    struct Case
    {
        const char* name;
        float before;
        std::optional<float> after;
    };
    const Case cases[] = {
        { "zero", 0.0f, 0.5f },
        { "just below 0.05", 0.049f, 0.5f },
        { "negative, just below 0.05", -0.049f, 0.5f },
        { "0.05 itself", 0.05f, std::nullopt },
        { "negative kept with its sign", -0.3f, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto cables = allInUse();
        cables[7].amount = c.before; // the slot that all-in-use re-patches
        expectChange (PatchRules (cables).connect (kelvo::source::random, pan), 7, kelvo::source::random, pan, c.after);
    }
}

TEST (PatchRules, ConnectChangesNothingForAnExistingPairOrAnEndOutsideTheLists)
{
    auto cables = freeCables();
    cables[3] = { lfo1, cutoff, 0.0f }; // even at zero amount
    const PatchRules rules (cables);

    const std::pair<int, int> ends[] = { { lfo1, cutoff }, { 0, cutoff }, { lfo1, 0 }, { 13, cutoff }, { lfo1, -1 } };
    for (const auto& [source, dest] : ends)
        EXPECT_FALSE (rules.connect (source, dest).has_value()) << source << " > " << dest;
}

TEST (PatchRules, UnplugTakesTheHighestNumberedCableIntoTheDestination)
{
    auto cables = freeCables();
    cables[1] = { lfo1, reso, 0.5f };
    cables[4] = { lfo2, reso, -0.7f };
    cables[5] = { 0, reso, 0.5f }; // no source: nothing to unplug
    cables[6] = { env2, cutoff, 0.5f };

    expectChange (PatchRules (cables).unplug (reso), 4, 0, 0, std::nullopt);
    cables[4] = { 0, 0, -0.7f };
    expectChange (PatchRules (cables).unplug (reso), 1, 0, 0, std::nullopt);
    cables[1] = { 0, 0, 0.5f };
    EXPECT_FALSE (PatchRules (cables).unplug (reso).has_value());
    EXPECT_FALSE (PatchRules (cables).unplug (0).has_value());
}
