#pragma once

#include "../midi/MidiDecoder.h"
#include "LatestValue.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// The processor's expression settings (MPE zones and bend ranges, the
// PRESSURE and SLIDE routes), which both threads change: the editor or a
// state sets them on the message thread (or a host's own thread), and a
// controller's configuration or bend-range message changes the zones on
// the audio thread. Each way goes through a LatestValue, so the audio
// thread takes no lock; the other side serialises on a mutex that only it
// takes. Every set is numbered, and the audio thread's reports carry the
// number of the last set it took, so a report made before a set cannot
// undo it.
class ProcessorExpression
{
public:
    // Any thread but the audio thread.
    void set (const kelvo::ExpressionSettings& settings);
    // The routes only: the zones stay as they are now, a controller's
    // latest configuration included.
    void setRoutes (const kelvo::ExpressionRoutes& routes);
    // The settings last set, with the zones as the audio thread last
    // changed them since: what a state saves and the editor shows.
    kelvo::ExpressionSettings get() const;

    // Audio thread, at the start of a block: newer settings reach the decoder.
    void applyTo (kelvo::MidiDecoder& decoder) noexcept
    {
        if (! toAudio.acquire())
            return;
        decoder.apply (toAudio.current().settings);
        appliedSet = toAudio.current().number;
    }
    // Audio thread, at the end of a block: zones the decoder changed (from
    // MIDI, or by taking new settings) are reported back.
    void reportFrom (const kelvo::MidiDecoder& decoder) noexcept
    {
        if (decoder.zoneChanges() == reportedChanges)
            return;
        reportedChanges = decoder.zoneChanges();
        fromAudio.writable() = { decoder.zones(), appliedSet };
        fromAudio.publish();
        changes.fetch_add (1);
    }

    // Counts the changes either side made, so a watcher sees that one happened.
    uint32_t revision() const noexcept { return changes.load(); }

private:
    struct Set
    {
        kelvo::ExpressionSettings settings;
        uint32_t number = 0;
    };
    struct Report
    {
        kelvo::MpeZoneLayout zones;
        uint32_t afterSet = 0;
    };

    void publish (const kelvo::ExpressionSettings& settings); // under the mutex
    void takeReportedZones() const;                           // under the mutex

    mutable std::mutex mutex;
    mutable kelvo::ExpressionSettings latest; // under the mutex
    uint32_t numSets = 0;                     // under the mutex
    LatestValue<Set> toAudio;
    mutable LatestValue<Report> fromAudio; // read under the mutex
    uint32_t appliedSet = 0;               // audio thread
    uint32_t reportedChanges = 0;          // audio thread
    std::atomic<uint32_t> changes{ 0 };
};
