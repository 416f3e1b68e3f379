#include "Score.h"

#include <algorithm>

double Score::bpmAt (double timeSeconds) const
{
    double bpm = 120.0;
    for (const auto& change : tempo)
    {
        if (change.timeSeconds > timeSeconds)
            break;
        bpm = change.bpm;
    }
    return bpm;
}

std::optional<Score> loadMidiFile (const juce::File& file, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "MIDI file not found: " + file.getFullPathName();
        return std::nullopt;
    }

    juce::FileInputStream stream (file);
    if (! stream.openedOk())
    {
        error = "cannot read MIDI file: " + file.getFullPathName();
        return std::nullopt;
    }

    juce::MidiFile midi;
    int fileType = -1;
    if (! midi.readFrom (stream, true, &fileType) || midi.getNumTracks() == 0)
    {
        error = "not a readable Standard MIDI File: " + file.getFullPathName();
        return std::nullopt;
    }
    if (fileType != 0 && fileType != 1)
    {
        error = "MIDI file type " + juce::String (fileType) + " is not supported (only types 0 and 1): " + file.getFullPathName();
        return std::nullopt;
    }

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

    const auto byTime = [] (const auto& a, const auto& b) { return a.timeSeconds < b.timeSeconds; };
    std::stable_sort (score.events.begin(), score.events.end(), byTime);
    std::stable_sort (score.tempo.begin(), score.tempo.end(), byTime);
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
    for (int i = 0; i < 8; ++i)
        note (i * beat + 0.25 * beat, 0.5 * beat, bass[i], 110);

    std::stable_sort (score.events.begin(), score.events.end(),
                      [] (const auto& a, const auto& b) { return a.timeSeconds < b.timeSeconds; });
    score.tempo.push_back ({ 0.0, 120.0 });
    return score;
}
