#pragma once

#include "../engine/ExpressionRoutes.h"
#include "MpeZoneLayout.h"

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

    bool operator== (const ExpressionSettings& other) const { return zones == other.zones && routes == other.routes; }
    bool operator!= (const ExpressionSettings& other) const { return ! (*this == other); }
};

} // namespace kelvo
