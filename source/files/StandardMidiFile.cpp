#include "StandardMidiFile.h"

#include <algorithm>
#include <cstdio>

namespace kelvo::files
{
namespace
{
// One event of a track as read, before its time in seconds is known. Meta
// and sysex events stay in the list (as "other"): they take part in the
// ordering of a track's events at one tick, so dropping them early would
// change the order of those that remain.
struct TrackEvent
{
    enum class Kind : std::uint8_t
    {
        channel,
        tempo,
        timeSignature,
        other
    };

    std::uint64_t ticks = 0;
    Kind kind = Kind::other;
    std::array<std::uint8_t, 3> bytes{};
    std::uint8_t size = 0;
    std::uint32_t microsecondsPerQuarter = 0;

    int type() const noexcept { return bytes[0] & 0xf0; }
    bool isNoteOn() const noexcept { return kind == Kind::channel && type() == 0x90 && bytes[2] != 0; }
    bool isNoteOff() const noexcept { return kind == Kind::channel && (type() == 0x80 || (type() == 0x90 && bytes[2] == 0)); }
};

using Track = std::vector<TrackEvent>;

// The time division from the header, as a rule from ticks to seconds.
struct Division
{
    int ticksPerQuarter = 0;        // > 0 for musical time
    double smpteTicksPerSecond = 0; // > 0 for SMPTE time
};

std::string hexByte (unsigned int byte)
{
    char text[8];
    std::snprintf (text, sizeof text, "0x%02X", byte & 0xffu);
    return text;
}

std::uint32_t bigEndian (std::string_view bytes, std::size_t at, int length)
{
    std::uint32_t value = 0;
    for (int i = 0; i < length; ++i)
        value = (value << 8) | (std::uint8_t) bytes[at + (std::size_t) i];
    return value;
}

class Reader
{
public:
    explicit Reader (std::string_view fileBytes)
        : bytes (fileBytes)
    {
    }

    MidiFileContents read()
    {
        MidiFileContents contents;
        std::vector<Track> tracks;
        Division division;
        if (! readChunks (tracks, division))
        {
            contents.error = error;
            return contents;
        }

        for (auto& track : tracks)
        {
            orderEventsAtOneTick (track);
            endNotesStartedAgain (track);
        }
        placeInTime (tracks, division, contents);
        return contents;
    }

private:
    bool fail (std::size_t at, const std::string& what)
    {
        error = "byte " + std::to_string (at) + (trackNumber > 0 ? " (track " + std::to_string (trackNumber) + ")" : std::string()) + ": " + what;
        return false;
    }

    bool readChunks (std::vector<Track>& tracks, Division& division)
    {
        if (bytes.size() > kMaxMidiFileBytes)
            return fail (0, "the file is larger than " + std::to_string (kMaxMidiFileBytes) + " bytes");
        if (bytes.size() < 8 || bytes.substr (0, 4) != "MThd")
            return fail (0, "not a Standard MIDI File (no \"MThd\" header)");

        const std::uint32_t headerLength = bigEndian (bytes, 4, 4);
        if (headerLength < 6)
            return fail (4, "the header is " + std::to_string (headerLength) + " bytes long, less than 6");
        if (headerLength > bytes.size() - 8)
            return fail (4, "the header claims " + std::to_string (headerLength) + " bytes, the file holds " + std::to_string (bytes.size() - 8) + " after it");

        const auto format = bigEndian (bytes, 8, 2);
        const auto announcedTracks = bigEndian (bytes, 10, 2);
        if (format > 2)
            return fail (8, "unknown MIDI file format " + std::to_string (format));
        if (format == 2)
            return fail (8, "MIDI file format 2 (independent sequences) is not supported, only formats 0 and 1");
        if (announcedTracks == 0)
            return fail (10, "the header announces no tracks");
        if (format == 0 && announcedTracks != 1)
            return fail (10, "a format 0 file must hold one track, the header announces " + std::to_string (announcedTracks));
        if (announcedTracks > (std::uint32_t) kMaxMidiTracks)
            return fail (10, "the header announces " + std::to_string (announcedTracks) + " tracks, more than " + std::to_string (kMaxMidiTracks));
        if (! readDivision (bigEndian (bytes, 12, 2), division))
            return false;

        std::size_t eventCount = 0;
        for (std::size_t at = 8 + headerLength; at < bytes.size();)
        {
            if (bytes.size() - at < 8)
                return fail (at, "the file ends inside a chunk header");
            const auto chunkLength = bigEndian (bytes, at + 4, 4);
            const auto begin = at + 8;
            const bool isTrack = bytes.substr (at, 4) == "MTrk";
            if (isTrack)
                trackNumber = (int) tracks.size() + 1;
            if (chunkLength > bytes.size() - begin)
                return fail (at, std::string (isTrack ? "the track" : "a chunk") + " claims " + std::to_string (chunkLength) + " bytes, the file holds " + std::to_string (bytes.size() - begin) + " after its header");
            if (isTrack)
            {
                if (tracks.size() == announcedTracks)
                    return fail (at, "more track chunks than the " + std::to_string (announcedTracks) + " the header announces");
                tracks.emplace_back();
                if (! readTrack (begin, begin + chunkLength, tracks.back(), eventCount))
                    return false;
            }
            at = begin + chunkLength;
        }

        trackNumber = 0;
        if (tracks.size() != announcedTracks)
            return fail (bytes.size(), "the header announces " + std::to_string (announcedTracks) + " tracks, the file holds " + std::to_string (tracks.size()));
        return true;
    }

