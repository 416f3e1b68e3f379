#pragma once

#include "../params/ParamTable.h"

namespace kelvo
{

// Where a note's own PRESSURE or SLIDE goes: one of the twelve cable
// destinations (dest::Index) or dest::off, with an amount on a cable
// attenuator's scale, -1..+1. Plain values, so the settings that hold them
// can be copied between threads and written to a state as they are.
struct ExpressionRoute
{
    int dest = dest::off;
    float amount = 0.0f;

    bool operator== (const ExpressionRoute& other) const { return dest == other.dest && amount == other.amount; }
    bool operator!= (const ExpressionRoute& other) const { return ! (*this == other); }
};

struct ExpressionRoutes
{
    ExpressionRoute pressure; // channel pressure, or polyphonic key pressure, 0..1
    ExpressionRoute slide;    // CC 74 on an MPE member channel, -1..+1 around 64

    bool operator== (const ExpressionRoutes& other) const { return pressure == other.pressure && slide == other.slide; }
    bool operator!= (const ExpressionRoutes& other) const { return ! (*this == other); }
};

} // namespace kelvo
