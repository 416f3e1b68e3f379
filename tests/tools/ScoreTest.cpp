#include "Score.h"

#include <gtest/gtest.h>

#include <random>

// The renderer's score from the checked MIDI reader against the one it used
// to build through the framework's MidiFile: for valid files the events,
// their bytes and their times, and the tempo map, must be the same to the
// last bit, so every valid file renders as it did.
namespace
{
// The renderer's former reading, kept as the reference.
Score scoreThroughFramework (const std::string& file)
{
    juce::MemoryInputStream stream (file.data(), file.size(), false);
    juce::MidiFile midi;
    int fileType = -1;
    EXPECT_TRUE (midi.readFrom (stream, true, &fileType));
    midi.convertTimestampTicksToSeconds();

    Score score;
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        for (const auto* holder : *midi.getTrack (t))
        {
            const auto& message = holder->message;
            const double time = std::max (0.0, message.getTimeStamp());
            if (message.isTempoMetaEvent())
            {
                const double secondsPerQuarter = message.getTempoSecondsPerQuarterNote();
                if (secondsPerQuarter > 0.0)
                    score.tempo.push_back ({ time, 60.0 / secondsPerQuarter });
            }
            else if (! message.isMetaEvent() && ! message.isSysEx())
            {
                score.events.push_back ({ time, message });
            }
        }
    }
    const auto byTime = [] (const auto& a, const auto& b)
    { return a.timeSeconds < b.timeSeconds; };
    std::stable_sort (score.events.begin(), score.events.end(), byTime);
    std::stable_sort (score.tempo.begin(), score.tempo.end(), byTime);
    return score;
}

void expectSameScore (const std::string& file, const std::string& name)
{
    SCOPED_TRACE (name);
    std::string error;
    const auto read = readScore (file, error);
    ASSERT_TRUE (read.has_value()) << error;
    const auto reference = scoreThroughFramework (file);

    ASSERT_EQ (read->events.size(), reference.events.size());
    for (size_t i = 0; i < reference.events.size(); ++i)
    {
        const auto& ours = read->events[i];
        const auto& theirs = reference.events[i];
        ASSERT_EQ (ours.timeSeconds, theirs.timeSeconds) << "event " << i;
        ASSERT_EQ (ours.message.getRawDataSize(), theirs.message.getRawDataSize()) << "event " << i;
        ASSERT_TRUE (std::equal (ours.message.getRawData(), ours.message.getRawData() + ours.message.getRawDataSize(), theirs.message.getRawData()))
            << "event " << i << ": " << ours.message.getDescription() << " against " << theirs.message.getDescription();
    }
    ASSERT_EQ (read->tempo.size(), reference.tempo.size());
    for (size_t i = 0; i < reference.tempo.size(); ++i)
    {
        EXPECT_EQ (read->tempo[i].timeSeconds, reference.tempo[i].timeSeconds) << "tempo " << i;
        EXPECT_EQ (read->tempo[i].bpm, reference.tempo[i].bpm) << "tempo " << i;
    }
}

std::string bigEndian (uint32_t value, int length)
{
    std::string text;
    for (int i = length - 1; i >= 0; --i)
        text += (char) ((value >> (8 * i)) & 0xff);
    return text;
}

std::string quantity (uint32_t value)
{
    std::string text (1, (char) (value & 0x7f));
    while ((value >>= 7) != 0)
        text.insert (text.begin(), (char) (0x80 | (value & 0x7f)));
    return text;
}

std::string smf (int format, int division, const std::vector<std::string>& tracks)
{
    auto file = "MThd" + bigEndian (6, 4) + bigEndian ((uint32_t) format, 2) + bigEndian ((uint32_t) tracks.size(), 2) + bigEndian ((uint32_t) division, 2);
    for (const auto& body : tracks)
        file += "MTrk" + bigEndian ((uint32_t) body.size(), 4) + body;
    return file;
}

std::string bytes (std::initializer_list<int> values)
{
    std::string text;
    for (const int value : values)
        text += (char) value;
    return text;
}

std::string tempo (uint32_t delta, uint32_t microseconds) { return quantity (delta) + bytes ({ 0xff, 0x51, 0x03 }) + bigEndian (microseconds, 3); }
const std::string endOfTrack = bytes ({ 0x00, 0xff, 0x2f, 0x00 });

