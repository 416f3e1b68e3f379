/*
 * Turns the words of the command line into an Options struct or one error line. A single table
 * drives both functions: parseCommandLine looks each word up in it and stores through the row's
 * member pointer, and helpText prints the same rows. Words are read left to right and the first
 * bad one ends parsing; checks of the stored values follow after the last word. Callers must look
 * at error before options, since a refused result keeps what was stored so far.
 */
#include "CommandLine.h"

namespace kelvo::standalone
{
namespace
{
// What an option takes and where its value goes; one row each, in the
// order --help lists them.
struct OptionRow
{
    const char* name;
    const char* valueName; // nullptr for a flag
    const char* help;
    // Each row sets exactly one of flag and value: parseCommandLine tests flag first and otherwise
    // writes through value without a null check.
    bool Options::*flag;
    juce::String Options::*value;
};

const OptionRow kOptions[] = {
    { "--help", nullptr, "print this list and exit", &Options::help, nullptr },
    { "--version", nullptr, "print the version and exit", &Options::version, nullptr },
    { "--headless", nullptr, "run without a window or display: JACK when a server runs, else ALSA; stops on Ctrl+C or SIGTERM", &Options::headless, nullptr },
    { "--jack-name", "NAME", "the JACK client's name (default Kelvo; a session manager's client id wins)", nullptr, &Options::jackName },
    { "--connect", nullptr, "connect the JACK outputs to the system's playback ports at start", &Options::connect, nullptr },
    { "--preset", "N|NAME|FILE", "start with a factory preset (0-23 or its name), a user preset by name, or a .kelvopreset file", nullptr, &Options::preset },
    { "--state", "FILE", "start with a saved state (from Options > Save current state...)", nullptr, &Options::statePath },
    { "--scl", "FILE", "tune to a Scala scale (.scl)", nullptr, &Options::scalePath },
    { "--kbm", "FILE", "map the keys with a Scala keyboard mapping (.kbm)", nullptr, &Options::mappingPath },
};

const OptionRow* findOption (const juce::String& name)
{
    // The match is exact and case-sensitive, without abbreviations: neither --Help nor --head
    // finds a row.
    for (const auto& row : kOptions)
        if (name == row.name)
            return &row;
    return nullptr;
}

// A word from the command line, quoted for an error line: control
// characters would let it rewrite the terminal.
juce::String quoted (const juce::String& word)
{
    juce::String text;
    for (auto c : word)
        text += (c < 0x20 || c == 0x7f) ? juce::String ("?") : juce::String::charToString (c);
    return "\"" + text + "\"";
}

// Why a JACK client name cannot be used, or "".
juce::String jackNameProblem (const juce::String& name)
{
    if (name.isEmpty())
        return "--jack-name needs a name";
    // Bytes count here, not characters: 32 times é is 64 bytes in UTF-8 and is refused.
    if ((int) name.getNumBytesAsUTF8() > kMaxJackNameBytes)
        return "--jack-name must be at most " + juce::String (kMaxJackNameBytes) + " bytes";
    // JACK's full port names put a colon between client and port, so one in the client's name
    // would blur that border.
    for (auto c : name)
        if (c < 0x20 || c == 0x7f || c == ':')
            return "--jack-name must not contain ':' or control characters: " + quoted (name);
    return {};
}
} // namespace

ParsedCommandLine parseCommandLine (const juce::StringArray& args)
{
    ParsedCommandLine parsed;
    auto& options = parsed.options;
    const auto refuse = [&parsed] (const juce::String& error)
    {
        parsed.error = error;
        return parsed;
    };

    for (int i = 0; i < args.size(); ++i)
    {
        auto word = args[i];
        juce::String attached; // --name=value
        bool hasAttached = false;
        // The first = splits the word, so --preset=a=b gives the value a=b. hasAttached is
        // separate from the text so that --preset= is refused as empty instead of taking the next
        // word.
        if (word.startsWith ("--") && word.containsChar ('='))
        {
            attached = word.fromFirstOccurrenceOf ("=", false, false);
            word = word.upToFirstOccurrenceOf ("=", false, false);
            hasAttached = true;
        }

        const auto* row = findOption (word);
        // Quoting args[i] rather than word shows what was typed, with any =value.
        if (row == nullptr)
            return refuse ((word.startsWith ("-") ? "unknown option " : "unexpected argument ") + quoted (args[i]) + " (see --help)");

        if (row->flag != nullptr)
        {
            if (hasAttached)
                return refuse (juce::String (row->name) + " takes no value (see --help)");
            options.*(row->flag) = true;
            continue;
        }

        if (! hasAttached && i + 1 >= args.size())
            return refuse (juce::String (row->name) + " needs a value: " + row->name + " " + row->valueName);
        // ++i steps over the value so that the loop does not look it up as an option. The word is
        // taken whatever it looks like: --preset --headless asks for a preset called --headless.
        const auto value = hasAttached ? attached : args[++i];
        if (value.isEmpty())
            return refuse (juce::String (row->name) + " needs a value: " + row->name + " " + row->valueName);
        // Empty values were refused above, so text in the field means an earlier use of the same
        // option. Flags may be repeated.
        if ((options.*(row->value)).isNotEmpty())
            return refuse (juce::String (row->name) + " is given twice");
        options.*(row->value) = value;
    }

    // With all words stored, the order in which options were given makes no difference to these
    // checks.
    if (options.jackName.isNotEmpty())
        if (const auto problem = jackNameProblem (options.jackName); problem.isNotEmpty())
            return refuse (problem);
    if (options.preset.isNotEmpty() && options.statePath.isNotEmpty())
        return refuse ("use either --preset or --state, not both");
    if (options.scalePath.isNotEmpty() && ! options.scalePath.endsWithIgnoreCase (".scl"))
        return refuse ("--scl needs a .scl file, got " + quoted (options.scalePath));
    if (options.mappingPath.isNotEmpty() && ! options.mappingPath.endsWithIgnoreCase (".kbm"))
        return refuse ("--kbm needs a .kbm file, got " + quoted (options.mappingPath));
    return parsed;
}

juce::String helpText()
{
    // Laid out as man pages are generated from it: usage, what it does,
    // the options, examples.
    juce::String text = "Usage: kelvo [options]\n"
                        "\n"
                        "Opens the Kelvo synthesizer in a window of its own, or without one (--headless), playing\n"
                        "through JACK when a server runs, else ALSA. Its settings, its last state and its default\n"
                        "MIDI bindings are kept in ${XDG_CONFIG_HOME:-~/.config}/Kelvo/. With NSM_URL set, Kelvo\n"
                        "joins that session manager's session. The same synthesizer is an LV2 and a VST3 plug-in.\n"
                        "\n"
                        "Options:\n";
    for (const auto& row : kOptions)
    {
        const auto left = juce::String (row.name) + (row.valueName != nullptr ? juce::String (" ") + row.valueName : juce::String());
        // Padding lines the help texts up and does not cut: --preset N|NAME|FILE has 20 characters
        // and gets 5 spaces, so its help starts after 28 characters, as --help's does.
        text += "  " + left.paddedRight (' ', 25) + " " + row.help + "\n";
    }
    text += "\n"
            "Examples:\n"
            "  kelvo\n"
            "        open the window\n"
            "  kelvo --headless --jack-name bass --preset \"Acid Patch\" --connect\n"
            "        play a preset without a window as the JACK client bass, connected to the speakers\n";
    return text;
}
} // namespace kelvo::standalone
