// The editor's expression choices: what each MPE layout, member count and
// route change does to the settings, and the words the rail shows.

#include "editor/ExpressionChoices.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ec = expressionchoices;
using kelvo::ExpressionSettings;

namespace
{
ExpressionSettings withZones (int lowerMembers, int upperMembers)
{
    ExpressionSettings settings;
    settings.zones.configure (true, upperMembers);
    settings.zones.configure (false, lowerMembers);
    return settings;
}

const juce::String kPm = juce::String::charToString ((juce::juce_wchar) 0x00b1);
const juce::String kArrow = juce::String::charToString ((juce::juce_wchar) 0x2192);
} // namespace

TEST (ExpressionChoices, EachLayoutGivesItsZonesAndKeepsTheirBendRanges)
{
    struct Case
    {
        const char* name;
        int lowerFrom, upperFrom;
        ec::Layout to;
        int lower, upper;
    };
    const Case cases[] = {
        { "off to lower", 0, 0, ec::Layout::lower, 15, 0 },
        { "off to upper", 0, 0, ec::Layout::upper, 0, 15 },
        { "off to both", 0, 0, ec::Layout::both, 7, 7 },
        { "lower to both", 15, 0, ec::Layout::both, 7, 7 },
        { "both to upper", 7, 7, ec::Layout::upper, 0, 15 },
        { "both to off", 7, 7, ec::Layout::off, 0, 0 },
        { "the layout in use keeps its counts", 10, 0, ec::Layout::lower, 10, 0 },
        { "both in use keeps its counts", 3, 9, ec::Layout::both, 3, 9 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto from = withZones (c.lowerFrom, c.upperFrom);
        from.zones.setBendRange (false, false, 24.0f);
        from.zones.setBendRange (true, true, 12.0f);

        const auto to = ec::withLayout (from, c.to);
        EXPECT_EQ (to.zones.lower.members, c.lower);
        EXPECT_EQ (to.zones.upper.members, c.upper);
        EXPECT_EQ (to.zones.lower.noteBendRange, 24.0f);
        EXPECT_EQ (to.zones.upper.managerBendRange, 12.0f);
        EXPECT_EQ (ec::layoutOf (to.zones), c.to);
        EXPECT_EQ (to.zones, to.zones.coherent());
    }
}

TEST (ExpressionChoices, TurningMpeOnRoutesPressureAndSlideOnlyWhereNothingWas)
{
    const auto fresh = ec::withLayout ({}, ec::Layout::lower);
    EXPECT_EQ (fresh.routes, ExpressionSettings::defaultRoutes());
    EXPECT_EQ (fresh.routes.pressure.dest, kelvo::dest::vca);
    EXPECT_EQ (fresh.routes.slide.dest, kelvo::dest::cutoff);
    EXPECT_GT (fresh.routes.pressure.amount, 0.0f);
    EXPECT_GT (fresh.routes.slide.amount, 0.0f);

    // The player's own routes stay, one OFF route among them.
    ExpressionSettings own;
    own.routes.slide = { kelvo::dest::reso, -0.3f };
    EXPECT_EQ (ec::withLayout (own, ec::Layout::upper).routes, own.routes);

    // Neither does moving between layouts, nor turning MPE off, touch them.
    auto on = withZones (15, 0);
    EXPECT_EQ (ec::withLayout (on, ec::Layout::both).routes, on.routes);
    EXPECT_EQ (ec::withLayout (fresh, ec::Layout::off).routes, fresh.routes);
}

TEST (ExpressionChoices, MemberCountsLeaveTheOtherZoneAtLeastOneChannel)
{
    struct Case
    {
        const char* name;
        int lowerFrom, upperFrom;
        bool upperZone;
        int members;
        int lower, upper;
    };
    const Case cases[] = {
        { "one zone alone takes 15", 15, 0, false, 15, 15, 0 },
        { "held to 15", 15, 0, false, 40, 15, 0 },
        { "held to 1", 0, 15, true, -3, 0, 1 },
        { "the other zone gives way", 7, 7, false, 12, 12, 2 },
        { "but keeps one channel", 7, 7, true, 15, 1, 13 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto from = withZones (c.lowerFrom, c.upperFrom);
        from.zones.setBendRange (c.upperZone, false, 36.0f);
        const auto to = ec::withMembers (from, c.upperZone, c.members);
        EXPECT_EQ (to.zones.lower.members, c.lower);
        EXPECT_EQ (to.zones.upper.members, c.upper);
        EXPECT_EQ (to.zones.zone (c.upperZone).noteBendRange, 36.0f);
    }
}

TEST (ExpressionChoices, RoutesAndBendRangesFromOutsideAreHeldToRange)
{
    const auto wild = ec::withRoute ({}, ec::Route::pressure, { 99, 7.0f });
    EXPECT_EQ (wild.routes.pressure.dest, kelvo::dest::off);
    EXPECT_EQ (wild.routes.pressure.amount, 1.0f);
    EXPECT_EQ (ec::withRoute ({}, ec::Route::slide, { kelvo::dest::pan, std::nanf ("") }).routes.slide,
               (kelvo::ExpressionRoute{ kelvo::dest::pan, 0.0f }));
    EXPECT_EQ (ec::withBendRange (withZones (15, 0), false, true, 500.0f).zones.lower.managerBendRange, 96.0f);
}

TEST (ExpressionChoices, TheRailSaysTheLayoutAndWhereExpressionGoes)
{
    auto differentBends = withZones (7, 7);
    differentBends.zones.setBendRange (true, false, 24.0f);
    auto fractional = withZones (0, 1);
    fractional.zones.setBendRange (true, false, 2.5f);

    const std::pair<ExpressionSettings, juce::String> zones[] = {
        { {}, "MPE: off" },
        { withZones (15, 0), "MPE: lower zone, 15 channels, " + kPm + "48" },
        { fractional, "MPE: upper zone, 1 channel, " + kPm + "2.5" },
        { withZones (7, 7), "MPE: both zones, 7 + 7 channels, " + kPm + "48" },
        { differentBends, "MPE: both zones, 7 + 7 channels, " + kPm + "48 / " + kPm + "24" },
    };
    for (const auto& [settings, text] : zones)
        EXPECT_EQ (ec::describeZones (settings.zones), text);

    kelvo::ExpressionRoutes routes;
    EXPECT_EQ (ec::describeRoutes (routes), "EXPRESSION: OFF");
    routes.slide = { 42, 0.5f }; // not a destination: OFF, as the engine reads it
    EXPECT_EQ (ec::describeRoutes (routes), "EXPRESSION: OFF");
    routes.pressure = { kelvo::dest::vca, 0.7f };
    EXPECT_EQ (ec::describeRoutes (routes), "PRESSURE " + kArrow + " VCA, SLIDE: OFF");
    routes.slide = { kelvo::dest::cutoff, -0.25f };
    EXPECT_EQ (ec::describeRoutes (routes), "PRESSURE " + kArrow + " VCA, SLIDE " + kArrow + " CUTOFF");
    EXPECT_EQ (ec::describeRoute (ec::Route::pressure, routes.pressure), "PRESSURE " + kArrow + " VCA +0.70");
    EXPECT_EQ (ec::describeRoute (ec::Route::slide, routes.slide), "SLIDE " + kArrow + " CUTOFF -0.25");
}
