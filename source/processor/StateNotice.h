#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

// A message about a restored state (unreadable, or its tuning unreadable),
// posted by whichever thread the host restores on and shown by the editor
// when it next looks, even if it opens later. The newest message wins.
class StateNotice
{
public:
    void post (const juce::String& message)
    {
        const juce::ScopedLock scope (lock);
        pending = message;
        posted.fetch_add (1);
    }

    // Message thread: the message not yet taken, or empty.
    juce::String take()
    {
        const juce::ScopedLock scope (lock);
        return std::exchange (pending, {});
    }

    // Changes with every post, so a timer can look without locking.
    uint32_t revision() const noexcept { return posted.load(); }

private:
    juce::CriticalSection lock;
    juce::String pending;
    std::atomic<uint32_t> posted{ 0 };
};
