#include "NsmSession.h"

#include "../files/RegularFile.h"
#include "../processor/VantoProcessor.h"
#include "StateFile.h"

#include <unistd.h>

namespace
{
constexpr int kTimerMs = 250;
constexpr int kAnswerTicks = 20; // five seconds for the server to answer the announce
} // namespace

bool NsmSession::Fingerprint::operator== (const Fingerprint& other) const
{
    return values == other.values && tuning == other.tuning && bindings == other.bindings && expression == other.expression && routes == other.routes;
}

NsmSession::NsmSession (App appToUse)
    : app (std::move (appToUse))
{
}

NsmSession::~NsmSession()
{
    stopTimer();
}

bool NsmSession::start (const juce::String& url)
{
    const auto capabilities = app.hasGui ? ":switch:dirty:optional-gui:" : ":switch:dirty:";
    if (const auto problem = client.announce (url, capabilities); problem.isNotEmpty())
    {
        app.report ("cannot join the session manager (" + problem + "); starting without it", true);
        return false;
    }
    ticksToGiveUp = kAnswerTicks;
    startTimer (kTimerMs);
    return true;
}

void NsmSession::startAloneOnce()
{
    if (startedAlone || isOpen())
        return;
    startedAlone = true;
    app.startAlone();
}

void NsmSession::announced (bool accepted, const juce::String& message)
{
    answered = true;
    if (! accepted)
    {
        app.report ("the session manager refused Kelvo (" + message + "); starting without it", true);
        startAloneOnce();
        return;
    }
    app.report ("joined the session manager: " + message, false);
    if (app.hasGui)
        client.reportGuiShown (app.guiShown());
}

juce::String NsmSession::open (const juce::String& path, const juce::String&, const juce::String& clientId, juce::String& message)
{
    answered = true;
    auto* processor = app.processor();
    if (processor == nullptr)
        return "Kelvo has no processor to open the session with";

    const auto refuse = [this] (const juce::String& why)
    {
        app.report ("cannot open the session: " + why, true);
        startAloneOnce();
        return why;
    };
    if (! juce::File::isAbsolutePath (path))
        return refuse ("the session path is not absolute: " + (path.length() > 200 ? path.substring (0, 200) + "..." : path));
    const juce::File folder (path);
    if (! folder.isDirectory() && ! folder.createDirectory())
        return refuse ("cannot create the folder " + folder.getFullPathName());
    if (::access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0)
        return refuse ("cannot write in the folder " + folder.getFullPathName());

    const auto file = folder.getChildFile (kStateFileName);
    juce::String problem;
    if (! kelvo::files::isMissing (file.getFullPathName().toStdString()))
        problem = kelvo::standalone::loadStateFile (*processor, file);
    const bool fresh = kelvo::files::isMissing (file.getFullPathName().toStdString()) || problem.isNotEmpty();
    if (fresh)
    {
        // "Init" with equal temperament and no bindings: a new processor's state.
        VantoProcessor init;
        juce::MemoryBlock block;
        init.getStateInformation (block);
        processor->restoreState (block.getData(), block.getSize());
    }

    stateFile = file;
    app.useClientName (clientId);
    markClean();
    startTimer (kTimerMs);

    if (problem.isNotEmpty())
    {
        message = problem + "; playing Init, and the file is kept until you save";
        app.report (message, true);
    }
    else
    {
        message = fresh ? "new session: Init" : "opened " + file.getFullPathName();
        app.report ("session " + message + ", JACK client " + clientId, false);
    }
    return {};
}

juce::String NsmSession::save()
{
    auto* processor = app.processor();
    if (! isOpen() || processor == nullptr)
        return "no session is open";
    if (const auto problem = kelvo::standalone::saveStateFile (*processor, stateFile); problem.isNotEmpty())
    {
        app.report ("cannot save the session: " + problem, true);
        return problem;
    }
    markClean();
    return {};
}

void NsmSession::showGui (bool show)
{
    if (! app.hasGui)
    {
        client.reportGuiShown (false);
        return;
    }
    client.reportGuiShown (app.showGui (show));
}

NsmSession::Fingerprint NsmSession::fingerprint() const
{
    Fingerprint now;
    if (auto* processor = app.processor())
    {
        now.values = processor->currentValues();
        now.tuning = processor->tuning.revision();
        now.bindings = processor->midiLearn.revision();
        now.expression = processor->expression.revision();
    }
    now.routes = app.routeChanges();
    return now;
}

void NsmSession::markClean()
{
    clean = fingerprint();
    dirtyReported = false;
    client.reportDirty (false);
}

void NsmSession::timerCallback()
{
    if (! answered && --ticksToGiveUp <= 0)
    {
        answered = true;
        app.report ("no session manager answered at NSM_URL; starting without one", true);
        startAloneOnce();
    }
    if (isOpen() && ! dirtyReported && ! (fingerprint() == clean))
    {
        dirtyReported = true;
        client.reportDirty (true);
    }
}
