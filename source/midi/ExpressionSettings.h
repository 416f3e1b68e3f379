#pragma once

#include "../engine/ExpressionRoutes.h"
#include "MpeZoneLayout.h"

#include <algorithm>
#include <cmath>

namespace kelvo
{

// Everything about per-note expression that belongs to the instrument
// rather than to automation: the MPE zones with their bend ranges (MPE is
// on while a zone is) and where PRESSURE and SLIDE go. Plain values only,
// so it can be copied between threads and written to a state as it is.
// The default is MPE off and both routes OFF, which changes nothing.
struct ExpressionSettings
{
    MpeZoneLayout zones;
    ExpressionRoutes routes;

    // MPE switched on without a configuration message: one lower zone on
    // every channel after the manager, as most controllers send it.
    static MpeZoneLayout defaultZones()
    {
        MpeZoneLayout layout;
        layout.configure (false, MpeZone::kMaxMembers);
        return layout;
    }

    // Routes for an instrument just switched to MPE, as players of
    // expressive controllers expect: pressing harder opens the VCA, sliding
    // moves the cutoff. An attenuator's amount a scales by a * |a|, so 0.7
    // takes full pressure to about 1.5 times the envelope's level and 0.6
    // a full slide to 1.8 octaves (0.36 * 5) either way.
    static ExpressionRoutes defaultRoutes()
    {
        ExpressionRoutes routes;
        routes.pressure = { dest::vca, 0.7f };
        routes.slide = { dest::cutoff, 0.6f };
        return routes;
    }

    // As the engine reads a route: a destination outside the list is OFF.
    static bool isRouted (const ExpressionRoute& route) { return route.dest > dest::off && route.dest < kNumPatchPoints; }

    // MPE switched on by a person (in the editor, on a command line) with
    // these zones; where neither route goes anywhere yet, the default
    // routes too, so the instrument does not answer expression with silence.
    ExpressionSettings switchedOn (const MpeZoneLayout& onZones) const
    {
        ExpressionSettings on{ onZones, routes };
        if (! isRouted (routes.pressure) && ! isRouted (routes.slide))
            on.routes = defaultRoutes();
        return on;
    }

    // The settings held to their rules, for settings from outside (a state,
    // the editor, a tool): the zones coherent, each route's destination in
    // the list (OFF otherwise) and its amount -1..+1 (0 when not a number).
    ExpressionSettings coherent() const
    {
        ExpressionSettings held{ zones.coherent(), routes };
        for (ExpressionRoute* route : { &held.routes.pressure, &held.routes.slide })
        {
            if (! isRouted (*route))
                route->dest = dest::off;
            route->amount = std::isnan (route->amount) ? 0.0f : std::clamp (route->amount, -1.0f, 1.0f);
        }
        return held;
    }

    bool operator== (const ExpressionSettings& other) const { return zones == other.zones && routes == other.routes; }
    bool operator!= (const ExpressionSettings& other) const { return ! (*this == other); }
};

} // namespace kelvo
