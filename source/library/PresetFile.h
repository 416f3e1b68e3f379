#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>

namespace kelvo
{
// One user preset: the sound as the state block's XML (a "Kelvo" element
// with one PARAM per parameter) and what the library shows of it.
struct UserPreset
{
    juce::String name, category, author, comment;
    juce::XmlElement sound{ "Kelvo" };
};

// The .kelvopreset file: a "KelvoPreset" root with the metadata as
// attributes and the sound as its one "Kelvo" child.
//
// Reading treats the file as untrusted: it is refused whole when it is not
// a regular file, too big, not XML within the hardened reader's limits
// (stored/StoredXml.h), not a preset of a format this code knows, or
// when a value it stores for a parameter is not a finite number. Values out of range and parameters it leaves out are
// accepted here; restoring the sound holds them to range and keeps the
// current value, as for a state block.
namespace presetfile
{
constexpr const char* kExtension = ".kelvopreset";
constexpr int kFormatVersion = 1;
constexpr size_t kMaxFileBytes = 1 << 20; // a preset is about 4 kB

struct ReadResult
{
    std::optional<UserPreset> preset;
    juce::String error; // plain words, set when preset is empty
};

ReadResult read (const juce::File& file);
ReadResult parse (std::string_view bytes); // the file's bytes

juce::String toText (const UserPreset& preset);
} // namespace presetfile
} // namespace kelvo
