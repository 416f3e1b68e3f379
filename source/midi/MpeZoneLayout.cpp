#include "MpeZoneLayout.h"

#include <algorithm>
#include <cmath>

namespace kelvo
{

namespace
{
// Two zones meet at most at 14 members: with both managers that is all
// sixteen channels. One zone alone may take 15, the other manager's
// channel among them.
constexpr int kMembersOfTwoZones = 14;

float heldBendRange (float semitones, float fallback)
{
    return std::isnan (semitones) ? fallback : std::clamp (semitones, 0.0f, MpeZone::kMaxBendRange);
}
} // namespace

void MpeZoneLayout::configure (bool upperZone, int members)
{
    MpeZone& zone = upperZone ? upper : lower;
    MpeZone& other = upperZone ? lower : upper;
    zone = MpeZone();
    zone.members = std::clamp (members, 0, MpeZone::kMaxMembers);
    if (zone.isOn() && other.isOn() && zone.members + other.members > kMembersOfTwoZones)
        other.members = std::max (0, kMembersOfTwoZones - zone.members);
}

void MpeZoneLayout::setBendRange (bool upperZone, bool manager, float semitones)
{
    MpeZone& zone = upperZone ? upper : lower;
    float& range = manager ? zone.managerBendRange : zone.noteBendRange;
    range = heldBendRange (semitones, range);
}

MpeZoneLayout::Place MpeZoneLayout::placeOf (int channel) const
{
    // The lower zone first: with 15 members it reaches channel 16, and the
    // upper zone is then off.
    if (lower.isOn())
    {
        if (channel == managerChannel (false))
            return { Role::manager, false };
        if (channel >= firstMember (false) && channel < firstMember (false) + lower.members)
            return { Role::member, false };
    }
    if (upper.isOn())
    {
        if (channel == managerChannel (true))
            return { Role::manager, true };
        if (channel >= firstMember (true) && channel < managerChannel (true))
            return { Role::member, true };
    }
    return {};
}

MpeZoneLayout MpeZoneLayout::coherent() const
{
    // Where the two overlap, the lower zone is kept whole, as if it came last.
    MpeZoneLayout held;
    held.configure (true, upper.members);
    held.configure (false, lower.members);
    for (const bool upperZone : { false, true })
    {
        const MpeZone& from = zone (upperZone);
        held.setBendRange (upperZone, false, from.noteBendRange);
        held.setBendRange (upperZone, true, from.managerBendRange);
    }
    return held;
}

} // namespace kelvo
