#pragma once

#include <juce_core/juce_core.h>

// The standalone's command line. Parsing only looks at the words: it
// touches no file, device or display, so --help, --version and a refused
// command line are answered before the framework starts.
namespace kelvo::standalone
{
struct Options
{
    bool help = false;
    bool version = false;
    bool headless = false;
    bool connect = false;  // connect the JACK outputs to the system's playback ports
    juce::String jackName; // empty: "Kelvo" (or the session manager's client id)
    juce::String preset;   // N, NAME or FILE
    juce::String statePath;
    juce::String scalePath;   // .scl
    juce::String mappingPath; // .kbm
};

struct ParsedCommandLine
{
    Options options;
    juce::String error; // one line; set when the command line is refused (exit 2)
};

ParsedCommandLine parseCommandLine (const juce::StringArray& args);

// Every option, one line each, for --help.
juce::String helpText();

// The longest JACK client name Kelvo asks for, in bytes (JACK's own limit
// is 63 on every server in use).
constexpr int kMaxJackNameBytes = 63;
} // namespace kelvo::standalone
