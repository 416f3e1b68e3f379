// The standalone application: the framework's standalone window around the
// plug-in (or, with --headless, the same plug-in holder without a window),
// with its settings (audio and MIDI devices, the last state) kept in
// ${XDG_CONFIG_HOME:-~/.config}/Kelvo/Kelvo.settings. On a JACK server it
// plays through Kelvo's own JACK client (StudioAudio), else through the
// framework's devices.

#include "../files/PrintableText.h"
#include "../processor/ConfigFolder.h"
#include "../processor/VantoProcessor.h"
#include "../stored/StoredXml.h"
#include "CommandLine.h"
#include "NsmSession.h"
#include "QuitSignals.h"
#include "StartupSound.h"
#include "StateFile.h"
#include "StudioAudio.h"

#include <juce_core/juce_core.h>

#include <cstdio>

// What the framework's own standalone application includes before its window.
#if JUCE_MAJOR_VERSION >= 8
#include <juce_audio_plugin_client/detail/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/detail/juce_IncludeModuleHeaders.h>
#include <juce_audio_plugin_client/detail/juce_IncludeSystemHeaders.h>
#else
#include <juce_audio_plugin_client/utility/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_plugin_client/utility/juce_IncludeSystemHeaders.h>
#endif
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
using kelvo::standalone::Options;

// Set by main before the framework starts.
Options startupOptions;

void say (FILE* stream, const juce::String& message)
{
    std::fprintf (stream, "Kelvo: %s\n", kelvo::files::printable (message.toStdString()).c_str());
    std::fflush (stream);
}

// The framework's window. Its close button can be taken over (in a
// session it hides the window instead of quitting), and its Options menu
// is the framework's but for saving and loading a state file, which go
// through Kelvo's reader and atomic writer (StateFile): the framework's
// own would read a FIFO or a device chosen in the dialog.
class KelvoWindow : public juce::StandaloneFilterWindow
{
public:
    using StandaloneFilterWindow::StandaloneFilterWindow;

    std::function<bool()> onClose; // true: handled

    void closeButtonPressed() override
    {
        if (onClose && onClose())
            return;
        StandaloneFilterWindow::closeButtonPressed();
    }

private:
    enum MenuItem
    {
        audioSettings = 1, // the framework's own numbers, for handleMenuResult
        saveState,
        loadState,
        resetState
    };

    void buttonClicked (juce::Button*) override
    {
        juce::PopupMenu menu;
        menu.addItem (audioSettings, TRANS ("Audio/MIDI Settings..."));
        menu.addSeparator();
        menu.addItem (saveState, TRANS ("Save current state..."));
        menu.addItem (loadState, TRANS ("Load a saved state..."));
        menu.addSeparator();
        menu.addItem (resetState, TRANS ("Reset to default state"));
        menu.showMenuAsync (juce::PopupMenu::Options(), juce::ModalCallbackFunction::forComponent (menuChosen, this));
    }

    static void menuChosen (int result, KelvoWindow* window)
    {
        if (window == nullptr || result == 0)
            return;
        if (result == saveState || result == loadState)
            window->chooseStateFile (result == saveState);
        else
            window->handleMenuResult (result);
    }

    void chooseStateFile (bool save)
    {
        auto* settings = pluginHolder->settings.get();
        chooser = std::make_unique<juce::FileChooser> (save ? TRANS ("Save current state") : TRANS ("Load a saved state"), pluginHolder->getLastFile());
        const auto flags = save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::warnAboutOverwriting
                                : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
        chooser->launchAsync (flags, [this, save, settings] (const juce::FileChooser& chosen)
                              {
            const auto file = chosen.getResult();
            auto* processor = dynamic_cast<VantoProcessor*> (getAudioProcessor());
            if (file == juce::File() || processor == nullptr)
                return;
            if (settings != nullptr)
                settings->setValue ("lastStateFile", file.getFullPathName());
            const auto problem = save ? kelvo::standalone::saveStateFile (*processor, file) : kelvo::standalone::loadStateFile (*processor, file);
            if (problem.isNotEmpty())
            {
                say (stderr, problem);
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, save ? TRANS ("Error whilst saving") : TRANS ("Error whilst loading"),
                                                        kelvo::files::printable ((problem.substring (0, 1).toUpperCase() + problem.substring (1)).toStdString()));
            } });
    }

    std::unique_ptr<juce::FileChooser> chooser;
};

