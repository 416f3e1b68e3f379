/*
 * Connects an audio processor to a JACK server, from opening the client to rendering each period.
 * The order is open, activate, then connectToPlayback, with attach and detach swapping the
 * processor while the client may be running. JACK calls process on its own thread; it renders
 * through the attached processor or writes silence. The atomics processor and inCallback form the
 * handshake that lets the message thread take the processor back, while wentAway and routes carry
 * news the other way.
 */
#include "JackClient.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <thread>

namespace
{
// libjack reports a missing server on stderr in several lines; Kelvo says
// it once in its own words, so those lines are dropped while opening.
void quietJackError (const char*) {}

void printJackError (const char* message)
{
    std::fprintf (stderr, "Kelvo: JACK: %s\n", message);
}
} // namespace

JackClient::JackClient()
{
    midi.ensureSize ((size_t) kMidiBytes);
}

JackClient::~JackClient()
{
    close();
}

juce::String JackClient::open (const juce::String& name, bool exactName)
{
    close();
    // A flag left from an earlier server would report the new client as lost.
    wentAway = false;

    jack_status_t status{};
    // The error function belongs to libjack as a whole, not to one client, so it is swapped only
    // around the open call; later errors are printed.
    jack_set_error_function (quietJackError);
    const int flags = JackNoStartServer | (exactName ? JackUseExactName : 0);
    client = jack_client_open (name.toRawUTF8(), (jack_options_t) flags, &status);
    jack_set_error_function (printJackError);
    if (client == nullptr)
    {
        // The status is a set of bits, several of which can be set at once, so each cause is
        // tested with a mask, the most specific first.
        if ((status & JackNameNotUnique) != 0)
            return "the JACK client name \"" + name + "\" is taken";
        if ((status & JackServerFailed) != 0)
            return "no JACK server is running";
        return "the JACK server refused a client (status 0x" + juce::String::toHexString ((int) status) + ")";
    }

    outputs[0] = jack_port_register (client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput | JackPortIsTerminal, 0);
    outputs[1] = jack_port_register (client, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput | JackPortIsTerminal, 0);
    midiInput = jack_port_register (client, kMidiPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput | JackPortIsTerminal, 0);
    if (outputs[0] == nullptr || outputs[1] == nullptr || midiInput == nullptr)
    {
        close();
        return "the JACK server refused Kelvo's ports";
    }

    // JACK takes callbacks only while a client is inactive, so they are set here, before
    // activate(). The two lambdas adapt JACK's argument types to the plain integers of the private
    // methods, which keeps jack.h out of the header.
    jack_set_process_callback (client, process, this);
    jack_on_info_shutdown (
        client, [] (jack_status_t code, const char* reason, void* self)
        { serverShutdown ((int) code, reason, self); },
        this);
    jack_set_port_connect_callback (
        client, [] (jack_port_id_t a, jack_port_id_t b, int connect, void* self)
        { portConnected (a, b, connect, self); },
        this);
    return {};
}

juce::String JackClient::activate()
{
    if (client == nullptr)
        return "no JACK client";
    // A failure leaves the client open; releasing it is up to the caller.
    if (jack_activate (client) != 0)
        return "the JACK server did not start Kelvo's client";
    return {};
}

void JackClient::close()
{
    if (client == nullptr)
        return;
    detach();
    // After the server has gone, the client only needs its memory freed;
    // jack_client_close does that without a server.
    jack_client_close (client);
    // The pointers are cleared only after the client is closed, because until then process may
    // still run and needs outputs to write silence.
    client = nullptr;
    outputs[0] = outputs[1] = midiInput = nullptr;
}

juce::String JackClient::clientName() const
{
    // JACK may have given a numbered name when open did not ask for an exact one, so the name is
    // read back from the client.
    return client != nullptr ? juce::String::fromUTF8 (jack_get_client_name (client)) : juce::String();
}

double JackClient::sampleRate() const { return client != nullptr ? (double) jack_get_sample_rate (client) : 0.0; }
int JackClient::bufferSize() const { return client != nullptr ? (int) jack_get_buffer_size (client) : 0; }

juce::StringArray JackClient::portNames() const
{
    juce::StringArray names;
    for (auto* port : { outputs[0], outputs[1], midiInput })
        if (port != nullptr)
            names.add (juce::String::fromUTF8 (jack_port_name (port)));
    return names;
}

