/*
 * Works out how many bytes a WAV file will need and how many its file system has free, then turns
 * the two into a refusal or an empty string; when free space is unknown, the render goes ahead.
 */
#include "OutputSpace.h"

#include "files/PrintableText.h"
#include "files/RegularFile.h"

#include <limits>
#include <sys/statvfs.h>

namespace outputspace
{
std::uint64_t plannedWavBytes (std::uint64_t frames, int channels, int bytesPerSample)
{
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    const auto frameBytes = (std::uint64_t) channels * (std::uint64_t) bytesPerSample;
    // Dividing the limit finds an overflow without causing one; a frame of zero bytes skips the
    // division.
    if (frameBytes != 0 && frames > (most - kWavHeaderBytes) / frameBytes)
        return most;
    return frames * frameBytes + kWavHeaderBytes;
}

std::optional<std::uint64_t> freeBytesIn (const std::string& folder)
{
    struct statvfs info
    {
    };
    if (::statvfs (folder.c_str(), &info) != 0)
        return std::nullopt;
    // statvfs counts f_bavail in units of f_frsize, so f_bsize serves only when that is zero.
    const auto blockSize = (std::uint64_t) (info.f_frsize != 0 ? info.f_frsize : info.f_bsize);
    const auto blocks = (std::uint64_t) info.f_bavail;
    if (blockSize != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / blockSize)
        return std::numeric_limits<std::uint64_t>::max();
    return blocks * blockSize;
}

std::string refusalForSpace (std::uint64_t neededBytes, std::optional<std::uint64_t> freeBytes, const std::string& folder)
{
    if (! freeBytes || neededBytes <= *freeBytes)
        return {};
    return "the WAV file would take " + kelvo::files::describeSize (neededBytes) + " but " + kelvo::files::printable (folder) + " has " + kelvo::files::describeSize (*freeBytes) + " free";
}
} // namespace outputspace
