#pragma once

#include "../params/ParamTable.h"
#include "../state/StateFormat.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

// Which MIDI controller moves which parameter, as the user taught it: a
// "learn" waits for the next controller that moves and binds it. Each
// controller moves at most one parameter and each parameter answers to at
// most one controller. The table is atomics only, read (and, when learning,
// written) by the audio thread without a lock.
class MidiLearn
{
public:
    // Controller numbers 0..127, then channel pressure (aftertouch).
    static constexpr int kChannelPressure = kelvo::state::kChannelPressureSource;
    static constexpr int kNumSources = 129;
    static constexpr int kNone = -1;

    MidiLearn();

    // The mod wheel, the sustain pedal and the channel-mode messages
    // (120..127) keep their fixed meaning and are never bound.
    static bool isLearnable (int source) noexcept;
    // "CC 74" or "Channel pressure".
    static juce::String sourceName (int source);

    // Message thread.
    void learn (int param) noexcept;
    void cancelLearning() noexcept { learning.store (kNone); }
    int learningParam() const noexcept { return learning.load(); }
    void bind (int source, int param) noexcept;
    void forget (int param) noexcept;
    void forgetAll() noexcept;
    int sourceOf (int param) const noexcept;

    // Counts every change of the bindings, so a watcher sees that one happened.
    uint32_t revision() const noexcept { return changes.load(); }

    // Audio thread: the parameter this controller moves, or kNone; a
    // learnable controller arriving while a learn waits is bound first.
    int paramFor (int source) noexcept
    {
        if ((unsigned) source >= (unsigned) kNumSources)
            return kNone;
        int waiting = learning.load (std::memory_order_relaxed);
        if (waiting != kNone && isLearnable (source) && learning.compare_exchange_strong (waiting, kNone))
            bind (source, waiting);
        return paramOfSource[(size_t) source].load (std::memory_order_relaxed);
    }

    // Every binding, by controller (channel pressure last), as a state
    // block stores them.
    std::vector<kelvo::state::MidiBinding> bindings() const;
    // Replaces every binding; ones naming an unknown parameter or an
    // unlearnable controller are skipped, the rest still apply. (A state
    // block without bindings leaves them as they are: they belong to the
    // player's controller more than to the sound.)
    void setBindings (const std::vector<kelvo::state::MidiBinding>& stored);
    // The same as the MIDI-learn file's element.
    juce::ValueTree toTree() const;
    void fromTree (const juce::ValueTree& tree);

private:
    std::array<std::atomic<int>, kNumSources> paramOfSource;
    std::atomic<int> learning{ kNone };
    std::atomic<uint32_t> changes{ 0 };
};
