#include "RackModules.h"

const RackModule* findRackModule (const juce::String& section)
{
    for (const auto& module : kRackModules)
        if (section == module.section)
            return &module;
    return nullptr;
}
