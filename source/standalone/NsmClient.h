#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The session manager's protocol (NSM, API 1.x) as a client speaks it, over
// liblo. One UDP socket carries everything: the announce goes out from it
// and every reply and notice after it, and the server's messages come in on
// it. The socket is watched by the framework's message loop, so handlers
// run on the message thread.
//
// Datagrams are read from the socket here and handed to liblo only when
// files::checkOscMessage finds them well formed (liblo's own reading of a
// malformed datagram can corrupt its heap). Only the messages a client
// receives are handled, each with its argument types checked by liblo;
// anything else is ignored with one line on stderr.
class NsmClient
{
public:
    // What the application does for the session. Each answer is "" for
    // success or a message for the server's /error.
    struct Session
    {
        virtual ~Session() = default;
        // The server's answer to the announce: accepted or refused.
        virtual void announced (bool accepted, const juce::String& message) = 0;
        // message: what to say in the /reply on success.
        virtual juce::String open (const juce::String& path, const juce::String& displayName, const juce::String& clientId, juce::String& message) = 0;
        virtual juce::String save() = 0;
        virtual void showGui (bool show) = 0;
    };

    explicit NsmClient (Session& session);
    ~NsmClient();

    // Sends the announce to url (NSM_URL). Returns "" or why it could not.
    juce::String announce (const juce::String& url, const juce::String& capabilities);

    void reportDirty (bool dirty);
    void reportGuiShown (bool shown);

    // NSM's error codes used here.
    static constexpr int kErrGeneral = -1;
    static constexpr int kErrNoSessionOpen = -6;
    static constexpr int kErrCreateFailed = -10;

private:
    struct Link;
    std::unique_ptr<Link> link;
};