    bool readDivision (std::uint32_t field, Division& division)
    {
        if ((field & 0x8000) == 0)
        {
            if (field == 0)
                return fail (12, "the time division is 0 ticks per quarter note");
            division.ticksPerQuarter = (int) field;
            return true;
        }

        const int framesPerSecond = -(int) (std::int8_t) (field >> 8);
        const int ticksPerFrame = (int) (field & 0xff);
        if (framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30)
            return fail (12, "SMPTE time at " + std::to_string (framesPerSecond) + " frames per second (only 24, 25, 29 and 30 exist)");
        if (ticksPerFrame == 0)
            return fail (12, "SMPTE time with 0 ticks per frame");
        division.smpteTicksPerSecond = framesPerSecond == 29 ? ticksPerFrame * 30000.0 / 1001.0
                                                             : (double) (framesPerSecond * ticksPerFrame);
        return true;
    }

    bool readQuantity (std::size_t& at, std::size_t end, std::uint32_t& value, const char* what)
    {
        const auto start = at;
        value = 0;
        for (int length = 1; length <= 4; ++length, ++at)
        {
            if (at >= end)
                return fail (start, std::string ("the track ends inside a ") + what);
            const auto byte = (std::uint8_t) bytes[at];
            value = (value << 7) | (byte & 0x7fu);
            if ((byte & 0x80) == 0)
            {
                ++at;
                return true;
            }
        }
        return fail (start, std::string ("a ") + what + " longer than 4 bytes");
    }

    bool readTrack (std::size_t at, std::size_t end, Track& track, std::size_t& eventCount)
    {
        std::uint64_t ticks = 0;
        std::uint8_t runningStatus = 0;

        while (at < end)
        {
            std::uint32_t delta = 0;
            if (! readQuantity (at, end, delta, "delta time"))
                return false;
            ticks += delta;
            if (at >= end)
                return fail (at, "the track ends after a delta time, with no event");
            if (++eventCount > kMaxMidiEvents)
                return fail (at, "more than " + std::to_string (kMaxMidiEvents) + " events");

            TrackEvent event;
            event.ticks = ticks;
            const auto eventStart = at;
            auto status = (std::uint8_t) bytes[at];
            if (status < 0x80)
            {
                if (runningStatus == 0)
                    return fail (at, "a data byte (" + hexByte (status) + ") with no status byte before it");
                status = runningStatus;
            }
            else
            {
                ++at;
            }

            bool endOfTrack = false;
            if (status == 0xff)
            {
                if (! readMetaEvent (at, end, eventStart, event, endOfTrack))
                    return false;
            }
            else if (status == 0xf0 || status == 0xf7)
            {
                if (! skipSysex (at, end, eventStart))
                    return false;
            }
            else if (status > 0xf0)
            {
                return fail (eventStart, "status byte " + hexByte (status) + " (a system message) has no place in a MIDI file");
            }
            else
            {
                if (! readChannelMessage (at, end, eventStart, status, event))
                    return false;
                runningStatus = status;
            }
            track.push_back (event);
            if (endOfTrack)
                return true;
        }
        return true;
    }

