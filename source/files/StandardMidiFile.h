#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A Standard MIDI File (type 0 or 1) read from bytes that came from anywhere.
//
// Limits: a file of at most kMaxMidiFileBytes, at most kMaxMidiTracks track
// chunks and kMaxMidiEvents events in all; a variable-length quantity of at
// most 4 bytes. Every length in the file (chunk, meta event, sysex) is
// checked against the bytes that are really there before it is used; the
// reader loops, never recurses, and never reads outside the buffer. A file
// it refuses gets a one-line reason naming the byte (and track) at fault.
//
// What it accepts, and how times come out:
// - Header "MThd" of at least 6 bytes (longer ones are skipped over), format
//   0 (one track) or 1; format 2 (independent sequences) is refused. The
//   track count must match the "MTrk" chunks found; other chunks are skipped.
//   A RIFF-wrapped file (RMID) is not read: the MIDI file inside it is.
// - Time division in ticks per quarter note (not 0), or SMPTE: -24, -25, -29
//   or -30 frames per second times a non-zero number of ticks per frame.
//   -29 is 30-frame drop-frame timecode, whose frames really pass at
//   30000/1001 (29.97) per second; that is the rate used.
// - Running status, also across meta and sysex events (as common readers
//   keep it). A data byte with no status before it is refused, and so are
//   system common and real-time status bytes, which have no place in a file.
// - A tempo event must hold exactly 3 bytes and a non-zero tempo; any other
//   is refused, as the time of everything after it would rest on it.
// - Sysex (F0 or F7, with a length) and other meta events are read over.
//   An end-of-track event ends its track; bytes after it are ignored.
//
// Ticks become seconds with the tempo map of all tracks (120 BPM until the
// first tempo event). Within a track, events at one tick are ordered with
// note-offs before note-ons, and a note started again while it sounds gets
// a note-off just before the new note-on. The arithmetic and the order are
// those of the JUCE framework's MidiFile reader followed by its
// convertTimestampTicksToSeconds, so a valid file plays as it did through it.
namespace kelvo::files
{
constexpr std::size_t kMaxMidiFileBytes = 16 * 1024 * 1024;
constexpr int kMaxMidiTracks = 1024;
constexpr std::size_t kMaxMidiEvents = 2 * 1024 * 1024;

// A channel message (note, controller, program change, pressure, pitch bend).
struct MidiFileEvent
{
    double timeSeconds = 0.0;
    std::array<std::uint8_t, 3> bytes{};
    int size = 0; // 2 or 3
};

struct MidiFileTempo
{
    double timeSeconds = 0.0;
    std::uint32_t microsecondsPerQuarter = 500000;
};

struct MidiFileContents
{
    // Sorted by time; at one time in track order, then in the track's order.
    std::vector<MidiFileEvent> events;
    std::vector<MidiFileTempo> tempo; // sorted by time, in the same way
    std::string error;                // one line; empty when the file was read

    bool ok() const noexcept { return error.empty(); }
};

MidiFileContents readStandardMidiFile (std::string_view bytes);
} // namespace kelvo::files
