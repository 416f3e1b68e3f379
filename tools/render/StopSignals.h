#pragma once

#include <string>

// SIGINT and SIGTERM end kelvo-render at once, whatever it is doing (reading
// files, rendering, writing): the handler removes the temporary files
// registered here, prints one line and leaves with 128 + the signal's
// number. It only unlinks, writes and exits, all async-signal-safe, using
// paths copied beforehand into fixed storage.
namespace stopsignals
{
enum class Scratch
{
    render,  // the WAV being written (".<name>.part")
    sideFile // a state or preset file on its way through ".<name>.tmp"
};

void install();

// Registers a temporary file before it is created, and forgets it once it
// has been renamed into place or removed. A path too long to keep is
// refused (false): the caller must not create the file then.
bool removeOnStop (Scratch slot, const std::string& path);
void keepOnStop (Scratch slot);

// Whether a progress bar holds the terminal's line, so the handler's line
// starts on a new one.
void setProgressLineOpen (bool open);
} // namespace stopsignals
