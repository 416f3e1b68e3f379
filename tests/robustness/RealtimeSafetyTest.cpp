#include "RandomPerformance.h"
#include "RealtimeGuard.h"

#include "presets/Presets.h"
#include "processor/VantoProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

struct PreparedProcessor
{
    explicit PreparedProcessor (int preset, double rate = kRate, int block = kBlock)
    {
        processor.setCurrentProgram (preset);
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
    }

    VantoProcessor processor;
};

float peakOf (const juce::AudioBuffer<float>& buffer)
{
    return buffer.getMagnitude (0, buffer.getNumSamples());
}

// One block on the audio thread: no allocation, and no lock but the
// keyboard state's.
::testing::AssertionResult rendersInRealTime (VantoProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    RealtimeGuard::Scope audioThread;
    processor.processBlock (buffer, midi);
    const auto counts = audioThread.counts();
    if (counts.allocations != 0 || counts.locks > 1)
        return ::testing::AssertionFailure() << counts.allocations << " allocations, " << counts.locks << " locks";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult finiteAndWithinFullScale (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int s = 0; s < buffer.getNumSamples(); ++s)
            if (! (std::abs (buffer.getSample (channel, s)) <= 1.0f))
                return ::testing::AssertionFailure() << "sample " << s << ": " << buffer.getSample (channel, s);
    return ::testing::AssertionSuccess();
}
} // namespace

// Once prepared, the audio callback neither allocates nor locks, whatever
// the preset and the MIDI; the one lock allowed is the framework's keyboard
// state, taken once per block to merge on-screen notes.
TEST (RealtimeSafety, processBlockNeitherAllocatesNorLocks)
{
    for (int preset = 0; preset < (int) kelvo::presets().size(); ++preset)
    {
        PreparedProcessor prepared (preset);
        RandomPerformance performance ((uint32_t) preset + 1);

        constexpr int numBlocks = 64;
        std::vector<juce::MidiBuffer> script ((size_t) numBlocks);
        for (auto& midi : script)
            performance.nextBlock (midi, kBlock);

        juce::AudioBuffer<float> buffer (2, kBlock);
        for (int block = 0; block < numBlocks; ++block)
        {
            if (block % 4 == 0)
                performance.automate (prepared.processor, 4); // host thread's business, not counted

            RealtimeGuard::Scope audioThread;
            prepared.processor.processBlock (buffer, script[(size_t) block]);
            const auto counts = audioThread.counts();

            ASSERT_EQ (counts.allocations, 0) << "preset " << preset << " block " << block;
            ASSERT_LE (counts.locks, 1) << "preset " << preset << " block " << block;
        }
    }
}

// A block longer than the prepared size may grow the render buffers once;
// the next block of that size allocates nothing.
TEST (RealtimeSafety, overlongBlockGrowsBuffersOnce)
{
    PreparedProcessor prepared (0, kRate, 128);
    juce::AudioBuffer<float> buffer (2, 1024);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 500);

    {
        RealtimeGuard::Scope first;
        prepared.processor.processBlock (buffer, midi);
        EXPECT_GT (first.counts().allocations, 0);
    }
    {
        RealtimeGuard::Scope second;
        prepared.processor.processBlock (buffer, midi);
        EXPECT_EQ (second.counts().allocations, 0);
    }
}

// Preparing again (a new rate and block size) while notes hang and the
// effects ring leaves nothing behind, and the instrument plays normally
// afterwards.
TEST (RealtimeSafety, prepareAgainLeavesNoStaleSound)
{
    PreparedProcessor prepared (10); // a pad with echo and reverb, if the bank has it
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer chord;
    for (int note : { 48, 55, 60, 64, 67 })
        chord.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110), 0);

    prepared.processor.processBlock (buffer, chord);
    juce::MidiBuffer none;
    for (int i = 0; i < 40; ++i)
        prepared.processor.processBlock (buffer, none);

    prepared.processor.prepareToPlay (96000.0, 128);
    juce::AudioBuffer<float> after (2, 128);
    for (int i = 0; i < 20; ++i)
    {
        prepared.processor.processBlock (after, none);
        ASSERT_EQ (peakOf (after), 0.0f) << "block " << i << " after prepareToPlay";
    }

    juce::MidiBuffer note;
    note.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    prepared.processor.processBlock (after, note);
    float loudest = peakOf (after);
    for (int i = 0; i < 40; ++i)
    {
        prepared.processor.processBlock (after, none);
        for (int channel = 0; channel < 2; ++channel)
            for (int s = 0; s < after.getNumSamples(); ++s)
                ASSERT_TRUE (std::isfinite (after.getSample (channel, s)));
        loudest = std::max (loudest, peakOf (after));
    }
    EXPECT_GT (loudest, 0.01f) << "a note after re-preparing must sound";
    EXPECT_LE (loudest, 1.0f);
}

// The guard itself must see what it is there to catch, or the checks above
// would pass vacuously.
TEST (RealtimeSafety, guardSeesAllocationsAndLocks)
{
    std::mutex mutex;
    RealtimeGuard::Scope scope;
    auto* block = new std::vector<int> (16);
    {
        const std::lock_guard<std::mutex> lock (mutex);
    }
    delete block;
    EXPECT_EQ (scope.counts().allocations, 2);
    EXPECT_EQ (scope.counts().locks, 1);
}

