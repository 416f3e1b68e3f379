// kelvo::files::readStandardMidiFile, the reader of MIDI files handed to
// the renderer: any bytes give either channel messages and tempo changes in
// time order, every one well formed, or a one-line reason and nothing else.

#include "FuzzCheck.h"
#include "files/StandardMidiFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{
using kelvo::files::MidiFileContents;

bool isAt (double timeSeconds) { return std::isfinite (timeSeconds) && timeSeconds >= 0.0; }

void checkContents (const MidiFileContents& contents)
{
    double last = 0.0;
    for (const auto& event : contents.events)
    {
        KELVO_FUZZ_CHECK (isAt (event.timeSeconds) && event.timeSeconds >= last);
        last = event.timeSeconds;

        const int type = event.bytes[0] & 0xf0;
        KELVO_FUZZ_CHECK (type >= 0x80 && type <= 0xe0);
        KELVO_FUZZ_CHECK (event.size == ((type == 0xc0 || type == 0xd0) ? 2 : 3));
        KELVO_FUZZ_CHECK (event.bytes[1] < 0x80 && event.bytes[2] < 0x80);
        KELVO_FUZZ_CHECK (event.size == 3 || event.bytes[2] == 0);
    }

    last = 0.0;
    for (const auto& tempo : contents.tempo)
    {
        KELVO_FUZZ_CHECK (isAt (tempo.timeSeconds) && tempo.timeSeconds >= last);
        last = tempo.timeSeconds;
        // Three bytes, never zero.
        KELVO_FUZZ_CHECK (tempo.microsecondsPerQuarter > 0 && tempo.microsecondsPerQuarter <= 0xffffff);
    }

    // Every event read is one of the file's, plus at most one note-off
    // ahead of each note-on that restarts a sounding note.
    KELVO_FUZZ_CHECK (contents.events.size() + contents.tempo.size() <= 2 * kelvo::files::kMaxMidiEvents);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto contents = kelvo::files::readStandardMidiFile (kelvo::fuzz::asText (data, size));

    KELVO_FUZZ_CHECK (kelvo::fuzz::isOneLine (contents.error));
    if (contents.ok())
        checkContents (contents);
    else
        KELVO_FUZZ_CHECK (contents.events.empty() && contents.tempo.empty() && contents.error.rfind ("byte ", 0) == 0);
    return 0;
}
