#pragma once

#include "LoadedPreset.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

// Tells the host parameter values a second time, once the audio thread has
// run two blocks after the moment the host could not take them in. Two
// such moments are known:
//
// - LV2. The framework's wrapper sends a value the processor reports as a
//   patch:Set from its next run() and then forgets it, whether or not the
//   message fitted into the host's output buffer. A host that first runs
//   the plug-in once with a buffer of a few bytes (to read its latency,
//   right after instantiation and after restoring a session) loses every
//   value Kelvo reports on instantiation and after a state restore. Two
//   blocks later that run is over, and the values are reported again.
// - VST3. The framework's wrapper answers a program the host selects by
//   reporting that program's values back as edits; made off its message
//   thread they wait in a cache until the next block. A host that selects
//   a track's last program and then restores the saved state (no block in
//   between) gets them after the restore and applies them, so the program
//   undoes the restore. Two blocks after the restore those reports have
//   gone out, and each restored value they would undo is set and reported
//   again, unless something else has moved that parameter since.
//
// In every other case nothing is reported twice, so a program the host
// selects on its own still sets its values.
//
// Threads: blockProcessed on the audio thread (one atomic increment);
// flush on the message thread (a 30 Hz timer calls it); the rest on any
// thread but the audio thread. Pending values are kept under a lock the
// audio thread never takes.
class LateValueReport : private juce::Timer
{
public:
    LateValueReport (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& state);
    ~LateValueReport() override;

    // Audio thread, once per host block.
    void blockProcessed() noexcept { blocks.fetch_add (1, std::memory_order_relaxed); }

    // LV2 only: reports every value now and again two blocks later.
    void reportEveryValue();

    // VST3 only: the host (or the framework for it) selects a program.
    void programSelected (int program);
    // The program selected since the last block, if one was, which a state
    // restore now supersedes; asking forgets it.
    std::optional<int> programSelectedBeforeRestore();
    // After a restore that superseded a program: every value in which the
    // restored sound differs from the program's is set and reported again
    // two blocks later, unless its parameter holds neither value by then.
    void reportAgainAfterBlocks (const SoundValues& restored, const SoundValues& program);

    // Message thread: reports whatever is due.
    void flush();

    // Blocks the audio thread has finished.
    uint64_t blocksProcessed() const noexcept { return blocks.load (std::memory_order_relaxed); }

private:
    void timerCallback() override { flush(); }
    bool isDue (int64_t dueAt) const noexcept;

    static constexpr int kBlocksToWait = 2;
    static constexpr int64_t kNothingDue = -1;

    juce::AudioProcessor& processor;
    const bool isLv2;
    const bool isVst3;
    std::array<juce::RangedAudioParameter*, kelvo::kNumParams> parameters{};

    std::atomic<uint64_t> blocks{ 0 };
    static_assert (std::atomic<uint64_t>::is_always_lock_free, "the audio thread counts blocks without a lock");

    std::atomic<int64_t> everyValueDueAt{ kNothingDue };

    // VST3: the program selected and the block count then; the values due.
    juce::CriticalSection lock;
    int selectedProgram = -1;
    uint64_t selectedAtBlock = 0;
    SoundValues restoredValues{};
    SoundValues programValues{};
    std::atomic<int64_t> restoredValuesDueAt{ kNothingDue };
};
