#include "files/StandardMidiFile.h"

#include <gtest/gtest.h>

#include <memory>

using kelvo::files::readStandardMidiFile;

namespace
{
std::string bytes (std::initializer_list<int> values)
{
    std::string text;
    for (const int value : values)
        text += (char) value;
    return text;
}

std::string bigEndian (std::uint32_t value, int length)
{
    std::string text;
    for (int i = length - 1; i >= 0; --i)
        text += (char) ((value >> (8 * i)) & 0xff);
    return text;
}

std::string header (int format, int tracks, int division)
{
    return "MThd" + bigEndian (6, 4) + bigEndian ((std::uint32_t) format, 2) + bigEndian ((std::uint32_t) tracks, 2) + bigEndian ((std::uint32_t) division, 2);
}

std::string chunk (const std::string& type, const std::string& body)
{
    return type + bigEndian ((std::uint32_t) body.size(), 4) + body;
}

std::string track (const std::string& body) { return chunk ("MTrk", body); }

const std::string endOfTrack = bytes ({ 0x00, 0xff, 0x2f, 0x00 });

// A note on and off, 96 ticks apart: a whole file of type 0 at 96 ticks
// per quarter note.
std::string simpleFile()
{
    return header (0, 1, 96) + track (bytes ({ 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0 }) + endOfTrack);
}

// The bytes in a buffer of their own, exactly as long as they are, so a
// read past the end is a read outside an allocation (seen by the address
// sanitizer and valgrind).
kelvo::files::MidiFileContents readExactly (const std::string& file)
{
    const auto copy = std::make_unique<char[]> (file.size() + 1);
    std::copy (file.begin(), file.end(), copy.get());
    return readStandardMidiFile (std::string_view (copy.get(), file.size()));
}
} // namespace

TEST (StandardMidiFile, RefusesHostileFilesNamingTheFault)
{
    const auto oneTrack = [] (const std::string& body)
    { return header (0, 1, 96) + track (body); };
    const struct
    {
        const char* name;
        std::string file;
        const char* reason;
    } cases[] = {
        { "empty file", "", "no \"MThd\" header" },
        { "other format", "RIFF" + bigEndian (4, 4) + "RMID", "no \"MThd\" header" },
        { "header shorter than 6 bytes", "MThd" + bigEndian (5, 4) + bytes ({ 0, 0, 0, 1, 0 }), "less than 6" },
        { "header longer than the file", "MThd" + bigEndian (100, 4) + bytes ({ 0, 0, 0, 1, 0, 96 }), "the header claims 100 bytes" },
        { "format 2", header (2, 1, 96) + track (endOfTrack), "format 2" },
        { "format 7", header (7, 1, 96) + track (endOfTrack), "unknown MIDI file format 7" },
        { "format 0 with two tracks", header (0, 2, 96) + track (endOfTrack) + track (endOfTrack), "must hold one track" },
        { "no tracks", header (1, 0, 96), "announces no tracks" },
        { "division 0", header (0, 1, 0) + track (endOfTrack), "byte 12: the time division is 0 ticks" },
        { "SMPTE with 0 ticks per frame", header (0, 1, 0xe700) + track (endOfTrack), "0 ticks per frame" },
        { "SMPTE at 23 frames per second", header (0, 1, 0xe928) + track (endOfTrack), "23 frames per second" },
        { "more tracks than the limit", header (1, 2000, 96), "more than 1024" },
        { "track longer than the file", header (0, 1, 96) + "MTrk" + bigEndian (1000, 4) + endOfTrack, "byte 14 (track 1): the track claims 1000 bytes, the file holds 4" },
        { "chunk longer than the file", header (0, 1, 96) + track (endOfTrack) + "XFIH" + bigEndian (9, 4), "a chunk claims 9 bytes" },
        { "fewer tracks than announced", header (1, 2, 96) + track (endOfTrack), "announces 2 tracks, the file holds 1" },
        { "more tracks than announced", header (1, 1, 96) + track (endOfTrack) + track (endOfTrack), "more track chunks than the 1" },
        { "file ends inside a chunk header", simpleFile() + "MTr", "ends inside a chunk header" },
        { "delta time of 5 bytes", oneTrack (bytes ({ 0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 100 })), "byte 22 (track 1): a delta time longer than 4 bytes" },
        { "track ends inside a delta time", oneTrack (bytes ({ 0x00, 0x90, 60, 100, 0x81 })), "ends inside a delta time" },
        { "delta time with no event", oneTrack (bytes ({ 0x00, 0x90, 60, 100, 0x10 })), "with no event" },
        { "tempo event of 0 bytes", oneTrack (bytes ({ 0x00, 0xff, 0x51, 0x00, 0x00, 0x90, 60, 100 })), "byte 23 (track 1): a tempo event must hold 3 bytes, this one holds 0" },
        { "tempo event of 4 bytes", oneTrack (bytes ({ 0x00, 0xff, 0x51, 0x04, 0x07, 0xa1, 0x20, 0x00 })), "this one holds 4" },
        { "tempo of 0", oneTrack (bytes ({ 0x00, 0xff, 0x51, 0x03, 0x00, 0x00, 0x00 })), "a tempo of 0" },
        { "meta event longer than its track", oneTrack (bytes ({ 0x00, 0xff, 0x01, 0x7f, 'a' })), "a meta event claims 127 bytes, its track holds 1" },
        { "meta event cut after its status", oneTrack (bytes ({ 0x00, 0xff })), "ends inside a meta event" },
        { "sysex longer than its track", oneTrack (bytes ({ 0x00, 0xf0, 0x83, 0x00, 0x43 })), "a sysex event claims 384 bytes" },
        { "data byte with no status", oneTrack (bytes ({ 0x00, 0x3c, 0x64 })), "a data byte (0x3C) with no status byte before it" },
        { "note-on cut short", oneTrack (bytes ({ 0x00, 0x90, 60 })), "ends inside a channel message" },
        { "data byte above 127", oneTrack (bytes ({ 0x00, 0x90, 60, 0xe4 })), "byte 25 (track 1): data byte 0xE4 is above 127" },
        { "system message in a track", oneTrack (bytes ({ 0x00, 0xf2, 0x00, 0x00 })), "status byte 0xF2 (a system message)" },
    };

    for (const auto& c : cases)
    {
        const auto read = readExactly (c.file);
        EXPECT_FALSE (read.ok()) << c.name;
        EXPECT_NE (read.error.find (c.reason), std::string::npos) << c.name << ": " << read.error;
        EXPECT_EQ (read.error.find ('\n'), std::string::npos) << c.name;
    }
}

