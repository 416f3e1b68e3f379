#pragma once

#include "RackModules.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

// Where the rack puts things, in the editor's design units (1180 x 842):
// the fixed places of frame, rails and rows, then the rules that place a
// module and its controls, jacks and cable rows from the rack table.
namespace rack
{
// A 14-unit frame around the interior, whose rails are 30 units high: one
// at the top, one between the two rows of modules and one below them.
constexpr int kInset = 14;
constexpr int kInteriorWidth = 1152;
constexpr int kRackWidth = kInteriorWidth + 2 * kInset;
constexpr int kRailHeight = 30;
constexpr int kRowTop[2] = { 44, 392 };
constexpr int kModuleHeight = 318;
constexpr int kMiddleRailTop = kRowTop[0] + kModuleHeight;
constexpr int kLowerRailTop = kRowTop[1] + kModuleHeight;
constexpr int kRackHeight = kLowerRailTop + kRailHeight + kInset;
// The keyboard, in the surround below the rack.
constexpr int kKeyboardTop = 764;
constexpr int kKeyboardHeight = 68;

// The module's share of its row (the 1132 units from x = 24), less a unit
// at each side.
juce::Rectangle<int> moduleBounds (const RackModule& module);

// The cells of `count` controls below the module's title, up to three to a
// column, columns filled top to bottom first and centred in the module.
std::vector<juce::Rectangle<int>> controlCells (juce::Rectangle<int> module, int count);

// The centres of `count` jacks in rows above the module's foot, as many to
// a row as fit 40 units apart, each row spread evenly over the width.
std::vector<juce::Point<float>> jackCentres (juce::Rectangle<int> module, int count);

// One cable's row in the cable module, in two columns of four, and the
// amount knob at its left; the rest of the row shows the cable's legend.
struct CableRow
{
    juce::Rectangle<int> area;
    juce::Rectangle<int> amountKnob;
};
std::array<CableRow, kelvo::kNumCables> cableRows (juce::Rectangle<int> module);
} // namespace rack
