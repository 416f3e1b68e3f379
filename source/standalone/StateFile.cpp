#include "StateFile.h"

#include "../files/PrintableText.h"
#include "../files/RegularFile.h"
#include "../library/AtomicFile.h"
#include "../processor/VantoProcessor.h"
#include "../state/StateFormat.h"

namespace kelvo::standalone
{
juce::String loadStateFile (VantoProcessor& processor, const juce::File& file)
{
    // The framework's binary header (9 bytes) comes on top of the XML's limit.
    const auto read = files::readRegularFile (file.getFullPathName().toStdString(), state::kMaxStateBlockBytes);
    if (! read.ok())
        return "cannot read state file " + file.getFullPathName() + ": " + juce::String (read.error);
    const auto restored = processor.restoreState (read.bytes.data(), read.bytes.size());
    if (! restored.soundRestored)
        return "cannot load state file " + file.getFullPathName() + ": " + restored.problem;
    if (restored.problem.isNotEmpty())
        std::fprintf (stderr, "Kelvo: %s\n", files::printable (("state file " + file.getFullPathName() + ": " + restored.problem).toStdString()).c_str());
    return {};
}

juce::String saveStateFile (VantoProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto written = replaceFileAtomically (file, block.getData(), block.getSize());
    if (written.failed())
        return "cannot write " + file.getFullPathName() + ": " + written.getErrorMessage();
    return {};
}
} // namespace kelvo::standalone
