#include "MpeMenu.h"

namespace ec = expressionchoices;

namespace
{
juce::String zoneName (bool upperZone)
{
    return upperZone ? "Upper zone" : "Lower zone";
}

// MIDI's channel numbers, 1..16.
juce::String memberChannelsText (const kelvo::MpeZoneLayout& zones, bool upperZone)
{
    const int first = zones.firstMember (upperZone) + 1;
    const int members = zones.zone (upperZone).members;
    return members == 1 ? "channel " + juce::String (first) : "channels " + juce::String (first) + "-" + juce::String (first + members - 1);
}
} // namespace

MpeMenu::MpeMenu()
{
    setTooltip ("MPE: per-note pitch, pressure and slide from an expressive controller or a host. "
                "Sets the zones and bend ranges, and where pressure and slide go.");
}

void MpeMenu::refresh()
{
    if (! getSettings)
        return;
    const auto text = ec::describeZones (getSettings().zones);
    if (getButtonText() != text)
        setButtonText (text);
}

void MpeMenu::change (const kelvo::ExpressionSettings& settings)
{
    if (onChange)
        onChange (settings);
    refresh();
}

juce::PopupMenu MpeMenu::zoneMenu (const kelvo::ExpressionSettings& settings, bool upperZone)
{
    const auto& zone = settings.zones.zone (upperZone);

    juce::PopupMenu members;
    for (int count = 1; count <= ec::maxMembers (settings.zones, upperZone); ++count)
    {
        auto zones = ec::withMembers (settings, upperZone, count).zones;
        members.addItem (juce::String (count) + " (" + memberChannelsText (zones, upperZone) + ")", true, count == zone.members,
                         [this, settings, upperZone, count]
                         { change (ec::withMembers (settings, upperZone, count)); });
    }

    const auto bendMenu = [this, &settings, upperZone] (bool manager, float current)
    {
        juce::PopupMenu bends;
        for (const float semitones : ec::kBendRanges)
            bends.addItem (ec::bendText (semitones) + " semitones", true, semitones == current, [this, settings, upperZone, manager, semitones]
                           { change (ec::withBendRange (settings, upperZone, manager, semitones)); });
        return bends;
    };

    const juce::String manager (kelvo::MpeZoneLayout::managerChannel (upperZone) + 1);
    juce::PopupMenu menu;
    menu.addSubMenu ("Member channels: " + memberChannelsText (settings.zones, upperZone), members);
    menu.addSubMenu ("Notes' bend range: " + ec::bendText (zone.noteBendRange), bendMenu (false, zone.noteBendRange));
    menu.addSubMenu ("Channel " + manager + "'s bend range: " + ec::bendText (zone.managerBendRange), bendMenu (true, zone.managerBendRange));
    return menu;
}

juce::PopupMenu MpeMenu::menu()
{
    const auto settings = getSettings ? getSettings() : kelvo::ExpressionSettings{};
    const auto layout = ec::layoutOf (settings.zones);

    juce::PopupMenu menu;
    for (const auto& choice : ec::kLayouts)
        menu.addItem (choice.name, true, choice.layout == layout, [this, settings, to = choice.layout]
                      { change (ec::withLayout (settings, to)); });

    menu.addSeparator();
    for (const bool upperZone : { false, true })
        if (settings.zones.zone (upperZone).isOn())
            menu.addSubMenu (zoneName (upperZone) + ": " + memberChannelsText (settings.zones, upperZone), zoneMenu (settings, upperZone));

    menu.addSectionHeader ("Where pressure and slide go");
    for (const auto& route : ec::kRoutes)
        menu.addItem (ec::describeRoute (route.route, ec::routeOf (settings.routes, route.route)) + "...", [this]
                      {
                          if (onEditRoutes)
                              onEditRoutes(); });
    return menu;
}

void MpeMenu::clicked()
{
    menu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this));
}
