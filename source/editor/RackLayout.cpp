#include "RackLayout.h"

namespace rack
{
namespace
{
constexpr float kModulesLeft = 24.0f;
constexpr float kModulesWidth = 1132.0f;
// Controls and cable rows start below the title and subtitle; a module's
// controls keep 8 units from its sides.
constexpr int kBelowTitle = 44;
constexpr int kMargin = 8;
// The grid's height, above the jack field.
constexpr int kGridHeight = 162;
constexpr int kMaxCellWidth = 70;
constexpr int kMaxCellHeight = 66;
constexpr int kJackSpacing = 40;
constexpr int kJackRowPitch = 38;
constexpr int kLowestJackAboveFoot = 40;
constexpr int kCableRowHeight = 61;

juce::Rectangle<int> interior (juce::Rectangle<int> module)
{
    return { module.getX() + kMargin, module.getY(), juce::jmax (module.getWidth() - 2 * kMargin, 0), module.getHeight() };
}
} // namespace

juce::Rectangle<int> moduleBounds (const RackModule& module)
{
    float shareSum = 0.0f;
    for (const auto& other : kRackModules)
        if (other.row == module.row)
            shareSum += other.widthShare;

    float x = kModulesLeft;
    for (const auto& other : kRackModules)
    {
        if (other.row != module.row)
            continue;
        const float w = other.widthShare * kModulesWidth / shareSum;
        if (&other == &module)
            return { juce::roundToInt (x + 1.0f), kRowTop[module.row], juce::roundToInt (w - 2.0f), kModuleHeight };
        x += w;
    }
    jassertfalse; // not a module of the rack table
    return {};
}

std::vector<juce::Rectangle<int>> controlCells (juce::Rectangle<int> module, int count)
{
    std::vector<juce::Rectangle<int>> cells;
    if (count <= 0)
        return cells;

    const auto inside = interior (module);
    const int columns = (count + 2) / 3;
    const int rows = (count + columns - 1) / columns;
    const int columnWidth = inside.getWidth() / columns;
    const int cellHeight = juce::jmin (kGridHeight / rows, kMaxCellHeight);
    const int cellWidth = juce::jmin (columnWidth, kMaxCellWidth);
    const int x0 = inside.getX() + (columnWidth - cellWidth) / 2;

    for (int i = 0; i < count; ++i)
        cells.push_back ({ x0 + (i / rows) * columnWidth, module.getY() + kBelowTitle + (i % rows) * cellHeight, cellWidth, cellHeight });
    return cells;
}

std::vector<juce::Point<float>> jackCentres (juce::Rectangle<int> module, int count)
{
    std::vector<juce::Point<float>> centres;
    if (count <= 0)
        return centres;

    int perRow = juce::jmin ((module.getWidth() - kMargin) / kJackSpacing, count);
    if (perRow < 2)
        perRow = 1;
    const int rows = (count + perRow - 1) / perRow;

    for (int j = 0; j < count; ++j)
    {
        const int row = j / perRow, column = j % perRow;
        const int inRow = juce::jmin (count - row * perRow, perRow);
        centres.push_back ({ (float) module.getX() + (float) (column + 1) * ((float) module.getWidth() / (float) (inRow + 1)),
                             (float) (module.getBottom() - kLowestJackAboveFoot - kJackRowPitch * (rows - 1 - row)) });
    }
    return centres;
}

std::array<CableRow, kelvo::kNumCables> cableRows (juce::Rectangle<int> module)
{
    const auto inside = interior (module);
    const int columnWidth = inside.getWidth() / 2;
    const int amountWidth = juce::jlimit (20, 72, columnWidth) - 20;

    std::array<CableRow, kelvo::kNumCables> rows;
    for (int c = 0; c < kelvo::kNumCables; ++c)
    {
        const int column = c / 4;
        const int y = module.getY() + kBelowTitle + (c % 4) * kCableRowHeight;
        rows[(size_t) c].area = { inside.getX() + column * columnWidth, y, columnWidth, kCableRowHeight };
        rows[(size_t) c].amountKnob = { inside.getX() + 20 + column * columnWidth, y, amountWidth, kCableRowHeight };
    }
    return rows;
}
} // namespace rack
