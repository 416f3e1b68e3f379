/*
 * Supplies the timed events and tempo changes that a render plays, from a Standard MIDI File or a
 * built-in phrase. loadMidiFile reads the bytes and readScore converts them; both return nothing
 * and set the error on failure. bpmAt expects the tempo changes in time order.
 */
#include "Score.h"

#include "files/PrintableText.h"
#include "files/RegularFile.h"
#include "files/StandardMidiFile.h"

#include <algorithm>

double Score::bpmAt (double timeSeconds) const
{
    double bpm = 120.0;
    for (const auto& change : tempo)
    {
        // A change at exactly this time already counts; before the first one, 120 applies.
        if (change.timeSeconds > timeSeconds)
            break;
        bpm = change.bpm;
    }
    return bpm;
}

std::optional<Score> readScore (std::string_view bytes, std::string& error)
{
    const auto contents = kelvo::files::readStandardMidiFile (bytes);
    if (! contents.ok())
    {
        error = contents.error;
        return std::nullopt;
    }

    Score score;
    score.events.reserve (contents.events.size());
    for (const auto& event : contents.events)
        score.events.push_back ({ event.timeSeconds, juce::MidiMessage (event.bytes.data(), event.size, event.timeSeconds) });
    // 500000 microseconds are 0.5 s, and 60 / 0.5 gives 120 BPM.
    for (const auto& change : contents.tempo)
        score.tempo.push_back ({ change.timeSeconds, 60.0 / (change.microsecondsPerQuarter / 1000000.0) });
    return score;
}

std::optional<Score> loadMidiFile (const std::string& path, std::string& error)
{
    const auto shownPath = kelvo::files::printable (path);
    const auto file = kelvo::files::readRegularFile (path, kelvo::files::kMaxMidiFileBytes);
    if (! file.ok())
    {
        error = "cannot read MIDI file " + shownPath + ": " + file.error;
        return std::nullopt;
    }

    auto score = readScore (file.bytes, error);
    if (! score)
        error = "cannot play MIDI file " + shownPath + ": " + kelvo::files::printable (error);
    return score;
}

Score demoScore()
{
    Score score;
    const double beat = 0.5; // seconds at 120 BPM

    const auto note = [&score] (double start, double length, int number, int velocity)
    {
        score.events.push_back ({ start, juce::MidiMessage::noteOn (1, number, (juce::uint8) velocity) });
        score.events.push_back ({ start + length, juce::MidiMessage::noteOff (1, number) });
    };

    for (int n : { 57, 60, 64, 67 }) // A minor seventh, held for a bar
        note (0.0, 4 * beat, n, 90);
    for (int n : { 53, 57, 60, 64 }) // F major seventh
        note (4 * beat, 4 * beat, n, 90);

    const int melody[] = { 76, 74, 72, 71, 72, 74, 76, 79 };
    for (int i = 0; i < 8; ++i)
        note (i * beat, 0.9 * beat, melody[i], 100);

    const int bass[] = { 33, 33, 45, 33, 29, 29, 41, 29 };
    // Each bass note enters a quarter beat late: the first sounds from 0.125 s to 0.375 s.
    for (int i = 0; i < 8; ++i)
        note (i * beat + 0.25 * beat, 0.5 * beat, bass[i], 110);

    // Notes were added voice by voice, so they are put in time order here. Stability keeps the
    // first chord's note-offs at 2 s ahead of the second chord's note-ons, which matters for the
    // keys they share.
    std::stable_sort (score.events.begin(), score.events.end(),
                      [] (const auto& a, const auto& b)
                      { return a.timeSeconds < b.timeSeconds; });
    score.tempo.push_back ({ 0.0, 120.0 });
    return score;
}