class KelvoStandaloneApp : public juce::JUCEApplication
{
public:
    KelvoStandaloneApp()
    {
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = kelvoConfigFolder().getFullPathName();
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        const auto& commandLine = startupOptions;
        quitOnSignals();

        // The files the command line names are checked on a processor of
        // their own first, so a bad one ends the start before a window opens.
        if (kelvo::standalone::asksForSound (commandLine))
        {
            VantoProcessor scratch;
            if (const auto problem = kelvo::standalone::applyStartupSound (scratch, commandLine); problem.isNotEmpty())
            {
                say (stderr, problem);
                setApplicationReturnValue (1);
                quit();
                return;
            }
        }

        kelvoConfigFolder().createDirectory();
        const auto setAside = setAsideUnreadableSettings();

        if (commandLine.headless)
        {
            // Without a window nobody can pick MIDI inputs in the settings
            // dialog, so on ALSA every input is opened.
            holder = std::make_unique<juce::StandalonePluginHolder> (appProperties.getUserSettings(), false, juce::String(), nullptr,
                                                                     juce::Array<juce::StandalonePluginHolder::PluginInOuts>(), true);
        }
        else
        {
            const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
            mainWindow = std::make_unique<KelvoWindow> (getApplicationName(), background, appProperties.getUserSettings(), false);
            mainWindow->setVisible (true);
            if (setAside.isNotEmpty())
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Kelvo's settings were reset", setAside);
        }

        if (auto* processor = dynamic_cast<VantoProcessor*> (currentProcessor()); processor != nullptr && kelvo::standalone::asksForSound (commandLine))
            if (const auto problem = kelvo::standalone::applyStartupSound (*processor, commandLine); problem.isNotEmpty())
                report (problem, true);

        auto& holderNow = pluginHolder();
        studioAudio = std::make_unique<StudioAudio> (
            holderNow.deviceManager, holderNow.player, [this]
            { return currentProcessor(); },
            [this] (const juce::String& message, bool problem)
            { report (message, problem); });

        // In a session the JACK client waits for the session's client id.
        const auto nsmUrl = juce::SystemStats::getEnvironmentVariable ("NSM_URL", {});
        if (nsmUrl.isEmpty() || ! joinSession (nsmUrl))
            startAudio ({});
    }

    // Starts the audio path, or renames Kelvo's JACK client when it runs:
    // clientId is the session's name for Kelvo ("" outside a session).
    void startAudio (const juce::String& clientId)
    {
        const auto& commandLine = startupOptions;
        if (audioStarted)
        {
            if (clientId.isNotEmpty())
                studioAudio->rename (clientId);
            return;
        }
        audioStarted = true;

        StudioAudio::Setup setup;
        setup.clientName = clientId.isNotEmpty() ? clientId : commandLine.jackName.isNotEmpty() ? commandLine.jackName
                                                                                                : juce::String (JucePlugin_Name);
        setup.exactName = clientId.isNotEmpty() || commandLine.jackName.isNotEmpty();
        setup.connectOutputs = commandLine.connect;
        setup.hasWindow = mainWindow != nullptr;
        studioAudio->start (setup);

        if (commandLine.headless && ! studioAudio->onJack())
        {
            juce::StringArray inputs;
            for (const auto& input : juce::MidiInput::getAvailableDevices())
                inputs.add (input.name);
            report ("MIDI inputs (ALSA sequencer): " + (inputs.isEmpty() ? juce::String ("none yet; new ones are opened as they appear") : inputs.joinIntoString (", ")), false);
        }
    }

    bool joinSession (const juce::String& url)
    {
        NsmSession::App app;
        app.processor = [this]
        { return dynamic_cast<VantoProcessor*> (currentProcessor()); };
        app.useClientName = [this] (const juce::String& clientId)
        { startAudio (clientId); };
        app.startAlone = [this]
        { startAudio ({}); };
        app.showGui = [this] (bool show)
        {
            if (mainWindow == nullptr)
                return false;
            mainWindow->setVisible (show);
            if (show)
                mainWindow->toFront (true);
            return mainWindow->isVisible();
        };
        app.guiShown = [this]
        { return mainWindow != nullptr && mainWindow->isVisible(); };
        app.routeChanges = [this]
        { return studioAudio->routeChanges(); };
        app.report = [this] (const juce::String& message, bool problem)
        { report (message, problem); };
        app.hasGui = mainWindow != nullptr;
        nsm = std::make_unique<NsmSession> (std::move (app));
        if (! nsm->start (url))
        {
            nsm = nullptr;
            return false;
        }
        // Closing the window in a session hides it; the session manager
        // ends Kelvo.
        if (mainWindow != nullptr)
            mainWindow->onClose = [this]
            {
                mainWindow->setVisible (false);
                nsm->guiChanged (false);
                return true;
            };
        return true;
    }

