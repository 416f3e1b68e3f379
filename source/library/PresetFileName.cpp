#include "PresetFileName.h"

namespace kelvo
{
namespace
{
constexpr int kMaxComponentBytes = 200; // file systems allow 255; room for a " 2" and the extension
} // namespace

juce::String cleanDisplayName (const juce::String& typed)
{
    juce::String kept;
    for (auto t = typed.getCharPointer(); ! t.isEmpty(); ++t)
    {
        const auto c = *t;
        if (c >= 0x20 && c != 0x7f)
            kept += juce::String::charToString (c);
    }
    return kept.trim();
}

juce::String toFileNameComponent (const juce::String& typed)
{
    const auto shown = cleanDisplayName (typed);
    juce::String name;
    for (auto t = shown.getCharPointer(); ! t.isEmpty(); ++t)
    {
        const auto c = *t;
        const bool unsafe = c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
        name += unsafe ? juce::String ("_") : juce::String::charToString (c);
    }

    // A leading dot hides the file, and "." or ".." name a folder.
    while (name.startsWithChar ('.'))
        name = "_" + name.substring (1);
    name = name.trim();

    while ((int) name.getNumBytesAsUTF8() > kMaxComponentBytes)
        name = name.dropLastCharacters (1);
    return name.trimEnd();
}
} // namespace kelvo
