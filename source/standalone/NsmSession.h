#pragma once

#include "NsmClient.h"

#include "../processor/LoadedPreset.h"

#include <juce_events/juce_events.h>

#include <functional>

class VantoProcessor;

// Kelvo in a session manager's session. The session gives a folder (the
// path of /nsm/client/open); Kelvo keeps its state there in one file,
// Kelvo.state, the same state block "Save current state" writes:
//
// - open: a folder without the file is a new session and starts from
//   "Init"; a file that cannot be read plays "Init" too, says why, and is
//   left as it is until the user saves. A folder Kelvo cannot create or
//   write is refused with an error and changes nothing. The JACK client
//   takes the session's client id as its name.
// - save: the state is written atomically (kelvo::replaceFileAtomically).
// - dirty: a timer compares the sound's values, the tuning's and the MIDI
//   bindings' change counters and the JACK connections' with those at the
//   last open or save, and reports is_dirty once when they differ and
//   is_clean after a save.
// - A server that does not answer the announce within five seconds, or
//   refuses it, leaves Kelvo to start on its own (startAlone).
class NsmSession : private NsmClient::Session, private juce::Timer
{
public:
    struct App
    {
        std::function<VantoProcessor*()> processor;
        std::function<void (const juce::String& clientId)> useClientName;
        std::function<void()> startAlone;
        std::function<bool (bool show)> showGui; // returns whether the window is shown now
        std::function<bool()> guiShown;
        std::function<uint32_t()> routeChanges;
        std::function<void (const juce::String& message, bool problem)> report;
        bool hasGui = true;
    };

    explicit NsmSession (App app);
    ~NsmSession() override;

    // False when the announce could not be sent (already reported).
    bool start (const juce::String& url);
    bool isOpen() const noexcept { return stateFile != juce::File(); }
    // The window was shown or hidden by the user.
    void guiChanged (bool shown) { client.reportGuiShown (shown); }

    static constexpr const char* kStateFileName = "Kelvo.state";

private:
    void announced (bool accepted, const juce::String& message) override;
    juce::String open (const juce::String& path, const juce::String& displayName, const juce::String& clientId, juce::String& message) override;
    juce::String save() override;
    void showGui (bool show) override;
    void timerCallback() override;

    struct Fingerprint
    {
        SoundValues values{};
        uint32_t tuning = 0, bindings = 0, expression = 0, routes = 0;
        bool operator== (const Fingerprint& other) const;
    };
    Fingerprint fingerprint() const;
    void markClean();
    void startAloneOnce();

    App app;
    NsmClient client{ *this };
    juce::File stateFile;
    Fingerprint clean;
    bool dirtyReported = false;
    bool answered = false;
    bool startedAlone = false;
    int ticksToGiveUp = 0;
};
