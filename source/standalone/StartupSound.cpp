#include "StartupSound.h"

#include "../files/PrintableText.h"
#include "../files/RegularFile.h"
#include "../library/PresetLookup.h"
#include "../processor/StoredXml.h"
#include "../processor/VantoProcessor.h"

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
    else if (! processor.loadUserPreset (*found.preset))
        return "the preset \"" + text + "\" holds no Kelvo sound";
    return {};
}

juce::String applyState (VantoProcessor& processor, const juce::String& path)
{
    const auto file = fromWorkingFolder (path);
    // The framework's binary header comes on top of the XML's limit.
    const auto read = files::readRegularFile (file.getFullPathName().toStdString(), stored::kMaxStateBytes + 9);
    if (! read.ok())
        return "cannot read state file " + file.getFullPathName() + ": " + juce::String (read.error);
    const auto restored = processor.restoreState (read.bytes.data(), read.bytes.size());
    if (! restored.soundRestored)
        return "cannot load state file " + file.getFullPathName() + ": " + restored.problem;
    if (restored.problem.isNotEmpty())
        std::fprintf (stderr, "Kelvo: %s\n", files::printable (("state file " + file.getFullPathName() + ": " + restored.problem).toStdString()).c_str());
    return {};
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
