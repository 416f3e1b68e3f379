/*
 * Offers fixed zoom steps in a popup and reports the pick through onZoom, while showScale alone
 * updates the text and the ticked step.
 */
#include "ZoomMenu.h"

#include <cmath>

ZoomMenu::ZoomMenu()
{
    setTooltip ("Window size. Dragging the lower right corner sets any size in between.");
    // shownPercent starts at -1, so this call gets past the equality check and sets the text.
    showScale (1.0f);
}

void ZoomMenu::showScale (float scale)
{
    // Rounds to nearest: 0.666 shows as 67, which ticks no step.
    const int percent = (int) std::lround (scale * 100.0f);
    if (percent == shownPercent)
        return;
    shownPercent = percent;
    setButtonText ("ZOOM " + juce::String (percent) + " %");
}

void ZoomMenu::clicked()
{
    juce::PopupMenu menu;
    for (int percent : kPercentSteps)
        menu.addItem (juce::String (percent) + " %", true, percent == shownPercent, [this, percent]
                      {
                          if (onZoom)
                              onZoom ((float) percent / 100.0f); });
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this));
}