// A track of random valid events: every kind of channel message with and
// without running status, many at one tick, notes started again while they
// sound, sysex, text, time signatures and (where asked) tempo changes.
std::string randomTrack (std::mt19937& random, int events, bool withTempo)
{
    std::string body;
    int runningStatus = 0;
    const auto pick = [&random] (int low, int high)
    { return std::uniform_int_distribution<int> (low, high) (random); };
    for (int i = 0; i < events; ++i)
    {
        const int roll = pick (0, 99);
        const uint32_t delta = roll < 40 ? 0 : (roll < 95 ? (uint32_t) pick (1, 200) : (uint32_t) pick (1000, 40000));
        body += quantity (delta);

        const int kind = pick (0, 99);
        if (withTempo && kind < 6)
        {
            body += bytes ({ 0xff, 0x51, 0x03 }) + bigEndian ((uint32_t) pick (200000, 1500000), 3);
        }
        else if (kind < 9)
        {
            body += bytes ({ 0xff, 0x58, 0x04, pick (1, 12), 2, 24, 8 });
        }
        else if (kind < 11)
        {
            body += bytes ({ 0xf0, 0x04, 0x43, 0x10, pick (0, 127), 0xf7 });
        }
        else if (kind < 13)
        {
            body += bytes ({ 0xff, 0x01, 0x03, 'a', 'b', 'c' });
        }
        else
        {
            static const int types[] = { 0x90, 0x90, 0x90, 0x80, 0x80, 0xb0, 0xc0, 0xd0, 0xe0, 0xa0 };
            const int status = types[pick (0, 9)] | pick (0, 1);
            if (status != runningStatus || pick (0, 3) == 0)
                body += (char) status;
            runningStatus = status;
            body += (char) pick (58, 62); // few keys, so notes meet often
            if ((status & 0xf0) != 0xc0 && (status & 0xf0) != 0xd0)
                body += (char) ((status & 0xf0) == 0x90 && pick (0, 3) == 0 ? 0 : pick (0, 127));
        }
    }
    return body + endOfTrack;
}
} // namespace

TEST (Score, ReadsValidFilesAsTheFrameworkDid)
{
    // Type 0: running status, a note-on of velocity 0 as note-off, a sysex,
    // a program change and tempo changes mid-file.
    expectSameScore (smf (0, 96, { bytes ({ 0x00, 0xc0, 5, 0x00, 0x90, 60, 100, 0x00, 64, 90, 0x30, 60, 0, 0x00, 0xf0, 0x03, 0x43, 0x10, 0xf7 }) + tempo (0x10, 428571) + bytes ({ 0x20, 0x80, 64, 0, 0x00, 0x90, 64, 80 }) + tempo (0x00, 700001) + bytes ({ 0x40, 0x80, 64, 0 }) + endOfTrack }),
                     "type 0");

    // Type 1: the tempo changes in the first track, at the ticks of notes in
    // the others, and a time signature between them.
    expectSameScore (smf (1, 480, { tempo (0, 500000) + tempo (960, 333333) + bytes ({ 0x83, 0x60, 0xff, 0x58, 0x04, 3, 2, 24, 8 }) + tempo (480, 600000) + endOfTrack, bytes ({ 0x00, 0x90, 48, 100, 0x87, 0x40, 0x80, 48, 0, 0x00, 0x90, 50, 100, 0x8f, 0x00, 0x80, 50, 64 }) + endOfTrack, bytes ({ 0x87, 0x40, 0x90, 72, 100, 0x00, 0xc1, 3, 0x83, 0x60, 72, 0 }) + endOfTrack }),
                     "type 1");

    expectSameScore (smf (0, 0xe728, { bytes ({ 0x00, 0x90, 60, 100, 0x83, 0x00, 0x80, 60, 0 }) + tempo (0, 300000) + bytes ({ 0x81, 0x00, 0x90, 62, 1 }) + endOfTrack }),
                     "SMPTE 25 frames of 40 ticks");

    std::mt19937 random (20261218);
    const int divisions[] = { 96, 480, 7, 1000, 0xe850, 0xe250 };
    for (int round = 0; round < 12; ++round)
    {
        const int division = divisions[round % 6];
        std::vector<std::string> tracks;
        const int numTracks = round % 3 == 0 ? 1 : 3;
        for (int t = 0; t < numTracks; ++t)
            tracks.push_back (randomTrack (random, 400, true));
        expectSameScore (smf (numTracks == 1 ? 0 : 1, division, tracks), "random file " + std::to_string (round));
    }
}
