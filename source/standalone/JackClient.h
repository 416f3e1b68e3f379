#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

// Kelvo's own JACK client: two audio outputs (out_1, out_2) and a MIDI
// input (midi_in). Its process callback hands the period's MIDI, each event
// at its frame, to the processor's processBlock together with the output
// ports' buffers, so notes land on their sample as a host's do.
//
// Threads. open, close, attach and detach run on the message thread. The
// process callback runs on JACK's real-time thread and allocates, locks and
// calls the system for nothing: the MIDI buffer is reserved beforehand and
// the audio buffer only points at JACK's. The processor is handed over in
// an atomic; detach waits until a callback that may hold it has finished,
// so the processor can be deleted right after. The server's going away is
// noticed on a JACK thread and only sets a flag, read by serverWentAway().
class JackClient
{
public:
    JackClient();
    ~JackClient();

    // Opens a client without starting a server and registers the ports; the
    // client is activated by activate(). Empty on success, else why not.
    // exactName refuses a name in use instead of taking a numbered one.
    juce::String open (const juce::String& name, bool exactName);
    juce::String activate();
    void close();
    bool isOpen() const noexcept { return client != nullptr; }

    juce::String clientName() const;
    double sampleRate() const;
    int bufferSize() const;
    juce::StringArray portNames() const; // "client:port", outputs first

    // Connects out_1 and out_2 to the first two physical playback ports.
    // Empty on success, else why not.
    juce::String connectToPlayback();

    // The processor must be prepared for sampleRate() and at least
    // bufferSize() samples (a longer period is played in pieces).
    void attach (juce::AudioProcessor& processor, int preparedBlockSize);
    void detach();
    juce::AudioProcessor* attached() const noexcept { return processor.load(); }

    bool serverWentAway() const noexcept { return wentAway.load(); }
    // Counts connections made or broken on Kelvo's ports.
    uint32_t routeChanges() const noexcept { return routes.load(); }

    static constexpr const char* kMidiPortName = "midi_in";

private:
    static int process (uint32_t numFrames, void* self);
    static void serverShutdown (int status, const char* reason, void* self);
    static void portConnected (uint32_t a, uint32_t b, int connect, void* self);
    void render (juce::AudioProcessor& target, uint32_t numFrames);

    jack_client_t* client = nullptr;
    jack_port_t* outputs[2] = {};
    jack_port_t* midiInput = nullptr;

    std::atomic<juce::AudioProcessor*> processor{ nullptr };
    std::atomic<bool> inCallback{ false };
    std::atomic<int> blockLimit{ 0 };
    std::atomic<bool> wentAway{ false };
    std::atomic<uint32_t> routes{ 0 };

    // A period's events, at most this many bytes (6 bytes of bookkeeping
    // each): far more than a period's MIDI port holds on a running server.
    static constexpr int kMidiBytes = 64 << 10;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> audio;

    JUCE_DECLARE_NON_COPYABLE (JackClient)
};
