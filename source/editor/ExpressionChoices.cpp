#include "ExpressionChoices.h"

#include "../params/PatchPoints.h"

#include <algorithm>
#include <cmath>

namespace expressionchoices
{
namespace
{
const juce::String kPlusMinus = juce::String::charToString ((juce::juce_wchar) 0x00b1);
const juce::String kArrow = juce::String::charToString ((juce::juce_wchar) 0x2192);

// Two zones share at most 14 members (MpeZoneLayout), so each keeps one
// while the other has up to 13.
constexpr int kMembersBesideAnotherZone = 13;

const LayoutChoice& choiceOf (Layout layout)
{
    for (const auto& choice : kLayouts)
        if (choice.layout == layout)
            return choice;
    return kLayouts[0];
}

const RouteChoice& choiceOf (Route route)
{
    for (const auto& choice : kRoutes)
        if (choice.route == route)
            return choice;
    return kRoutes[0];
}

void keepBendRanges (kelvo::MpeZoneLayout& zones, const kelvo::MpeZoneLayout& from, bool upperZone)
{
    zones.setBendRange (upperZone, false, from.zone (upperZone).noteBendRange);
    zones.setBendRange (upperZone, true, from.zone (upperZone).managerBendRange);
}

bool bothOff (const kelvo::ExpressionRoutes& routes)
{
    return ! isRouted (routes.pressure) && ! isRouted (routes.slide);
}

// "PRESSURE → VCA", "SLIDE: OFF".
juce::String routeName (Route route, const kelvo::ExpressionRoute& to)
{
    const juce::String name (choiceOf (route).name);
    return isRouted (to) ? name + " " + kArrow + " " + kelvo::patchDest (to.dest).name : name + ": OFF";
}

juce::String membersText (int members)
{
    return juce::String (members) + (members == 1 ? " channel" : " channels");
}
} // namespace

bool isRouted (const kelvo::ExpressionRoute& route)
{
    return kelvo::ExpressionSettings::isRouted (route);
}

Layout layoutOf (const kelvo::MpeZoneLayout& zones)
{
    if (zones.lower.isOn() && zones.upper.isOn())
        return Layout::both;
    if (zones.lower.isOn())
        return Layout::lower;
    return zones.upper.isOn() ? Layout::upper : Layout::off;
}

int maxMembers (const kelvo::MpeZoneLayout& zones, bool upperZone)
{
    return zones.zone (! upperZone).isOn() ? kMembersBesideAnotherZone : kelvo::MpeZone::kMaxMembers;
}

kelvo::ExpressionSettings withLayout (const kelvo::ExpressionSettings& settings, Layout layout)
{
    const Layout before = layoutOf (settings.zones);
    if (layout == before)
        return settings;

    auto changed = settings;
    const auto& choice = choiceOf (layout);
    changed.zones = {};
    changed.zones.configure (true, choice.upperMembers);
    changed.zones.configure (false, choice.lowerMembers);
    for (const bool upperZone : { false, true })
        keepBendRanges (changed.zones, settings.zones, upperZone);

    return before == Layout::off ? settings.switchedOn (changed.zones) : changed;
}

kelvo::ExpressionSettings withMembers (const kelvo::ExpressionSettings& settings, bool upperZone, int members)
{
    auto changed = settings;
    changed.zones.configure (upperZone, std::clamp (members, 1, maxMembers (settings.zones, upperZone)));
    keepBendRanges (changed.zones, settings.zones, upperZone);
    return changed;
}

kelvo::ExpressionSettings withBendRange (const kelvo::ExpressionSettings& settings, bool upperZone, bool manager, float semitones)
{
    auto changed = settings;
    changed.zones.setBendRange (upperZone, manager, semitones);
    return changed;
}

kelvo::ExpressionSettings withRoute (const kelvo::ExpressionSettings& settings, Route route, kelvo::ExpressionRoute to)
{
    auto changed = settings;
    (route == Route::pressure ? changed.routes.pressure : changed.routes.slide) = to;
    return changed.coherent();
}

const kelvo::ExpressionRoute& routeOf (const kelvo::ExpressionRoutes& routes, Route route)
{
    return route == Route::pressure ? routes.pressure : routes.slide;
}

juce::String bendText (float semitones)
{
    const bool whole = semitones == std::round (semitones);
    return kPlusMinus + juce::String (semitones, whole ? 0 : 1);
}

juce::String describeZones (const kelvo::MpeZoneLayout& zones)
{
    switch (layoutOf (zones))
    {
        case Layout::off:
            return "MPE: off";
        case Layout::lower:
            return "MPE: lower zone, " + membersText (zones.lower.members) + ", " + bendText (zones.lower.noteBendRange);
        case Layout::upper:
            return "MPE: upper zone, " + membersText (zones.upper.members) + ", " + bendText (zones.upper.noteBendRange);
        case Layout::both:
            break;
    }
    auto bends = bendText (zones.lower.noteBendRange);
    if (zones.upper.noteBendRange != zones.lower.noteBendRange)
        bends << " / " << bendText (zones.upper.noteBendRange);
    return "MPE: both zones, " + juce::String (zones.lower.members) + " + " + membersText (zones.upper.members) + ", " + bends;
}

juce::String describeRoute (Route route, const kelvo::ExpressionRoute& to)
{
    if (! isRouted (to))
        return routeName (route, to);
    return routeName (route, to) + " " + (to.amount >= 0.0f ? "+" : "") + juce::String (to.amount, 2);
}

juce::String describeRoutes (const kelvo::ExpressionRoutes& routes)
{
    if (bothOff (routes))
        return "EXPRESSION: OFF";
    return routeName (Route::pressure, routes.pressure) + ", " + routeName (Route::slide, routes.slide);
}
} // namespace expressionchoices
