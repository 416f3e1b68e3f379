#pragma once

#include <atomic>

// Hands a value of plain data from one writer thread to the audio thread
// without a lock or an allocation: three slots, one the writer fills, one
// the reader reads, and one in between, swapped atomically. The reader
// always gets the newest value published; older ones are simply overwritten.
// One writer at a time (callers serialise their writes), one reader.
template <typename Value>
class LatestValue
{
public:
    // Writer: fill this slot, then publish it.
    Value& writable() noexcept { return slots[writing]; }

    void publish() noexcept { writing = middle.exchange (writing | kFresh, std::memory_order_acq_rel) & kSlotMask; }

    // Reader: true (and `current` changed) when a newer value was published.
    bool acquire() noexcept
    {
        if ((middle.load (std::memory_order_acquire) & kFresh) == 0)
            return false;
        reading = middle.exchange (reading, std::memory_order_acq_rel) & kSlotMask;
        return true;
    }

    const Value& current() const noexcept { return slots[reading]; }

private:
    static constexpr int kFresh = 4;
    static constexpr int kSlotMask = 3;

    Value slots[3]{};
    int writing = 0;
    std::atomic<int> middle{ 1 };
    int reading = 2;
};
