#pragma once

#include "JuceCompat.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// Transparent layer over the whole rack: draws the jacks and the hanging
// cables and turns presses on jacks into patching. It knows nothing of
// parameters; the editor's four callbacks read and write the cables.
// Coordinates are design units.
class PatchOverlay : public juce::Component
{
public:
    struct Jack
    {
        bool isSource = false;
        int index = 0; // position in the source or destination list, 1..12
        juce::Point<float> pos;
        juce::String label;
    };

    static constexpr float kHitRadius = 11.0f;
    static constexpr int kDragThreshold = 7;

    PatchOverlay();
    ~PatchOverlay() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;

    // One cable with a plug at each end, sagging below them.
    static void drawCable (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, juce::Colour colour);

    // The first jack (in creation order) strictly within the hit radius.
    const Jack* jackAt (juce::Point<float> p) const;

    std::vector<Jack> jacks;
    std::function<int (int)> getSource; // cable 0..7 -> source 0..12
    std::function<int (int)> getDest;   // cable 0..7 -> destination 0..12
    std::function<void (int, int)> connect;
    std::function<void (int)> unplug;
    int carrying = -1; // source index of the cable held by the mouse
    bool dragMoved = false;
    juce::Point<float> mousePos;

private:
    const Jack* findJack (bool isSource, int index) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchOverlay)
};
