#include "LateValueReport.h"

#include "Lv2ValueReport.h"

#include <cmath>
#include <utility>

namespace
{
// A value that went to the host and came back may differ from the one sent
// in the last bits of its normalised form.
bool sameValue (const juce::RangedAudioParameter& parameter, float a, float b)
{
    return std::abs (parameter.convertTo0to1 (a) - parameter.convertTo0to1 (b)) < 1.0e-5f;
}
} // namespace

LateValueReport::LateValueReport (juce::AudioProcessor& p, juce::AudioProcessorValueTreeState& state)
    : processor (p)
    , isLv2 (p.wrapperType == juce::AudioProcessor::wrapperType_LV2)
    , isVst3 (p.wrapperType == juce::AudioProcessor::wrapperType_VST3)
{
    for (int i = 0; i < kelvo::kNumParams; ++i)
        parameters[(size_t) i] = state.getParameter (kelvo::paramTable()[i].id);

    if ((isLv2 || isVst3) && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimerHz (30);
}

LateValueReport::~LateValueReport() { stopTimer(); }

bool LateValueReport::isDue (int64_t dueAt) const noexcept
{
    return dueAt != kNothingDue && (int64_t) blocksProcessed() >= dueAt;
}

void LateValueReport::reportEveryValue()
{
    if (! isLv2)
        return;
    reportEveryValueToLv2Host (processor);
    everyValueDueAt.store ((int64_t) blocksProcessed() + kBlocksToWait);
}

void LateValueReport::programSelected (int program)
{
    if (! isVst3)
        return;
    const juce::ScopedLock scope (lock);
    selectedProgram = program;
    selectedAtBlock = blocksProcessed();
}

std::optional<int> LateValueReport::programSelectedBeforeRestore()
{
    const juce::ScopedLock scope (lock);
    const int program = std::exchange (selectedProgram, -1);
    if (program < 0 || selectedAtBlock != blocksProcessed())
        return std::nullopt;
    return program;
}

void LateValueReport::reportAgainAfterBlocks (const SoundValues& restored, const SoundValues& program)
{
    const juce::ScopedLock scope (lock);
    restoredValues = restored;
    programValues = program;
    restoredValuesDueAt.store ((int64_t) blocksProcessed() + kBlocksToWait);
}

void LateValueReport::flush()
{
    // A report armed again meanwhile waits for its own blocks.
    if (int64_t due = everyValueDueAt.load(); isDue (due) && everyValueDueAt.compare_exchange_strong (due, kNothingDue))
        reportEveryValueToLv2Host (processor);

    if (! isDue (restoredValuesDueAt.load()))
        return;

    SoundValues restored, program;
    {
        const juce::ScopedLock scope (lock);
        if (! isDue (restoredValuesDueAt.load()))
            return;
        restoredValuesDueAt.store (kNothingDue);
        restored = restoredValues;
        program = programValues;
    }

    for (int i = 0; i < kelvo::kNumParams; ++i)
    {
        auto* parameter = parameters[(size_t) i];
        const float want = restored[(size_t) i];
        if (parameter == nullptr || sameValue (*parameter, want, program[(size_t) i]))
            continue;
        // The program's value is the host's late report; any other value
        // than these two came from someone who acted since, and stays.
        const float now = parameter->convertFrom0to1 (parameter->getValue());
        if (sameValue (*parameter, now, want) || sameValue (*parameter, now, program[(size_t) i]))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (want));
    }
}