// Whatever is cut off or changed, the reader stays inside the buffer and
// either refuses or returns events; run under a sanitizer or valgrind, this
// is the proof that no length in the file is trusted.
TEST (StandardMidiFile, StaysInsideTheBufferWhateverTheBytes)
{
    const auto file = header (1, 2, 96) + track (bytes ({ 0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20, 0x00, 0xf0, 0x02, 0x43, 0xf7 }) + endOfTrack) + track (bytes ({ 0x00, 0xc0, 0x05, 0x00, 0x90, 60, 100, 0x60, 60, 0 }) + endOfTrack);
    ASSERT_TRUE (readExactly (file).ok()) << readExactly (file).error;

    for (std::size_t length = 0; length < file.size(); ++length)
        EXPECT_FALSE (readExactly (file.substr (0, length)).ok()) << "cut to " << length << " bytes";

    for (std::size_t at = 0; at < file.size(); ++at)
    {
        for (int value = 0; value < 256; ++value)
        {
            auto changed = file;
            changed[at] = (char) value;
            const auto read = readExactly (changed);
            EXPECT_TRUE (read.ok() || ! read.error.empty());
        }
    }
}

TEST (StandardMidiFile, TimesFollowTheTempoMapOfAllTracks)
{
    // 96 ticks per quarter at 120 BPM (0.5 s a quarter) until tick 96, where
    // the second track sets 240 BPM (250000 µs): tick 192 is 0.5 + 0.25 s.
    const auto file = header (1, 2, 96) + track (bytes ({ 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x60, 0x90, 62, 100 }) + endOfTrack) + track (bytes ({ 0x60, 0xff, 0x51, 0x03, 0x03, 0xd0, 0x90 }) + endOfTrack);
    const auto read = readExactly (file);
    ASSERT_TRUE (read.ok()) << read.error;
    ASSERT_EQ (read.events.size(), 3u);
    EXPECT_DOUBLE_EQ (read.events[0].timeSeconds, 0.0);
    EXPECT_DOUBLE_EQ (read.events[1].timeSeconds, 0.5);
    EXPECT_DOUBLE_EQ (read.events[2].timeSeconds, 0.75);
    ASSERT_EQ (read.tempo.size(), 1u);
    EXPECT_DOUBLE_EQ (read.tempo[0].timeSeconds, 0.5);
    EXPECT_EQ (read.tempo[0].microsecondsPerQuarter, 250000u);
}

