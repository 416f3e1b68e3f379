#pragma once

#include "ExpressionChoices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The rail's MPE button: shows the zone layout and the notes' bend range
// ("MPE: lower zone, 15 channels, ±48") and offers to turn MPE off or on
// with a lower zone, an upper zone or both, each zone's member channels
// and bend ranges, and where pressure and slide go.
class MpeMenu : public juce::TextButton
{
public:
    MpeMenu();

    // The settings the button shows and its menu starts from.
    std::function<kelvo::ExpressionSettings()> getSettings;
    // Called with the settings a choice makes.
    std::function<void (const kelvo::ExpressionSettings&)> onChange;
    // Called by the items that show the routes.
    std::function<void()> onEditRoutes;

    // Brings the button's text up to date with the settings.
    void refresh();

    // The menu for the settings as they are; each item applies its choice.
    juce::PopupMenu menu();

private:
    void clicked() override;
    juce::PopupMenu zoneMenu (const kelvo::ExpressionSettings& settings, bool upperZone);
    void change (const kelvo::ExpressionSettings& settings);
};