juce::String JackClient::connectToPlayback()
{
    // The client must also be active, since JACK does not connect the ports of an inactive one.
    if (client == nullptr)
        return "no JACK client";
    // Playback ports are inputs as JACK sees them: they take in what clients send. The list ends
    // with a null pointer.
    const char** playback = jack_get_ports (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    if (playback == nullptr || playback[0] == nullptr)
    {
        jack_free (playback);
        return "the JACK server has no playback ports";
    }
    juce::String problem;
    for (int i = 0; i < 2; ++i)
    {
        // A mono card gets both sides on its one port.
        const char* target = playback[1] != nullptr ? playback[i] : playback[0];
        // EEXIST means the connection is already there, which is as good as making it. A failure
        // on one side does not keep the other from being tried.
        const int result = jack_connect (client, jack_port_name (outputs[i]), target);
        if (result != 0 && result != EEXIST)
            problem = juce::String ("cannot connect to ") + target;
    }
    jack_free (playback);
    return problem;
}

void JackClient::attach (juce::AudioProcessor& target, int preparedBlockSize)
{
    detach();
    // At least 1, because render advances by this limit and would never finish with 0. It is
    // stored before the processor, so a callback that sees the new processor also sees its limit;
    // that is why render can load it relaxed.
    blockLimit = juce::jmax (1, preparedBlockSize);
    processor = &target;
}

void JackClient::detach()
{
    // Both sides use sequentially consistent order: either the callback sees
    // no processor, or this sees the callback running and waits for it.
    processor = nullptr;
    while (inCallback.load())
        std::this_thread::yield();
}

int JackClient::process (uint32_t numFrames, void* self)
{
    auto& me = *static_cast<JackClient*> (self);
    // Set before the processor is loaded: the other way round, detach could find the flag false
    // while this callback already holds the pointer.
    me.inCallback = true;
    if (auto* target = me.processor.load())
    {
        me.render (*target, numFrames);
    }
    else
    {
        // JACK does not promise an empty buffer, so leaving it alone could play old samples.
        for (auto* port : me.outputs)
            juce::FloatVectorOperations::clear (static_cast<float*> (jack_port_get_buffer (port, numFrames)), (int) numFrames);
    }
    me.inCallback = false;
    return 0;
}

void JackClient::render (juce::AudioProcessor& target, uint32_t numFrames)
{
    const juce::ScopedNoDenormals noDenormals;
    float* channels[2] = { static_cast<float*> (jack_port_get_buffer (outputs[0], numFrames)),
                           static_cast<float*> (jack_port_get_buffer (outputs[1], numFrames)) };
    void* midiPort = jack_port_get_buffer (midiInput, numFrames);
    const uint32_t numEvents = jack_midi_get_event_count (midiPort);
    const auto limit = (uint32_t) blockLimit.load (std::memory_order_relaxed);

    uint32_t nextEvent = 0;
    jack_midi_event_t event{};
    // JACK delivers events in time order, so one forward position serves the whole period, and an
    // event read too early for one piece stays pending for the next.
    bool eventPending = nextEvent < numEvents && jack_midi_event_get (&event, midiPort, nextEvent) == 0;

    // A period longer than the processor was prepared for goes in pieces.
    for (uint32_t start = 0; start < numFrames; start += limit)
    {
        // With a limit of 256, a period of 600 frames runs as 256, 256 and 88.
        const uint32_t length = juce::jmin (limit, numFrames - start);
        midi.clear();
        while (eventPending && event.time < start + length)
        {
            // Bytes beyond the reserve would make the buffer allocate: such
            // a flood is dropped rather than played late.
            const bool fits = midi.data.size() + 6 + (int) event.size <= kMidiBytes;
            // Offsets count from the piece's start: frame 300 in the piece starting at 256 becomes
            // 44. jmax keeps the unsigned subtraction from wrapping.
            if (event.size > 0 && fits)
                midi.addEvent (event.buffer, (int) event.size, (int) (juce::jmax (event.time, start) - start));
            // Dropped events move the position on too, or the loop would stay on them.
            ++nextEvent;
            eventPending = nextEvent < numEvents && jack_midi_event_get (&event, midiPort, nextEvent) == 0;
        }
        audio.setDataToReferTo (channels, 2, (int) start, (int) length);
        target.processBlock (audio, midi);
    }
}

void JackClient::serverShutdown (int, const char*, void* self)
{
    // The client pointer stays set, so isOpen() remains true until close() is called on the
    // message thread.
    static_cast<JackClient*> (self)->wentAway = true;
}

void JackClient::portConnected (uint32_t a, uint32_t b, int, void* self)
{
    auto& me = *static_cast<JackClient*> (self);
    if (me.client == nullptr)
        return;
    // A port that is going away (its client quit) is no longer found.
    for (const auto id : { a, b })
        if (const auto* port = jack_port_by_id (me.client, id); port != nullptr && jack_port_is_mine (me.client, port))
        {
            // Breaking a connection raises the count as well, so it shows that routes changed, not
            // how many exist.
            ++me.routes;
            return;
        }
}
