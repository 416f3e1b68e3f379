#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reading a file that came from anywhere: a download, a shared session, a
// path typed on a command line. Only a regular file is read; a FIFO, a
// device, a socket or a folder is refused without blocking, and a file
// larger than its kind allows is refused before a byte of it is read.
//
// The type is checked on the path first (so a device is never opened) and
// again on the opened descriptor (so a path swapped in between changes
// nothing). The open never blocks: a FIFO opened for reading waits for a
// writer, so it is opened non-blocking and then refused by its type.
namespace kelvo::files
{
struct FileBytes
{
    std::string bytes;
    std::string error; // plain words ("a FIFO (named pipe), not a file"); empty on success

    bool ok() const noexcept { return error.empty(); }
};

FileBytes readRegularFile (const std::string& path, std::size_t maxBytes);

// What stands at a path, in plain words, when it is not something a file
// may be read from or written over: "" for a regular file, "missing" for
// nothing at all (see isMissing), else "a folder", "a FIFO (named pipe)",
// "a device", "a socket".
std::string describeNonRegular (const std::string& path);

// Whether nothing at all stands at the path (a dangling link counts as
// nothing: writing there would follow it).
bool isMissing (const std::string& path);

// "12.3 MB", "4 kB", "512 bytes": for messages about sizes.
std::string describeSize (std::uint64_t bytes);
} // namespace kelvo::files