    // A meta event after its status byte: the tempo and the time signature
    // are kept, the rest only take their place in the track.
    bool readMetaEvent (std::size_t& at, std::size_t end, std::size_t eventStart, TrackEvent& event, bool& endOfTrack)
    {
        if (at >= end)
            return fail (eventStart, "the track ends inside a meta event");
        const auto metaType = (std::uint8_t) bytes[at++];
        std::uint32_t length = 0;
        if (! readQuantity (at, end, length, "meta event's length"))
            return false;
        if (length > end - at)
            return fail (eventStart, "a meta event claims " + std::to_string (length) + " bytes, its track holds " + std::to_string (end - at) + " after it");
        if (metaType == 0x51)
        {
            if (length != 3)
                return fail (eventStart, "a tempo event must hold 3 bytes, this one holds " + std::to_string (length));
            event.microsecondsPerQuarter = bigEndian (bytes, at, 3);
            if (event.microsecondsPerQuarter == 0)
                return fail (eventStart, "a tempo of 0 microseconds per quarter note");
            event.kind = TrackEvent::Kind::tempo;
        }
        else if (metaType == 0x58)
        {
            event.kind = TrackEvent::Kind::timeSignature;
        }
        at += length;
        endOfTrack = metaType == 0x2f;
        return true;
    }

    bool skipSysex (std::size_t& at, std::size_t end, std::size_t eventStart)
    {
        std::uint32_t length = 0;
        if (! readQuantity (at, end, length, "sysex event's length"))
            return false;
        if (length > end - at)
            return fail (eventStart, "a sysex event claims " + std::to_string (length) + " bytes, its track holds " + std::to_string (end - at) + " after it");
        at += length;
        return true;
    }

    // A channel message's data bytes, after its status (given or running).
    bool readChannelMessage (std::size_t& at, std::size_t end, std::size_t eventStart, std::uint8_t status, TrackEvent& event)
    {
        const int type = status & 0xf0;
        event.kind = TrackEvent::Kind::channel;
        event.size = (type == 0xc0 || type == 0xd0) ? 2 : 3;
        event.bytes[0] = status;
        if (end - at < (std::size_t) event.size - 1)
            return fail (eventStart, "the track ends inside a channel message");
        for (int i = 1; i < event.size; ++i, ++at)
        {
            event.bytes[(size_t) i] = (std::uint8_t) bytes[at];
            if (event.bytes[(size_t) i] >= 0x80)
                return fail (at, "data byte " + hexByte (event.bytes[(size_t) i]) + " is above 127");
        }
        return true;
    }

    // Note-offs before note-ons at one tick. The comparison is the one the
    // framework's reader sorts with; it is not a strict weak order, so the
    // outcome depends on the sorting algorithm too: keep std::stable_sort.
    static void orderEventsAtOneTick (Track& track)
    {
        std::stable_sort (track.begin(), track.end(), [] (const TrackEvent& a, const TrackEvent& b)
                          {
                              if (a.ticks < b.ticks)
                                  return true;
                              if (b.ticks < a.ticks)
                                  return false;
                              return a.isNoteOff() && b.isNoteOn(); });
    }

    // A note-on for a key that is already sounding on its channel gets a
    // note-off (velocity 0) at its own tick, just before it.
    static void endNotesStartedAgain (Track& track)
    {
        std::array<bool, 16 * 128> sounding{};
        Track paired;
        paired.reserve (track.size());
        for (const auto& event : track)
        {
            const auto key = (std::size_t) (event.bytes[0] & 0x0f) * 128 + event.bytes[1];
            if (event.isNoteOn())
            {
                if (sounding[key])
                {
                    auto noteOff = event;
                    noteOff.bytes = { (std::uint8_t) (0x80 | (event.bytes[0] & 0x0f)), event.bytes[1], 0 };
                    paired.push_back (noteOff);
                }
                sounding[key] = true;
            }
            else if (event.isNoteOff())
            {
                sounding[key] = false;
            }
            paired.push_back (event);
        }
        track = std::move (paired);
    }

