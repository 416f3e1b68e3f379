#include "StudioAudio.h"

#include "../processor/VantoProcessor.h"

namespace
{
constexpr int kTimerMs = 250;
constexpr int kRetryTicks = 8; // two seconds between attempts to reach a server
} // namespace

StudioAudio::StudioAudio (juce::AudioDeviceManager& devicesToUse, juce::AudioProcessorPlayer& playerToUse,
                          std::function<juce::AudioProcessor*()> processorGetter,
                          std::function<void (const juce::String&, bool)> reporter)
    : devices (devicesToUse)
    , player (playerToUse)
    , currentProcessor (std::move (processorGetter))
    , report (std::move (reporter))
{
}

StudioAudio::~StudioAudio()
{
    stop();
}

void StudioAudio::stop()
{
    stopTimer();
    if (auto* vanto = dynamic_cast<VantoProcessor*> (jack.attached()))
        vanto->beforeDestruction = nullptr;
    jack.close();
}

void StudioAudio::start (const Setup& newSetup)
{
    setup = newSetup;
    if (! openJack (true))
        describeFrameworkDevice();
    startTimer (kTimerMs);
}

void StudioAudio::rename (const juce::String& clientName)
{
    if (clientName == setup.clientName && jack.isOpen())
        return;
    setup.clientName = clientName;
    setup.exactName = true;
    if (! onJack())
        return;
    routeEpoch += jack.routeChanges() + 1;
    if (auto* vanto = dynamic_cast<VantoProcessor*> (jack.attached()))
        vanto->beforeDestruction = nullptr;
    jack.close();
    waitingForJack = ! openJack (false);
}

bool StudioAudio::openJack (bool quietWhenNoServer)
{
    const auto problem = jack.open (setup.clientName, setup.exactName);
    if (problem.isNotEmpty())
    {
        if (! quietWhenNoServer || problem != "no JACK server is running")
            report ("cannot open the JACK client: " + problem, true);
        return false;
    }

    // The framework's device stays closed while JACK plays the processor.
    player.setProcessor (nullptr);
    devices.closeAudioDevice();
    attachProcessor();

    if (const auto failed = jack.activate(); failed.isNotEmpty())
    {
        report ("cannot start the JACK client: " + failed, true);
        jack.close();
        return false;
    }
    report ("JACK client \"" + jack.clientName() + "\" at " + juce::String ((int) jack.sampleRate()) + " Hz, ports: " + jack.portNames().joinIntoString (", "),
            false);
    if (setup.connectOutputs)
    {
        if (const auto failed = jack.connectToPlayback(); failed.isNotEmpty())
            report ("--connect: " + failed, true);
    }
    return true;
}

void StudioAudio::attachProcessor()
{
    auto* processor = currentProcessor();
    jack.detach();
    if (processor == nullptr)
        return;

    // The framework's player may have been handed the processor again
    // (the window does so when it replaces it).
    player.setProcessor (nullptr);
    const double rate = jack.sampleRate();
    const int block = jack.bufferSize();
    processor->setRateAndBufferSizeDetails (rate, block);
    processor->prepareToPlay (rate, block);
    if (auto* vanto = dynamic_cast<VantoProcessor*> (processor))
        vanto->beforeDestruction = [this]
        { jack.detach(); };
    jack.attach (*processor, block);
}

void StudioAudio::describeFrameworkDevice()
{
    if (auto* device = devices.getCurrentAudioDevice())
        report ("no JACK server; playing through " + device->getTypeName() + " device \"" + device->getName() + "\" at " + juce::String ((int) device->getCurrentSampleRate()) + " Hz",
                false);
    else
        report (setup.hasWindow ? "no JACK server and no audio device could be opened; choose one in Options > Audio/MIDI Settings"
                                : "no JACK server and no audio device could be opened; start a JACK server or free an ALSA device, and start Kelvo again",
                true);
}

void StudioAudio::timerCallback()
{
    if (jack.isOpen() && jack.serverWentAway())
    {
        routeEpoch += jack.routeChanges() + 1;
        if (auto* vanto = dynamic_cast<VantoProcessor*> (jack.attached()))
            vanto->beforeDestruction = nullptr;
        jack.close();
        waitingForJack = true;
        ticksToRetry = kRetryTicks;
        report ("the JACK server went away; Kelvo keeps running and reconnects when a server is back", true);
        return;
    }

    if (waitingForJack)
    {
        if (--ticksToRetry > 0)
            return;
        ticksToRetry = kRetryTicks;
        if (openJack (true))
        {
            waitingForJack = false;
            report ("reconnected to the JACK server", false);
        }
        return;
    }

    if (jack.isOpen() && jack.attached() != currentProcessor())
    {
        jack.detach();
        attachProcessor();
    }
}
