#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

using namespace kelvo_test;

// What a format's wrapper hears from the processor. The LV2 wrapper tells
// its host a value only when it hears of it, so under LV2 every parameter
// is heard when the wrapper prepares the processor and after a state
// restore; every other format hears only the values that change, as a
// VST3 host always has.
namespace
{
using Wrapper = juce::AudioProcessor::WrapperType;

// The wrapper type is taken from a per-thread setting at construction.
std::unique_ptr<VantoProcessor> processorFor (Wrapper wrapper)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    auto processor = std::make_unique<VantoProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

// Records which parameters were heard and whether each was heard at the
// value it holds.
struct WrapperListener : juce::AudioProcessorListener
{
    explicit WrapperListener (juce::AudioProcessor& p)
        : processor (p)
    {
        processor.addListener (this);
    }
    ~WrapperListener() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        heard.insert (index);
        ++messages;
        heardCurrentValues = heardCurrentValues && std::abs (value - processor.getParameters()[index]->getValue()) < 1.0e-6f;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& processor;
    std::set<int> heard;
    int messages = 0;
    bool heardCurrentValues = true;
};

struct Case
{
    const char* name;
    Wrapper wrapper;
    int heardOnPrepare;          // parameters heard when prepared
    int heardOnSameRestore;      // ... when a state equal to the current one is restored
    int heardOnOneChangeRestore; // ... when a state differing in one value is restored
};

const Case cases[] = {
    { "LV2", juce::AudioProcessor::wrapperType_LV2, 64, 64, 64 },
    { "VST3", juce::AudioProcessor::wrapperType_VST3, 0, 0, 1 },
    { "Standalone", juce::AudioProcessor::wrapperType_Standalone, 0, 0, 1 },
    { "no wrapper", juce::AudioProcessor::wrapperType_Undefined, 0, 0, 1 },
};
} // namespace

TEST (Lv2ValueReport, eachFormatHearsWhatItsWrapperNeeds)
{
    for (const auto& c : cases)
    {
        auto processor = processorFor (c.wrapper);
        ASSERT_EQ (processor->wrapperType, c.wrapper) << c.name;
        processor->setCurrentProgram (4);
        const auto before = snapshot (*processor);

        {
            WrapperListener wrapper (*processor);
            processor->prepareToPlay (48000.0, 256);
            EXPECT_EQ ((int) wrapper.heard.size(), c.heardOnPrepare) << c.name << ": prepare";
            EXPECT_EQ (wrapper.messages, c.heardOnPrepare) << c.name << ": one message per parameter";
            EXPECT_TRUE (wrapper.heardCurrentValues) << c.name;
        }

        juce::MemoryBlock same;
        processor->getStateInformation (same);
        {
            WrapperListener wrapper (*processor);
            processor->setStateInformation (same.getData(), (int) same.getSize());
            EXPECT_EQ ((int) wrapper.heard.size(), c.heardOnSameRestore) << c.name << ": restoring the same state";
            EXPECT_TRUE (wrapper.heardCurrentValues) << c.name;
        }

        auto other = processorFor (juce::AudioProcessor::wrapperType_Undefined);
        other->setCurrentProgram (4);
        setValue (*other, "cutoff", 900.0f);
        juce::MemoryBlock changed;
        other->getStateInformation (changed);
        {
            WrapperListener wrapper (*processor);
            processor->setStateInformation (changed.getData(), (int) changed.getSize());
            EXPECT_EQ ((int) wrapper.heard.size(), c.heardOnOneChangeRestore) << c.name << ": restoring a state with one change";
            EXPECT_TRUE (wrapper.heardCurrentValues) << c.name;
        }

        // Being heard moves no value.
        auto after = snapshot (*processor);
        after[(size_t) kelvo::param::cutoff] = before[(size_t) kelvo::param::cutoff];
        for (int i = 0; i < kelvo::kNumParams; ++i)
            EXPECT_EQ (after[(size_t) i], before[(size_t) i]) << c.name << ": " << kelvo::paramTable()[i].id;
        EXPECT_NEAR (valueOf (*processor, "cutoff"), 900.0f, 1e-3f) << c.name;
    }
}