    void shutdown() override
    {
        kelvo::standalone::quitsignals::uninstall();
        if (studioAudio != nullptr)
            studioAudio->stop();
        nsm = nullptr;
        mainWindow = nullptr;
        holder = nullptr;
        studioAudio = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr && nsm == nullptr)
            mainWindow->pluginHolder->savePluginState();
        quitOnceDialogsAreGone();
    }

    // A dialog still open at the end (the audio settings, a message box)
    // would outlive the device manager it shows, so open dialogs are
    // dismissed first, and the app quits when they have gone.
    void quitOnceDialogsAreGone()
    {
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
                                         {
                                             if (auto* app = dynamic_cast<KelvoStandaloneApp*> (juce::JUCEApplicationBase::getInstance()))
                                                 app->quitOnceDialogsAreGone(); });
        }
        else
        {
            quit();
        }
    }

private:
    // SIGINT and SIGTERM quit at once, without a dialog; outside a session
    // the window's last state is kept as a close would keep it (a session
    // keeps its own, written on its save).
    void quitOnSignals()
    {
        kelvo::standalone::quitsignals::install ([this] (int signalNumber)
                                                 {
            say (stderr, signalNumber == SIGINT ? "stopping on SIGINT" : "stopping on SIGTERM");
            if (mainWindow != nullptr && nsm == nullptr)
                mainWindow->pluginHolder->savePluginState();
            if (studioAudio != nullptr)
                studioAudio->stop();
            quitOnceDialogsAreGone(); });
    }

    juce::StandalonePluginHolder& pluginHolder() { return mainWindow != nullptr ? *mainWindow->pluginHolder : *holder; }

    juce::AudioProcessor* currentProcessor()
    {
        if (mainWindow == nullptr && holder == nullptr)
            return nullptr;
        return pluginHolder().processor.get();
    }

    // News goes to stdout and trouble to stderr; in the window, trouble is
    // shown in a message box and the title says so until news follows.
    void report (const juce::String& message, bool problem)
    {
        say (problem ? stderr : stdout, message);
        if (mainWindow == nullptr)
            return;
        mainWindow->setName (problem ? getApplicationName() + " - " + message : getApplicationName());
        if (problem)
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, getApplicationName(),
                                                    message.substring (0, 1).toUpperCase() + message.substring (1));
    }

    // The framework reads its settings file with its own XML parser, which
    // is not made for hostile input: the file is checked by Kelvo's reader
    // first, and one that fails is renamed (kept for the user, not deleted)
    // so the app starts with fresh settings. Returns what was done, or "".
    juce::String setAsideUnreadableSettings()
    {
        const auto file = options.getDefaultFile();
        if (! file.exists() && ! file.isSymbolicLink())
            return {};
        const auto stored = kelvo::stored::readFile (file, kMaxSettingsBytes);
        if (stored.element != nullptr)
            return {};
        const auto aside = file.getSiblingFile (file.getFileName() + ".unreadable");
        const bool moved = ::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0;
        const auto message = "The settings file " + file.getFullPathName() + " could not be read (" + stored.error + "); " + (moved ? "it was renamed to " + aside.getFileName() + " and Kelvo starts with fresh settings." : juce::String ("Kelvo starts with fresh settings and will not save over it."));
        say (stderr, message);
        if (! moved)
            options.filenameSuffix = ".settings.new";
        appProperties.setStorageParameters (options);
        return message;
    }

    // The settings hold the last state (at most a few megabytes as base64)
    // and the audio device's setup.
    static constexpr size_t kMaxSettingsBytes = 16 << 20;

    juce::PropertiesFile::Options options;
    juce::ApplicationProperties appProperties;
    std::unique_ptr<KelvoWindow> mainWindow;
    std::unique_ptr<juce::StandalonePluginHolder> holder; // --headless: the same holder without a window
    std::unique_ptr<StudioAudio> studioAudio;
    std::unique_ptr<NsmSession> nsm;
    bool audioStarted = false;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new KelvoStandaloneApp(); }

// The command line is answered before the framework starts: --help,
// --version and a refused command line touch no window, display or device.
int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = kelvo::standalone::parseCommandLine (args);
    if (parsed.error.isNotEmpty())
    {
        say (stderr, parsed.error);
        return 2;
    }
    if (parsed.options.help)
    {
        std::printf ("%s", kelvo::standalone::helpText().toRawUTF8());
        return 0;
    }
    if (parsed.options.version)
    {
        std::printf ("kelvo %s\n", JucePlugin_VersionString);
        return 0;
    }
    // The framework's window needs a display and crashes without one.
    if (! parsed.options.headless && juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty() && juce::SystemStats::getEnvironmentVariable ("WAYLAND_DISPLAY", {}).isEmpty())
    {
        say (stderr, "no display (DISPLAY is not set); use --headless to play without a window");
        return 1;
    }

    startupOptions = parsed.options;
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