    // Ticks to seconds: the tempo map is every tempo and time-signature
    // event of every track, by tick; a time signature changes nothing but
    // splits the sum where it stands, so the rounding matches the
    // framework's to the last bit. The state after each tick of the map is
    // kept, so each event costs a binary search.
    static void placeInTime (const std::vector<Track>& tracks, const Division& division, MidiFileContents& contents)
    {
        struct MapPoint
        {
            std::uint64_t ticks;
            bool isTempo;
            std::uint32_t microsecondsPerQuarter;
        };
        std::vector<MapPoint> points;
        for (const auto kind : { TrackEvent::Kind::tempo, TrackEvent::Kind::timeSignature })
            for (const auto& track : tracks)
                for (const auto& event : track)
                    if (event.kind == kind)
                        points.push_back ({ event.ticks, kind == TrackEvent::Kind::tempo, event.microsecondsPerQuarter });
        std::stable_sort (points.begin(), points.end(), [] (const MapPoint& a, const MapPoint& b)
                          { return a.ticks < b.ticks; });

        struct Segment
        {
            double startTicks = 0.0;
            double startSeconds = 0.0;
            double secondsPerTick = 0.0;
        };
        const double tickLength = division.ticksPerQuarter > 0 ? 1.0 / division.ticksPerQuarter : 0.0;
        std::vector<std::uint64_t> segmentTicks;
        std::vector<Segment> segments;
        Segment current{ 0.0, 0.0, 0.5 * tickLength }; // 120 BPM until a tempo event
        for (std::size_t i = 0; i < points.size();)
        {
            const auto ticks = points[i].ticks;
            current.startSeconds += ((double) ticks - current.startTicks) * current.secondsPerTick;
            current.startTicks = (double) ticks;
            for (; i < points.size() && points[i].ticks == ticks; ++i)
                if (points[i].isTempo)
                    current.secondsPerTick = tickLength * (points[i].microsecondsPerQuarter / 1000000.0);
            segmentTicks.push_back (ticks);
            segments.push_back (current);
        }

        const auto seconds = [&] (std::uint64_t ticks)
        {
            if (division.smpteTicksPerSecond > 0.0)
                return (double) ticks / division.smpteTicksPerSecond;
            // The segment begun by the last map tick before this one; an
            // event at a map tick is timed by the tempo before it.
            const auto after = std::lower_bound (segmentTicks.begin(), segmentTicks.end(), ticks);
            const auto& segment = after == segmentTicks.begin() ? Segment{ 0.0, 0.0, 0.5 * tickLength }
                                                                : segments[(std::size_t) (after - segmentTicks.begin()) - 1];
            return segment.startSeconds + ((double) ticks - segment.startTicks) * segment.secondsPerTick;
        };

        for (const auto& track : tracks)
        {
            for (const auto& event : track)
            {
                if (event.kind == TrackEvent::Kind::channel)
                    contents.events.push_back ({ seconds (event.ticks), event.bytes, event.size });
                else if (event.kind == TrackEvent::Kind::tempo)
                    contents.tempo.push_back ({ seconds (event.ticks), event.microsecondsPerQuarter });
            }
        }

        const auto byTime = [] (const auto& a, const auto& b)
        { return a.timeSeconds < b.timeSeconds; };
        std::stable_sort (contents.events.begin(), contents.events.end(), byTime);
        std::stable_sort (contents.tempo.begin(), contents.tempo.end(), byTime);
    }

    std::string_view bytes;
    std::string error;
    int trackNumber = 0;
};
} // namespace

MidiFileContents readStandardMidiFile (std::string_view bytes)
{
    return Reader (bytes).read();
}
} // namespace kelvo::files
