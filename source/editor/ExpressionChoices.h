#pragma once

#include "../midi/ExpressionSettings.h"

#include <juce_core/juce_core.h>

// What the editor offers for per-note expression and the words it shows
// for it: the MPE layouts, each zone's member channels and bend ranges,
// and the PRESSURE and SLIDE routes. Each change takes the settings as
// they are and returns them changed and held to the zones' rules, so the
// menus only pick from these lists and test nothing themselves.
namespace expressionchoices
{
enum class Layout
{
    off,
    lower,
    upper,
    both,
};

// A layout as the menu offers it, and the member counts choosing it gives:
// one zone takes every channel but its manager's, two share them equally.
struct LayoutChoice
{
    Layout layout;
    const char* name;
    int lowerMembers, upperMembers;
};
inline constexpr LayoutChoice kLayouts[] = {
    { Layout::off, "MPE off", 0, 0 },
    { Layout::lower, "Lower zone (manager channel 1)", 15, 0 },
    { Layout::upper, "Upper zone (manager channel 16)", 0, 15 },
    { Layout::both, "Both zones (managers 1 and 16)", 7, 7 },
};

// Bend ranges offered, in semitones: MPE's defaults (48 for notes, 2 for
// the manager) and the ranges controllers commonly send.
inline constexpr float kBendRanges[] = { 1, 2, 3, 4, 5, 7, 12, 24, 36, 48, 60, 72, 96 };

// The two routes, in the order the editor shows them.
enum class Route
{
    pressure,
    slide,
};
struct RouteChoice
{
    Route route;
    const char* name;
    const char* explanation; // what the controller sends for it
};
inline constexpr RouteChoice kRoutes[] = {
    { Route::pressure, "PRESSURE", "Channel pressure, or polyphonic key pressure" },
    { Route::slide, "SLIDE", "CC 74 on an MPE member channel" },
};

Layout layoutOf (const kelvo::MpeZoneLayout& zones);
// The most member channels a zone may have while the other keeps one.
int maxMembers (const kelvo::MpeZoneLayout& zones, bool upperZone);

// Turning MPE on from off with both routes OFF also routes PRESSURE and
// SLIDE as players expect (ExpressionSettings::defaultRoutes). The zones
// keep their bend ranges; choosing the layout in use changes nothing.
kelvo::ExpressionSettings withLayout (const kelvo::ExpressionSettings& settings, Layout layout);
// A zone's member count; the other zone gives way where the two would overlap.
kelvo::ExpressionSettings withMembers (const kelvo::ExpressionSettings& settings, bool upperZone, int members);
kelvo::ExpressionSettings withBendRange (const kelvo::ExpressionSettings& settings, bool upperZone, bool manager, float semitones);
kelvo::ExpressionSettings withRoute (const kelvo::ExpressionSettings& settings, Route route, kelvo::ExpressionRoute to);

// As the engine reads a route: a destination outside the list is OFF.
bool isRouted (const kelvo::ExpressionRoute& route);
const kelvo::ExpressionRoute& routeOf (const kelvo::ExpressionRoutes& routes, Route route);

// "MPE: off", "MPE: lower zone, 15 channels, ±48",
// "MPE: both zones, 7 + 7 channels, ±48 / ±24".
juce::String describeZones (const kelvo::MpeZoneLayout& zones);
// "PRESSURE → VCA, SLIDE → CUTOFF"; "EXPRESSION: OFF" while both are.
juce::String describeRoutes (const kelvo::ExpressionRoutes& routes);
// "PRESSURE → VCA +0.70", "SLIDE: OFF".
juce::String describeRoute (Route route, const kelvo::ExpressionRoute& to);
// "±48", "±2.5".
juce::String bendText (float semitones);
} // namespace expressionchoices
