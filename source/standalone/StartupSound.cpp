#include "StartupSound.h"

#include "../library/PresetLookup.h"
#include "../processor/VantoProcessor.h"
#include "StateFile.h"

namespace kelvo::standalone
{
namespace
{
juce::File fromWorkingFolder (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

juce::String applyPreset (VantoProcessor& processor, const juce::String& text)
{
    auto found = findPreset (text);
    if (found.program)
        processor.setCurrentProgram (*found.program);
    else if (! found.preset)
        return found.error;
    else if (! processor.session.loadUserPreset (*found.preset))
        return "the preset \"" + text + "\" holds no Kelvo sound";
    return {};
}

juce::String applyState (VantoProcessor& processor, const juce::String& path)
{
    return loadStateFile (processor, fromWorkingFolder (path));
}
} // namespace

bool asksForSound (const Options& options)
{
    return options.preset.isNotEmpty() || options.statePath.isNotEmpty() || options.scalePath.isNotEmpty() || options.mappingPath.isNotEmpty();
}

juce::String applyStartupSound (VantoProcessor& processor, const Options& options)
{
    if (options.preset.isNotEmpty())
        if (auto problem = applyPreset (processor, options.preset); problem.isNotEmpty())
            return problem;
    if (options.statePath.isNotEmpty())
        if (auto problem = applyState (processor, options.statePath); problem.isNotEmpty())
            return problem;
    for (const auto* path : { &options.scalePath, &options.mappingPath })
        if (path->isNotEmpty())
            if (auto problem = processor.tuning.loadFile (fromWorkingFolder (*path)); problem.isNotEmpty())
                return problem;
    return {};
}
} // namespace kelvo::standalone
