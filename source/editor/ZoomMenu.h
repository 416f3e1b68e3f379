#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The rail's zoom button: shows the window's scale and offers the usual
// steps; dragging the corner still sets any size in between.
class ZoomMenu : public juce::TextButton
{
public:
    static constexpr int kPercentSteps[] = { 50, 75, 100, 150, 200 };

    ZoomMenu();

    // Called with the scale chosen (1 = the design size).
    std::function<void (float)> onZoom;

    // Brings the button's text up to date with the window's scale.
    void showScale (float scale);

private:
    void clicked() override;

    int shownPercent = -1;
};
