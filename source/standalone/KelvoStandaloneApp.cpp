// The standalone application: the framework's standalone window around the
// plug-in, with its settings (audio and MIDI devices, the last state) kept
// in ${XDG_CONFIG_HOME:-~/.config}/Kelvo/Kelvo.settings.

#include "../processor/ConfigFolder.h"
#include "../processor/StoredXml.h"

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
constexpr const char* kUsage =
    "Usage: kelvo [options]\n"
    "\n"
    "Opens the Kelvo synthesizer in a window of its own, playing through JACK or ALSA (Options > Audio/MIDI\n"
    "Settings). Its settings, its last state and its default MIDI bindings are kept in\n"
    "${XDG_CONFIG_HOME:-~/.config}/Kelvo/. The same synthesizer is an LV2 and a VST3 plug-in for hosts.\n"
    "\n"
    "Options:\n"
    "  -h, --help           print this help and exit\n"
    "  --version            print the version and exit\n"
    "\n"
    "Examples:\n"
    "  kelvo\n"
    "        open the window; pick the audio and MIDI devices under Options\n"
    "  JACK_DEFAULT_SERVER=studio kelvo\n"
    "        play through the JACK server named studio when JACK is chosen\n";

// --help and --version are answered before any window exists, so they work
// with no display (the framework's window cannot be created without one).
// Returns whether one was answered.
bool printedCommandLineAnswer (const juce::StringArray& args)
{
    if (args.contains ("--version"))
        std::printf ("kelvo %s\n", JucePlugin_VersionString);
    else if (args.contains ("--help") || args.contains ("-h"))
        std::printf ("%s", kUsage);
    else
        return false;
    std::fflush (stdout);
    return true;
}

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
        if (printedCommandLineAnswer (getCommandLineParameterArray()))
        {
            quit();
            return;
        }
        kelvoConfigFolder().createDirectory();
        const auto setAside = setAsideUnreadableSettings();
        const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(), background, appProperties.getUserSettings(), false);
        mainWindow->setVisible (true);
        if (setAside.isNotEmpty())
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Kelvo's settings were reset", setAside);
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit(); });
        }
        else
        {
            quit();
        }
    }

private:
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
        const auto message = "The settings file " + file.getFullPathName() + " could not be read (" + stored.error + "); "
                             + (moved ? "it was renamed to " + aside.getFileName() + " and Kelvo starts with fresh settings."
                                      : juce::String ("Kelvo starts with fresh settings and will not save over it."));
        std::fprintf (stderr, "Kelvo: %s\n", message.toRawUTF8());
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
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new KelvoStandaloneApp(); }
