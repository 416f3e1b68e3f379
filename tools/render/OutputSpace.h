#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Room for a render's WAV file, checked before a sample is rendered: a
// render that cannot fit is refused at once instead of filling the disk.
namespace outputspace
{
// The writer's header is at most 104 bytes (RIFF, a 36-byte JUNK or ds64
// chunk, a 48-byte extensible fmt chunk, the data chunk's 8) and the data
// may get one pad byte; this covers both.
constexpr std::uint64_t kWavHeaderBytes = 128;

// Frames × channels × bytes per sample, plus the header; saturates rather
// than wrapping round.
std::uint64_t plannedWavBytes (std::uint64_t frames, int channels, int bytesPerSample);

// What the file system holding the folder has free for an unprivileged
// writer, or nothing when that cannot be told.
std::optional<std::uint64_t> freeBytesIn (const std::string& folder);

// "" when needed bytes fit in what is free (or free space is unknown), else
// a one-line refusal naming both sizes.
std::string refusalForSpace (std::uint64_t neededBytes, std::optional<std::uint64_t> freeBytes, const std::string& folder);
} // namespace outputspace