// Dense controller traffic on bound and unbound controllers, channel
// pressure, program changes and a learn completing on the audio thread:
// nothing allocates or locks, and every value the engine sees stays inside
// its parameter's range.
TEST (RealtimeSafety, learnedControllersNeitherAllocateNorLockAndStayInRange)
{
    PreparedProcessor prepared (4);
    auto& processor = prepared.processor;
    for (const auto& [source, id] : { std::pair { 20, "cutoff" }, { 21, "reso" }, { 74, "v1wave" }, { 75, "vmode" }, { 2, "c1amt" },
                                      { MidiLearn::kChannelPressure, "volume" } })
        processor.midiLearn.bind (source, kelvo::findParam (id));

    RandomPerformance performance (77);
    constexpr int numBlocks = 200;
    std::vector<juce::MidiBuffer> script ((size_t) numBlocks);
    for (auto& midi : script)
    {
        performance.nextBlock (midi, kBlock);
        for (int i = 0; i < 48; ++i)
        {
            const int position = performance.pick (0, kBlock - 1);
            const int channel = performance.pick (1, 16);
            if (i % 8 == 0)
                midi.addEvent (juce::MidiMessage::channelPressureChange (channel, performance.pick (0, 127)), position);
            else if (i % 17 == 0)
                midi.addEvent (juce::MidiMessage::programChange (channel, performance.pick (0, 127)), position);
            else
                midi.addEvent (juce::MidiMessage::controllerEvent (channel, performance.pick (0, 119), performance.pick (0, 127)), position);
        }
    }

    juce::AudioBuffer<float> buffer (2, kBlock);
    for (int block = 0; block < numBlocks; ++block)
    {
        if (block == 100)
            processor.midiLearn.learn (kelvo::findParam ("fkey")); // the next controller binds on the audio thread
        {
            RealtimeGuard::Scope audioThread;
            processor.processBlock (buffer, script[(size_t) block]);
            const auto counts = audioThread.counts();
            ASSERT_EQ (counts.allocations, 0) << "block " << block;
            ASSERT_LE (counts.locks, 1) << "block " << block;
        }

        for (int channel = 0; channel < 2; ++channel)
            for (int s = 0; s < kBlock; ++s)
                ASSERT_TRUE (std::isfinite (buffer.getSample (channel, s)) && std::abs (buffer.getSample (channel, s)) <= 1.0f) << "block " << block;
        for (int i = 0; i < kelvo::kNumParams; ++i)
        {
            const auto& row = kelvo::paramTable()[i];
            ASSERT_GE (processor.getEngine().params[i], row.min) << row.id;
            ASSERT_LE (processor.getEngine().params[i], row.max) << row.id;
        }
        if (block % 10 == 0)
            processor.controllerRelay.flush(); // the message thread's turn
    }
    EXPECT_NE (processor.midiLearn.sourceOf (kelvo::findParam ("fkey")), MidiLearn::kNone);
}

// An expressive controller's dense traffic on every channel, with the
// expression settings changed from another thread between blocks: nothing
// allocates or locks, the output stays finite and bounded, the zones stay
// coherent, and note-offs for everything leave no note held.
TEST (RealtimeSafety, denseMpeTrafficNeitherAllocatesNorLocks)
{
    PreparedProcessor prepared (19);
    auto& processor = prepared.processor;
    RandomPerformance performance (2027);
    constexpr int numBlocks = 300;
    std::vector<juce::MidiBuffer> script ((size_t) numBlocks);
    for (auto& midi : script)
        performance.nextExpressiveBlock (midi, kBlock);

    juce::AudioBuffer<float> buffer (2, kBlock);
    for (int block = 0; block < numBlocks; ++block)
    {
        if (block % 25 == 0)
        {
            kelvo::ExpressionSettings settings;
            if (block % 50 == 0)
                settings.zones = kelvo::ExpressionSettings::defaultZones();
            settings.routes.pressure = { performance.pick (0, 12), performance.pick (-8, 8) / 8.0f };
            settings.routes.slide = { performance.pick (0, 12), performance.pick (-8, 8) / 8.0f };
            processor.expression.set (settings);
        }
        ASSERT_TRUE (rendersInRealTime (processor, buffer, script[(size_t) block])) << "block " << block;
        ASSERT_TRUE (finiteAndWithinFullScale (buffer)) << "block " << block;
        const auto zones = processor.expression.get().zones;
        ASSERT_EQ (zones, zones.coherent()) << "block " << block;
    }

    juce::MidiBuffer releases;
    for (int channel = 1; channel <= 16; ++channel)
    {
        releases.addEvent (juce::MidiMessage::controllerEvent (channel, 64, 0), 0);
        for (int note = 0; note < 128; ++note)
            releases.addEvent (juce::MidiMessage::noteOff (channel, note), 0);
    }
    processor.processBlock (buffer, releases);
    for (const auto& voice : processor.getEngine().voices)
        EXPECT_FALSE (voice.gate || voice.sustained);
}
