#include "AtomicFile.h"

namespace kelvo
{
juce::File temporarySiblingFor (const juce::File& target)
{
    return target.getSiblingFile ("." + target.getFileName() + ".tmp");
}

juce::Result replaceFileAtomically (const juce::File& target, const void* data, size_t size,
                                    const std::function<bool (const juce::File&)>& afterTemporaryWritten)
{
    const auto temporary = temporarySiblingFor (target);
    {
        juce::FileOutputStream stream (temporary);
        if (! stream.openedOk() || ! stream.setPosition (0) || ! stream.truncate().wasOk())
            return juce::Result::fail ("cannot write in " + target.getParentDirectory().getFullPathName() + (target.getParentDirectory().hasWriteAccess() ? "" : " (the folder is read-only)"));

        const bool written = stream.write (data, size);
        stream.flush();
        if (! written || stream.getStatus().failed())
        {
            temporary.deleteFile();
            return juce::Result::fail ("cannot write " + target.getFullPathName() + " (is the disk full?)");
        }
    }

    if (afterTemporaryWritten && ! afterTemporaryWritten (temporary))
        return juce::Result::fail ("writing " + target.getFullPathName() + " was interrupted");

    // rename() replaces an existing target in one step; moveFileTo would
    // delete it first and leave a moment with neither file.
    if (! temporary.replaceFileIn (target))
    {
        temporary.deleteFile();
        return juce::Result::fail ("cannot replace " + target.getFullPathName());
    }
    return juce::Result::ok();
}
} // namespace kelvo
