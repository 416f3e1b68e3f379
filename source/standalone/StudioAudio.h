#pragma once

#include "JackClient.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>

// Which audio path plays the processor, and keeping it playing. With a JACK
// server running, Kelvo's own JACK client (JackClient) plays it and the
// framework's device stays closed; without one, the framework's device
// manager and player play it through ALSA as they always have. Only one of
// the two ever calls processBlock.
//
// Everything here runs on the message thread. A timer watches for a server
// that has gone away (reported, then a new client is tried every two
// seconds until one opens) and for a processor the window has replaced
// ("Reset to default state"), which the JACK client then plays instead.
class StudioAudio : private juce::Timer
{
public:
    struct Setup
    {
        juce::String clientName = "Kelvo";
        bool exactName = false; // the name was asked for: refuse a numbered one
        bool connectOutputs = false;
        bool hasWindow = true; // where the user can pick another device
    };

    // report says something to the user: problem is true for trouble.
    StudioAudio (juce::AudioDeviceManager& devices, juce::AudioProcessorPlayer& player,
                 std::function<juce::AudioProcessor*()> currentProcessor,
                 std::function<void (const juce::String& message, bool problem)> report);
    ~StudioAudio() override;

    // Picks the path: JACK when a server takes Kelvo's client, else the
    // framework's device. Says which, with the ports or the device.
    void start (const Setup& setup);

    // The JACK client under a new name (a session manager's client id).
    void rename (const juce::String& clientName);

    bool onJack() const noexcept { return jack.isOpen() || waitingForJack; }
    uint32_t routeChanges() const noexcept { return jack.routeChanges() + routeEpoch; }
    // Lets go of the processor and closes the JACK client (before quitting).
    void stop();

private:
    void timerCallback() override;
    bool openJack (bool quietWhenNoServer);
    void attachProcessor();
    void describeFrameworkDevice();

    juce::AudioDeviceManager& devices;
    juce::AudioProcessorPlayer& player;
    std::function<juce::AudioProcessor*()> currentProcessor;
    std::function<void (const juce::String&, bool)> report;

    JackClient jack;
    Setup setup;
    bool waitingForJack = false;
    int ticksToRetry = 0;
    uint32_t routeEpoch = 0; // route changes of clients closed before
};
