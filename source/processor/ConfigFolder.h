#pragma once

#include <juce_core/juce_core.h>

// Where the standalone keeps what it remembers between starts:
// ${XDG_CONFIG_HOME:-~/.config}/Kelvo. Plug-ins keep everything in the
// host's project instead.
inline juce::File kelvoConfigFolder()
{
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto root = juce::File::isAbsolutePath (xdg) ? juce::File (xdg) : juce::File ("~/.config");
    return root.getChildFile ("Kelvo");
}
