#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace kelvo_test;

// Values told to a host a second time, two blocks after it could not take
// them in: under LV2 every value after the wrapper prepares and after a
// restore; under VST3 the restored values that a program selected just
// before the restore would undo. flush() is the message thread's timer.
namespace
{
using Wrapper = juce::AudioProcessor::WrapperType;

std::unique_ptr<VantoProcessor> processorFor (Wrapper wrapper)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    auto processor = std::make_unique<VantoProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor->prepareToPlay (48000.0, 64);
    return processor;
}

// The parameters a wrapper hears of while it listens.
struct Heard : juce::AudioProcessorListener
{
    explicit Heard (juce::AudioProcessor& p)
        : processor (p)
    {
        processor.addListener (this);
    }
    ~Heard() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { indices.insert (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& processor;
    std::set<int> indices;
};

void runBlocks (VantoProcessor& processor, int count)
{
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    for (int i = 0; i < count; ++i)
        processor.processBlock (buffer, midi);
}

// "Acid Patch" (cutoff 180 Hz) with the cutoff moved to 2186 Hz, saved.
juce::MemoryBlock editedAcidPatch()
{
    auto source = processorFor (juce::AudioProcessor::wrapperType_Undefined);
    source->setCurrentProgram (4);
    setValue (*source, "cutoff", 2186.0f);
    juce::MemoryBlock state;
    source->getStateInformation (state);
    return state;
}

struct EveryValueCase
{
    const char* name;
    Wrapper wrapper;
    int blocks;   // after the report, before the timer's turn
    int reported; // parameters heard again at that turn
};

const EveryValueCase everyValueCases[] = {
    { "LV2, no block yet", juce::AudioProcessor::wrapperType_LV2, 0, 0 },
    { "LV2, one block (the host's latency run)", juce::AudioProcessor::wrapperType_LV2, 1, 0 },
    { "LV2, two blocks", juce::AudioProcessor::wrapperType_LV2, 2, 64 },
    { "LV2, many blocks", juce::AudioProcessor::wrapperType_LV2, 50, 64 },
    { "VST3", juce::AudioProcessor::wrapperType_VST3, 2, 0 },
    { "Standalone", juce::AudioProcessor::wrapperType_Standalone, 2, 0 },
};
} // namespace

TEST (LateValueReport, everyValueAgainTwoBlocksAfterPrepareAndRestore)
{
    const auto state = editedAcidPatch();
    for (const auto& c : everyValueCases)
    {
        // Once after preparing, once after a restore.
        auto processor = processorFor (c.wrapper);
        for (const char* moment : { "prepare", "restore" })
        {
            if (std::string (moment) == "restore")
                processor->setStateInformation (state.getData(), (int) state.getSize());
            runBlocks (*processor, c.blocks);
            {
                Heard heard (*processor);
                processor->lateReport.flush();
                EXPECT_EQ ((int) heard.indices.size(), c.reported) << c.name << ", after " << moment;
            }
            // Reported again once only.
            runBlocks (*processor, 2);
            Heard heard (*processor);
            processor->lateReport.flush();
            EXPECT_EQ ((int) heard.indices.size(), c.reported == 0 && c.wrapper == juce::AudioProcessor::wrapperType_LV2 ? 64 : 0)
                << c.name << ", after " << moment << ": a second turn";
        }
    }
}

namespace
{
struct RestoreCase
{
    const char* name;
    Wrapper wrapper;
    int programBefore;   // selected before the restore; -1: none
    bool blockBetween;   // a block between that selection and the restore
    float hostAppliesHz; // the cutoff the host sets after the restore; 0: none
    int blocksAfter;     // before the timer's turn
    float expectedHz;    // the cutoff after it
    bool cutoffReported; // heard at that turn
};

// The host applies the program's late report (180 Hz) or someone moves the
// cutoff after the restore (500 Hz). Only the cutoff differs between the
// saved sound and "Acid Patch"; "Init" (program 0) differs in many values.
const RestoreCase restoreCases[] = {
    { "VST3: program, restore, host applies the program's report", juce::AudioProcessor::wrapperType_VST3, 4, false, 180.0f, 2, 2186.0f, true },
    { "VST3: program, restore, nothing applied", juce::AudioProcessor::wrapperType_VST3, 4, false, 0.0f, 2, 2186.0f, true },
    { "VST3: another program, restore, host applies its report", juce::AudioProcessor::wrapperType_VST3, 0, false, 1200.0f, 2, 2186.0f, true },
    { "VST3: not yet two blocks", juce::AudioProcessor::wrapperType_VST3, 4, false, 180.0f, 1, 180.0f, false },
    { "VST3: a block between program and restore", juce::AudioProcessor::wrapperType_VST3, 4, true, 180.0f, 2, 180.0f, false },
    { "VST3: moved by someone else after the restore", juce::AudioProcessor::wrapperType_VST3, 4, false, 500.0f, 2, 500.0f, false },
    { "VST3: no program before the restore", juce::AudioProcessor::wrapperType_VST3, -1, false, 180.0f, 2, 180.0f, false },
    { "LV2: program, restore, host applies the program's value", juce::AudioProcessor::wrapperType_LV2, 4, false, 180.0f, 2, 180.0f, true },
};
} // namespace

TEST (LateValueReport, restoredValuesOutliveAProgramSelectedJustBefore)
{
    const auto state = editedAcidPatch();
    for (const auto& c : restoreCases)
    {
        auto processor = processorFor (c.wrapper);
        if (c.programBefore >= 0)
            processor->setCurrentProgram (c.programBefore);
        if (c.blockBetween)
            runBlocks (*processor, 1);
        processor->setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_NEAR (valueOf (*processor, "cutoff"), 2186.0f, 0.5f) << c.name;
        if (c.hostAppliesHz > 0.0f)
            setValue (*processor, "cutoff", c.hostAppliesHz);
        const auto before = snapshot (*processor);

        runBlocks (*processor, c.blocksAfter);
        Heard heard (*processor);
        processor->lateReport.flush();

        EXPECT_NEAR (valueOf (*processor, "cutoff"), c.expectedHz, 0.5f) << c.name;
        EXPECT_EQ (heard.indices.count (kelvo::param::cutoff) == 1, c.cutoffReported) << c.name;
        // The saved sound and "Acid Patch" differ in the cutoff alone, so
        // under VST3 nothing else is reported after that program.
        if (c.wrapper == juce::AudioProcessor::wrapperType_VST3 && c.programBefore == 4)
        {
            EXPECT_LE (heard.indices.size(), 1u) << c.name;
        }
        // Nothing else moves.
        const auto after = snapshot (*processor);
        for (int i = 0; i < kelvo::kNumParams; ++i)
        {
            if (i == kelvo::param::cutoff)
                continue;
            EXPECT_EQ (after[(size_t) i], before[(size_t) i]) << c.name << ": " << kelvo::paramTable()[i].id;
        }
    }
}