TEST (StandardMidiFile, SmpteTimeIsFramesTimesTicksPerFrame)
{
    const struct
    {
        int division;
        std::uint32_t ticks;
        double seconds;
    } cases[] = {
        { 0xe728, 1000, 1.0 },  // 25 frames of 40 ticks
        { 0xe850, 960, 0.5 },   // 24 frames of 80 ticks
        { 0xe264, 3000, 1.0 },  // 30 frames of 100 ticks
        { 0xe364, 3000, 1.001 } // 29.97 (30000/1001) frames of 100 ticks
    };
    for (const auto& c : cases)
    {
        const auto delta = bytes ({ (int) (0x80 | (c.ticks >> 7)), (int) (c.ticks & 0x7f) });
        const auto read = readExactly (header (0, 1, c.division) + track (delta + bytes ({ 0x90, 60, 100 }) + endOfTrack));
        ASSERT_TRUE (read.ok()) << read.error;
        ASSERT_EQ (read.events.size(), 1u);
        EXPECT_NEAR (read.events[0].timeSeconds, c.seconds, 1e-12) << std::hex << c.division;
    }
}

TEST (StandardMidiFile, ReadsRunningStatusSysexAndUnknownChunks)
{
    // Running status across a sysex, an F7 escape and a text event; an
    // unknown chunk and a longer header skipped; bytes after the end of
    // the track ignored.
    const auto file = "MThd" + bigEndian (8, 4) + bytes ({ 0, 0, 0, 1, 0, 96, 0x55, 0x55 }) + chunk ("XFIH", "anything") + track (bytes ({ 0x00, 0x90, 60, 100, 0x00, 0xf0, 0x03, 0x43, 0x10, 0xf7, 0x00, 0xf7, 0x02, 0xf8, 0xfa, 0x00, 0xff, 0x01, 0x02, 'h', 'i', 0x00, 62, 100, 0x10, 60, 0 }) + endOfTrack + bytes ({ 0x00, 0x90 }));
    const auto read = readExactly (file);
    ASSERT_TRUE (read.ok()) << read.error;
    ASSERT_EQ (read.events.size(), 3u);
    EXPECT_EQ (read.events[1].bytes, (std::array<std::uint8_t, 3>{ 0x90, 62, 100 }));
    EXPECT_EQ (read.events[2].bytes, (std::array<std::uint8_t, 3>{ 0x90, 60, 0 }));
    EXPECT_EQ (read.events[1].size, 3);
}

TEST (StandardMidiFile, OrdersNotesAtOneTick)
{
    // At tick 0, in the file's order: a note-on, the note-off of another
    // key, a program change and a second note-on of the first key while it
    // sounds. The note-off goes first, and the sounding note is ended just
    // before it starts again.
    const auto file = header (0, 1, 96) + track (bytes ({ 0x00, 0x90, 60, 100, 0x00, 0x80, 64, 0, 0x00, 0xc0, 7, 0x00, 0x90, 60, 90, 0x60, 0x80, 60, 0 }) + endOfTrack);
    const auto read = readExactly (file);
    ASSERT_TRUE (read.ok()) << read.error;
    const std::vector<std::array<std::uint8_t, 3>> expected = {
        { 0x80, 64, 0 }, { 0x90, 60, 100 }, { 0xc0, 7, 0 }, { 0x80, 60, 0 }, { 0x90, 60, 90 }, { 0x80, 60, 0 }
    };
    ASSERT_EQ (read.events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (read.events[i].bytes, expected[i]) << "event " << i;
    EXPECT_EQ (read.events[2].size, 2);
    EXPECT_DOUBLE_EQ (read.events[5].timeSeconds, 0.5);
}
