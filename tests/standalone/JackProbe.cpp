// kelvo_jack_probe: a JACK client for tests that plays MIDI into a client's
// midi_in at exact frames and records its out_1 on the same frame count.
//
//   kelvo_jack_probe CLIENT SECONDS OUT.f32 [--after FILE] [FRAME:HEXBYTES ...]
//
// FRAME counts samples from the probe's first period (put events a second
// or more in, after the connections are made); HEXBYTES is the
// message, e.g. 2000:90457f (note on, A4, velocity 127). The recording is
// raw 32-bit float samples, the first one taken in that same first period,
// so an event and the sound it causes can be compared frame for frame
// (JACK runs the probe once before and once after the client in a period,
// or a period apart when it breaks the loop: a constant the test finds).
// With --after, the frames count from when FILE appears instead, so a test
// can send an event at a moment of its choosing. OUT.f32 may be /dev/null.
// Prints the sample rate and the period size.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Event
{
    unsigned long frame;
    std::vector<unsigned char> bytes;
};

struct Probe
{
    jack_port_t* midiOut = nullptr;
    jack_port_t* audioIn = nullptr;
    std::vector<Event> events;
    std::vector<float> recording;
    std::atomic<unsigned long> framesDone{ 0 };
    std::atomic<bool> started{ true };
    std::atomic<unsigned long> eventsStart{ 0 };
    size_t nextEvent = 0;
};

int process (jack_nframes_t numFrames, void* arg)
{
    auto& probe = *static_cast<Probe*> (arg);
    const unsigned long start = probe.framesDone.load();
    void* midi = jack_port_get_buffer (probe.midiOut, numFrames);
    jack_midi_clear_buffer (midi);
    // started is set after eventsStart, so it is read first.
    const bool started = probe.started.load();
    const unsigned long offset = probe.eventsStart.load();
    while (started && probe.nextEvent < probe.events.size() && probe.events[probe.nextEvent].frame + offset < start + numFrames)
    {
        const auto& event = probe.events[probe.nextEvent++];
        const auto frame = event.frame + offset;
        const auto at = frame < start ? 0 : (jack_nframes_t) (frame - start);
        jack_midi_event_write (midi, at, event.bytes.data(), event.bytes.size());
    }
    const auto* input = static_cast<const float*> (jack_port_get_buffer (probe.audioIn, numFrames));
    for (jack_nframes_t i = 0; i < numFrames && start + i < probe.recording.size(); ++i)
        probe.recording[start + i] = input[i];
    probe.framesDone = start + numFrames;
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: kelvo_jack_probe CLIENT SECONDS OUT.f32 [FRAME:HEXBYTES ...]\n");
        return 2;
    }
    const std::string target = argv[1];
    Probe probe;
    int firstEvent = 4;
    std::string after;
    if (argc > 5 && std::string (argv[4]) == "--after")
    {
        after = argv[5];
        probe.started = false;
        firstEvent = 6;
    }
    for (int i = firstEvent; i < argc; ++i)
    {
        const std::string word = argv[i];
        const auto colon = word.find (':');
        if (colon == std::string::npos || (word.size() - colon - 1) % 2 != 0)
        {
            std::fprintf (stderr, "kelvo_jack_probe: bad event %s\n", argv[i]);
            return 2;
        }
        Event event{ std::strtoul (word.substr (0, colon).c_str(), nullptr, 10), {} };
        for (size_t at = colon + 1; at < word.size(); at += 2)
            event.bytes.push_back ((unsigned char) std::strtoul (word.substr (at, 2).c_str(), nullptr, 16));
        probe.events.push_back (event);
    }

    jack_status_t status{};
    jack_client_t* client = jack_client_open ("kelvo_probe", JackNoStartServer, &status);
    if (client == nullptr)
    {
        std::fprintf (stderr, "kelvo_jack_probe: no JACK server\n");
        return 1;
    }
    const double rate = jack_get_sample_rate (client);
    probe.recording.assign ((size_t) (std::atof (argv[2]) * rate), 0.0f);
    probe.midiOut = jack_port_register (client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    probe.audioIn = jack_port_register (client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback (client, process, &probe);
    // Connections are made once the client runs: events belong well after
    // the start.
    if (jack_activate (client) != 0 || jack_connect (client, jack_port_name (probe.midiOut), (target + ":midi_in").c_str()) != 0 || jack_connect (client, (target + ":out_1").c_str(), jack_port_name (probe.audioIn)) != 0)
    {
        std::fprintf (stderr, "kelvo_jack_probe: cannot connect to %s\n", target.c_str());
        jack_client_close (client);
        return 1;
    }
    std::printf ("%d %d\n", (int) rate, (int) jack_get_buffer_size (client));
    while (probe.framesDone.load() < probe.recording.size() || ! probe.started.load())
    {
        if (! probe.started.load() && ! after.empty())
        {
            if (FILE* go = std::fopen (after.c_str(), "rb"))
            {
                std::fclose (go);
                probe.eventsStart = probe.framesDone.load();
                probe.started = true;
            }
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    // The events' own periods go by before the client closes.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    jack_deactivate (client);
    jack_client_close (client);

    FILE* out = std::fopen (argv[3], "wb");
    if (out == nullptr || std::fwrite (probe.recording.data(), sizeof (float), probe.recording.size(), out) != probe.recording.size())
        return 1;
    std::fclose (out);
    return 0;
}
