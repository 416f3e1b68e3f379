#include "EditHistory.h"

#include "PresetSession.h"
#include "VantoProcessor.h"

namespace
{
bool onMessageThread()
{
    return juce::MessageManager::getInstanceWithoutCreating() != nullptr && juce::MessageManager::getInstanceWithoutCreating()->isThisTheMessageThread();
}
} // namespace

// One step: the moment before and after. Undo and redo set the parameters
// the step changed and the loaded-preset record and A/B slots as they were.
class EditHistory::Step : public juce::UndoableAction
{
public:
    Step (EditHistory& owner, Moment before, Moment after)
        : history (owner)
        , before (std::move (before))
        , after (std::move (after))
    {
    }

    bool perform() override
    {
        history.restore (after, before);
        return true;
    }

    bool undo() override
    {
        history.restore (before, after);
        return true;
    }

    int getSizeInUnits() override { return 1; } // the history counts steps

private:
    EditHistory& history;
    Moment before, after;
};

EditHistory::EditHistory (VantoProcessor& p, PresetSession& s)
    : processor (p)
    , session (s)
{
    processor.addListener (this);
}

EditHistory::~EditHistory()
{
    processor.removeListener (this);
    cancelPendingUpdate();
}

EditHistory::Moment EditHistory::now() const
{
    return { processor.currentValues(), session.getLoaded(), session.compare.getState(), processor.expression.get() };
}

void EditHistory::restore (const Moment& target, const Moment& from)
{
    const juce::ScopedValueSetter<bool> guard (restoring, true);
    auto values = processor.currentValues();
    for (size_t i = 0; i < values.size(); ++i)
        if (target.values[i] != from.values[i])
            values[i] = target.values[i];
    processor.applyValues (values);
    if (target.expression != from.expression)
    {
        // Zones a controller configured since the step stay, unless the step changed them.
        auto expression = processor.expression.get();
        if (target.expression.zones != from.expression.zones)
            expression.zones = target.expression.zones;
        if (target.expression.routes.pressure != from.expression.routes.pressure)
            expression.routes.pressure = target.expression.routes.pressure;
        if (target.expression.routes.slide != from.expression.routes.slide)
            expression.routes.slide = target.expression.routes.slide;
        processor.expression.set (expression);
    }
    session.setLoaded (target.loaded);
    session.compare.setState (target.compare);
}

void EditHistory::push (const juce::String& name, const Moment& before, const Moment& after)
{
    undoManager.beginNewTransaction (name);
    undoManager.perform (new Step (*this, before, after), name);
}

void EditHistory::record (const juce::String& name, const std::function<void()>& change)
{
    jassert (onMessageThread());
    flush();
    const auto before = now();
    change();
    push (name, before, now());
}

bool EditHistory::undo()
{
    flush();
    return openGestures == 0 && undoManager.undo();
}

bool EditHistory::redo()
{
    flush();
    return openGestures == 0 && undoManager.redo();
}

bool EditHistory::canUndo() const { return undoManager.canUndo(); }
bool EditHistory::canRedo() const { return undoManager.canRedo(); }

void EditHistory::clear()
{
    undoManager.clearUndoHistory();
}

void EditHistory::beginGesture()
{
    if (restoring || ! onMessageThread())
        return;
    if (openGestures++ == 0 && ! gestureStepPending)
        beforeGesture = now();
}

void EditHistory::endGesture()
{
    if (restoring || ! onMessageThread() || openGestures == 0)
        return;
    if (--openGestures == 0)
    {
        gestureStepPending = true;
        triggerAsyncUpdate();
    }
}

void EditHistory::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) { beginGesture(); }
void EditHistory::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) { endGesture(); }

void EditHistory::handleAsyncUpdate()
{
    if (openGestures > 0 || ! gestureStepPending)
        return;
    gestureStepPending = false;
    const auto after = now();
    if (after.values != beforeGesture.values || after.expression != beforeGesture.expression)
        push ("Edit", beforeGesture, after);
}

void EditHistory::flush()
{
    handleUpdateNowIfNeeded();
}
