// kelvo-render: renders a MIDI file (or a built-in phrase) through the Kelvo
// processor to a WAV file, with no display and no audio device. It drives
// the same processBlock a host calls, with the tempo on a play head.

#include "OutputSpace.h"
#include "ProgressBar.h"
#include "Score.h"
#include "StopSignals.h"

#include "files/PrintableText.h"
#include "files/RegularFile.h"
#include "library/AtomicFile.h"
#include "library/PresetFileName.h"
#include "library/PresetLookup.h"
#include "library/UserPresetLibrary.h"
#include "params/ParamTable.h"
#include "params/ParamText.h"
#include "params/PatchPoints.h"
#include "presets/Presets.h"
#include "processor/VantoProcessor.h"
#include "state/StateFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <unistd.h>

namespace
{
constexpr const char* kUsage =
    "Usage: kelvo-render [options] [file.mid]\n"
    "\n"
    "Renders a MIDI file, or a short demo phrase, through the Kelvo synthesizer to a WAV file, with no display\n"
    "and no sound card. A file name without an option is the MIDI file.\n"
    "\n"
    "Options:\n"
    "  --midi FILE              Standard MIDI File (type 0 or 1) to play; without one a short demo phrase plays\n"
    "  --preset N|NAME|FILE     factory preset by number (0-23) or name, e.g. --preset \"Acid Patch\"; a user\n"
    "                           preset by name (\"Category/Name\" where names clash) or a .kelvopreset file\n"
    "  --state FILE             load a saved state block (from --save-state or the standalone's \"Save\")\n"
    "  --set ID=VALUE           set a parameter in its own unit (repeatable): --set cutoff=800 --set vmode=1\n"
    "  --scl FILE               tune to a Scala scale file (.scl)\n"
    "  --kbm FILE               map the keys with a Scala keyboard mapping file (.kbm)\n"
    "  --mpe                    play MPE without a configuration message in the file: one lower zone (manager\n"
    "                           channel 1, notes on 2-16, bend range 48); unless --pressure or --slide is given,\n"
    "                           routes left OFF become PRESSURE to VCA +0.7 and SLIDE to CUTOFF +0.6\n"
    "  --pressure DEST:AMOUNT   where each note's pressure goes: a cable destination (one of c1dst's choices in\n"
    "                           --list-params, '_' for a space, e.g. VCO1_PITCH) and an amount from -1 to 1,\n"
    "                           e.g. --pressure VCA:0.7; OFF alone turns it off\n"
    "  --slide DEST:AMOUNT      where each note's slide (CC 74 on an MPE member channel) goes, as --pressure\n"
    "  --save-state FILE        also write the resulting state block to FILE\n"
    "  --save-preset FILE       also write the resulting sound as a .kelvopreset file (named after FILE)\n"
    "  -o, --out FILE           WAV file to write (default kelvo.wav)\n"
    "  --format int24|float32   sample format (default int24)\n"
    "  --rate HZ                sample rate (default 48000)\n"
    "  --block N                block size handed to the processor (default 512)\n"
    "  --tail SECONDS           length rendered after the last MIDI event (default: the processor's tail, 12 s)\n"
    "  --max-length SECONDS     longest render allowed, tail included (default 3600); a longer one is refused\n"
    "  --mono                   render one channel instead of two\n"
    "  -q, --quiet              no progress bar\n"
    "  --list-presets           print the factory presets and the user's presets and exit\n"
    "  --list-params            print the 64 parameters with ranges and defaults and exit\n"
    "  -h, --help               print this help and exit\n"
    "  --version                print the version and exit\n"
    "\n"
    "Examples:\n"
    "  kelvo-render --preset \"Pluck Patch\" --out pluck.wav\n"
    "        render the demo phrase with a factory preset\n"
    "  kelvo-render --midi song.mid --preset 3 --set cutoff=800 --format float32 --out song.wav\n"
    "        play a MIDI file with preset 3, its cutoff at 800 Hz, into a 32-bit float WAV file\n"
    "  kelvo-render --midi song.mid --scl just.scl --kbm just.kbm --rate 96000 --out just.wav\n"
    "        play a MIDI file in a Scala tuning at 96 kHz\n"
    "  kelvo-render --midi expressive.mid --preset 11 --pressure VCA:0.7 --slide CUTOFF:-0.5 --out expressive.wav\n"
    "        play an MPE MIDI file (its configuration message switches MPE on) with both routes set\n"
    "  kelvo-render --list-params\n"
    "        show every parameter's id, range and default for --set\n";

struct Options
{
    juce::String midiPath, preset, statePath, saveStatePath, savePresetPath, scalePath, mappingPath, outPath{ "kelvo.wav" };
    std::vector<std::pair<juce::String, juce::String>> settings;
    bool floatOutput = false;
    double sampleRate = 48000.0;
    int blockSize = 512;
    std::optional<double> tailSeconds;
    double maxLengthSeconds = 3600.0;
    bool mono = false, quiet = false, listPresets = false, listParams = false, help = false, version = false;
    bool mpe = false;
    std::optional<kelvo::ExpressionRoute> pressure, slide;
};

// Reports a fault in one line and leaves with a non-zero code. The message
// may quote a file's name or bytes: control characters are escaped.
[[noreturn]] void fail (const juce::String& message, int code = 1)
{
    std::fprintf (stderr, "kelvo-render: %s\n", kelvo::files::printable (message.toStdString()).c_str());
    std::exit (code);
}

std::string shown (const juce::String& text)
{
    return kelvo::files::printable (text.toStdString());
}

// Options that take no value.
struct Flag
{
    const char *name, *shortName;
    bool Options::*member;
};

constexpr Flag kFlags[] = {
    { "--help", "-h", &Options::help },
    { "--version", nullptr, &Options::version },
    { "--mono", nullptr, &Options::mono },
    { "--quiet", "-q", &Options::quiet },
    { "--list-presets", nullptr, &Options::listPresets },
    { "--list-params", nullptr, &Options::listParams },
    { "--mpe", nullptr, &Options::mpe },
};

// Options that take a text (a path or a name) as it is.
struct TextOption
{
    const char *name, *shortName;
    juce::String Options::*member;
};

const TextOption kTextOptions[] = {
    { "--midi", nullptr, &Options::midiPath },
    { "--preset", nullptr, &Options::preset },
    { "--state", nullptr, &Options::statePath },
    { "--scl", nullptr, &Options::scalePath },
    { "--kbm", nullptr, &Options::mappingPath },
    { "--save-state", nullptr, &Options::saveStatePath },
    { "--save-preset", nullptr, &Options::savePresetPath },
    { "--out", "-o", &Options::outPath },
};

// Options that take a number within a range (low excluded where said, a
// whole number where said).
struct NumberOption
{
    const char *name, *shortName;
    double low, high;
    bool lowExcluded, whole;
    const char* refusal;
    void (*store) (Options&, double);
};

const NumberOption kNumberOptions[] = {
    { "--rate", nullptr, 8000.0, 384000.0, false, false, "--rate must be a sample rate between 8000 and 384000 Hz",
      [] (Options& o, double rate)
      { o.sampleRate = rate; } },
    { "--block", nullptr, 1.0, 65536.0, false, true, "--block must be a whole number of samples from 1 to 65536",
      [] (Options& o, double block)
      { o.blockSize = (int) block; } },
    { "--tail", nullptr, 0.0, 600.0, false, false, "--tail must be a number of seconds from 0 to 600",
      [] (Options& o, double tail)
      { o.tailSeconds = tail; } },
    { "--max-length", nullptr, 0.0, 1.0e7, true, false, "--max-length must be a number of seconds above 0, at most 10000000",
      [] (Options& o, double length)
      { o.maxLengthSeconds = length; } },
};

template <typename Row, size_t count>
const Row* findOption (const Row (&rows)[count], const juce::String& arg)
{
    for (const auto& row : rows)
        if (arg == row.name || (row.shortName != nullptr && arg == row.shortName))
            return &row;
    return nullptr;
}

void parseNumber (const NumberOption& option, const juce::String& text, Options& options)
{
    const auto number = kelvo::parseTypedNumber (text.toStdString());
    if (! number || *number > option.high || (option.lowExcluded ? *number <= option.low : *number < option.low) || (option.whole && *number != std::floor (*number)))
        fail (option.refusal, 2);
    option.store (options, *number);
}

// An expression route as typed: DEST:AMOUNT (a destination's name, see
// kelvo::findPatchDest, and an amount within -1..+1), or OFF alone.
std::optional<kelvo::ExpressionRoute> parseRoute (const juce::String& text)
{
    if (! text.containsChar (':'))
        return kelvo::findPatchDest (text.toStdString()) == kelvo::dest::off ? std::optional (kelvo::ExpressionRoute{}) : std::nullopt;
    const int dest = kelvo::findPatchDest (text.upToLastOccurrenceOf (":", false, false).toStdString());
    const auto amount = kelvo::parseTypedNumber (text.fromLastOccurrenceOf (":", false, false).toStdString());
    if (dest < 0 || ! amount || *amount < -1.0 || *amount > 1.0)
        return std::nullopt;
    return kelvo::ExpressionRoute{ dest, (float) *amount };
}

// --set ID=VALUE, --format and the routes, the options whose value has a
// form of its own.
bool parseFormedOption (const juce::String& arg, const std::function<juce::String()>& value, Options& options)
{
    if (arg == "--set")
    {
        const auto setting = value();
        if (! setting.containsChar ('='))
            fail ("--set needs ID=VALUE, got \"" + setting + "\"", 2);
        options.settings.push_back ({ setting.upToFirstOccurrenceOf ("=", false, false).trim(),
                                      setting.fromFirstOccurrenceOf ("=", false, false).trim() });
        return true;
    }
    if (arg == "--pressure" || arg == "--slide")
    {
        const auto text = value();
        const auto route = parseRoute (text);
        if (! route)
            fail (arg + " needs DEST:AMOUNT, a cable destination (see --help) and an amount from -1 to 1, or OFF; got \"" + text + "\"", 2);
        (arg == "--pressure" ? options.pressure : options.slide) = route;
        return true;
    }
    if (arg == "--format")
    {
        const auto format = value();
        if (format != "int24" && format != "float32")
            fail ("--format must be int24 or float32, got \"" + format + "\"", 2);
        options.floatOutput = format == "float32";
        return true;
    }
    return false;
}

Options parseArguments (const juce::StringArray& args)
{
    Options options;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const std::function<juce::String()> value = [&]
        {
            if (i + 1 >= args.size())
                fail ("option " + arg + " needs a value (see --help)", 2);
            return args[++i];
        };

        if (const auto* flag = findOption (kFlags, arg))
            options.*(flag->member) = true;
        else if (const auto* text = findOption (kTextOptions, arg))
            options.*(text->member) = value();
        else if (const auto* number = findOption (kNumberOptions, arg))
            parseNumber (*number, value(), options);
        else if (parseFormedOption (arg, value, options))
            continue;
        else if (arg.startsWith ("-"))
            fail ("unknown option " + arg + " (see --help)", 2);
        else if (options.midiPath.isEmpty())
            options.midiPath = arg;
        else
            fail ("more than one MIDI file given: " + options.midiPath + " and " + arg, 2);
    }

    if (options.preset.isNotEmpty() && options.statePath.isNotEmpty())
        fail ("use either --preset or --state, not both", 2);
    return options;
}

void listPresets()
{
    const auto& bank = kelvo::presets();
    for (size_t i = 0; i < bank.size(); ++i)
        std::printf ("%2d  %-20s %s\n", (int) i, bank[i].name, bank[i].category);

    const kelvo::UserPresetLibrary library;
    for (const auto& entry : library.list())
        std::printf ("%s  %-20s %s%s\n", entry.isReadable() ? "u " : "! ", shown (entry.name).c_str(), shown (entry.category).c_str(),
                     entry.isReadable() ? "" : shown (" (unreadable: " + entry.error + ")").c_str());
}

// A range as the user types it: a 0..1 parameter shown in percent.
juce::String rangeText (const kelvo::ParamInfo& row)
{
    const bool percent = juce::String (row.unit) == "%";
    const auto scale = percent ? 100.0f : 1.0f;
    return juce::String (row.min * scale) + " to " + juce::String (row.max * scale) + " " + row.unit;
}

void listParams()
{
    const auto* table = kelvo::paramTable();
    for (int i = 0; i < kelvo::kNumParams; ++i)
    {
        const auto& row = table[i];
        if (row.isChoice())
        {
            const auto labels = juce::StringArray::fromTokens (row.choices, "|", "");
            std::printf ("%-8s %-16s choice %s (default %d: %s)\n", row.id,
                         (juce::String (row.section) + " " + row.name).toRawUTF8(),
                         labels.joinIntoString (", ").toRawUTF8(), (int) row.def, labels[(int) row.def].toRawUTF8());
        }
        else
        {
            std::printf ("%-8s %-16s %s (default %s)\n", row.id,
                         (juce::String (row.section) + " " + row.name).toRawUTF8(),
                         rangeText (row).trimEnd().toRawUTF8(), kelvo::formatParamValue (row, row.def).c_str());
        }
    }
}

// A parameter value from text: a choice by index or label, a continuous
// parameter in its own unit; anything outside the range is refused.
float parseSetting (const kelvo::ParamInfo& row, const juce::String& text)
{
    if (row.isChoice())
    {
        const auto labels = juce::StringArray::fromTokens (row.choices, "|", "");
        const int byLabel = labels.indexOf (text, true);
        if (byLabel >= 0)
            return (float) byLabel;

        const auto number = kelvo::parseTypedNumber (text.toStdString());
        if (! number || *number != std::floor (*number) || *number < 0.0 || *number >= labels.size())
            fail ("value out of range for " + juce::String (row.id) + ": \"" + text + "\" (an index 0 to " + juce::String (labels.size() - 1) + " or one of " + labels.joinIntoString ("|") + ")");
        return (float) *number;
    }

    const auto value = kelvo::parseParamValue (row, text.toStdString());
    if (! value)
        fail ("not a number for " + juce::String (row.id) + ": \"" + text + "\"");
    if (*value < row.min || *value > row.max)
        fail ("value out of range for " + juce::String (row.id) + ": " + text + " (" + rangeText (row).trimEnd() + ")");
    return *value;
}

void applySound (VantoProcessor& processor, const Options& options)
{
    if (options.preset.isNotEmpty())
    {
        auto found = kelvo::findPreset (options.preset);
        if (found.program)
            processor.setCurrentProgram (*found.program);
        else if (! found.preset)
            fail (found.error);
        else if (! processor.session.loadUserPreset (*found.preset))
            fail ("the preset \"" + options.preset + "\" holds no Kelvo sound");
    }

    if (options.statePath.isNotEmpty())
    {
        const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (options.statePath));
        const auto read = kelvo::files::readRegularFile (file.getFullPathName().toStdString(), kelvo::state::kMaxStateBlockBytes);
        if (! read.ok())
            fail ("cannot read state file " + file.getFullPathName() + ": " + juce::String (read.error));
        const auto restored = processor.restoreState (read.bytes.data(), read.bytes.size());
        if (! restored.soundRestored)
            fail ("cannot load state file " + file.getFullPathName() + ": " + restored.problem);
        // A render in the wrong tuning is a wrong result: say so, unless the
        // tuning is replaced on the command line.
        if (restored.problem.isNotEmpty() && options.scalePath.isEmpty() && options.mappingPath.isEmpty())
            fail ("the tuning in state file " + file.getFullPathName() + " cannot be read (" + restored.problem + "); load a tuning with --scl or --kbm to render it anyway");
    }

    // After the state, which carries a tuning of its own.
    const struct
    {
        const juce::String& path;
        const char *option, *extension;
    } tuningFiles[] = { { options.scalePath, "--scl", ".scl" }, { options.mappingPath, "--kbm", ".kbm" } };
    for (const auto& tuningFile : tuningFiles)
    {
        if (tuningFile.path.isEmpty())
            continue;
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (tuningFile.path);
        if (! file.getFileExtension().equalsIgnoreCase (tuningFile.extension))
            fail (file.getFileName() + ": " + tuningFile.option + " needs a " + tuningFile.extension + " file");
        const auto error = processor.tuning.loadFile (file);
        if (error.isNotEmpty())
            fail (error);
    }

    for (const auto& [id, text] : options.settings)
    {
        const int row = kelvo::findParam (id.toRawUTF8());
        if (row < 0)
            fail ("unknown parameter id \"" + id + "\" (see --list-params)");

        const float value = parseSetting (kelvo::paramTable()[row], text);
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
}

// After the preset or state, whose routes and zones it changes; what the
// file's configuration messages say comes later still, as it plays.
void applyExpression (VantoProcessor& processor, const Options& options)
{
    if (! options.mpe && ! options.pressure && ! options.slide)
        return;
    auto settings = processor.expression.get();
    if (options.mpe)
    {
        const auto zones = kelvo::ExpressionSettings::defaultZones();
        settings = options.pressure || options.slide ? kelvo::ExpressionSettings{ zones, settings.routes } : settings.switchedOn (zones);
    }
    if (options.pressure)
        settings.routes.pressure = *options.pressure;
    if (options.slide)
        settings.routes.slide = *options.slide;
    processor.expression.set (settings);
}

// The sound as a user preset, named after the file it goes to.
kelvo::UserPreset presetForFile (VantoProcessor& processor, const juce::File& target)
{
    const auto loaded = processor.session.getLoaded();
    const auto& bank = kelvo::presets();
    auto preset = processor.session.currentPreset (kelvo::cleanDisplayName (target.getFileNameWithoutExtension()),
                                                   loaded.kind == LoadedPreset::Kind::user ? loaded.category
                                                                                           : juce::String (bank[(size_t) juce::jlimit (0, (int) bank.size() - 1, loaded.program)].category));
    if (const auto check = kelvo::UserPresetLibrary::checkName (preset.name, preset.category); check.failed())
        fail ("cannot write preset file " + target.getFullPathName() + ": the file needs a name");
    return preset;
}

// A file written beside the WAV, held until the render has succeeded.
struct SideFile
{
    const char* what;
    juce::File target;
    std::function<juce::Result (const juce::File&)> write;
};

void writeSideFile (const SideFile& file)
{
    if (! stopsignals::removeOnStop (stopsignals::Scratch::sideFile, kelvo::temporarySiblingFor (file.target).getFullPathName().toStdString()))
        fail (juce::String ("cannot write ") + file.what + " file: its path is too long");
    const auto written = file.write (file.target);
    stopsignals::keepOnStop (stopsignals::Scratch::sideFile);
    if (written.failed())
        fail (juce::String ("cannot write ") + file.what + " file: " + written.getErrorMessage());
}

// A path a file will be renamed onto must hold a regular file or nothing:
// renaming over a device node, a FIFO or a socket would replace it.
juce::File writableTarget (const juce::String& path, const char* what)
{
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    const auto kind = kelvo::files::describeNonRegular (target.getFullPathName().toStdString());
    if (! kind.empty() && kind != "missing")
        fail (juce::String ("cannot write ") + what + " to " + target.getFullPathName() + ": it is " + juce::String (kind) + ", not a file");

    // Checked now, so a render is not wasted on a file that cannot be kept.
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
        fail (juce::String ("cannot write ") + what + " to " + target.getFullPathName() + ": the folder " + folder.getFullPathName() + " does not exist");
    if (::access (folder.getFullPathName().toRawUTF8(), W_OK) != 0)
        fail (juce::String ("cannot write ") + what + " to " + target.getFullPathName() + ": the folder " + folder.getFullPathName() + " is not writable");
    return target;
}

// Tempo and transport for the processor, advanced by the render loop.
class RenderPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeInSamples (timeInSamples);
        info.setTimeInSeconds (timeInSeconds);
        info.setIsPlaying (true);
        return info;
    }

    double bpm = 120.0;
    juce::int64 timeInSamples = 0;
    double timeInSeconds = 0.0;
};

// The render's length in samples, refused above the limit before anything
// is written: a tiny file can place its last event years away.
juce::int64 renderSamples (const Score& score, double tailSeconds, const Options& options)
{
    const double seconds = score.lengthSeconds() + tailSeconds;
    if (! (seconds <= options.maxLengthSeconds))
        fail ("the render would last " + juce::String (seconds, 1) + " s, more than the " + juce::String (options.maxLengthSeconds) + " s allowed; raise the limit with --max-length SECONDS");
    return (juce::int64) std::ceil (seconds * options.sampleRate);
}

Score loadScore (const Options& options)
{
    if (options.midiPath.isEmpty())
        return demoScore();
    std::string error;
    auto loaded = loadMidiFile (juce::File::getCurrentWorkingDirectory().getChildFile (options.midiPath).getFullPathName().toStdString(), error);
    if (! loaded)
        fail (error);
    return std::move (*loaded);
}

void prepare (VantoProcessor& processor, const Options& options)
{
    if (options.mono)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (juce::AudioChannelSet::mono());
        processor.setBusesLayout (layout);
    }
    processor.setRateAndBufferSizeDetails (options.sampleRate, options.blockSize);
    processor.prepareToPlay (options.sampleRate, options.blockSize);
}

// Where the files asked for beside the WAV go, checked before anything
// is rendered.
struct SideTargets
{
    std::optional<juce::File> state, preset;
};

SideTargets sideTargetsOf (const Options& options)
{
    SideTargets targets;
    if (options.saveStatePath.isNotEmpty())
        targets.state = writableTarget (options.saveStatePath, "the state file");
    if (options.savePresetPath.isNotEmpty())
        targets.preset = writableTarget (options.savePresetPath, "the preset file");
    return targets;
}

// The sound as it stands before the render (program changes in the file
// may change it), for the files beside the WAV.
std::vector<SideFile> sideFilesOf (VantoProcessor& processor, const SideTargets& targets)
{
    std::vector<SideFile> sideFiles;
    if (targets.state)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        sideFiles.push_back ({ "state", *targets.state, [state] (const juce::File& file)
                               { return kelvo::replaceFileAtomically (file, state.getData(), state.getSize()); } });
    }
    if (targets.preset)
        sideFiles.push_back ({ "preset", *targets.preset, [preset = presetForFile (processor, *targets.preset)] (const juce::File& file)
                               { return kelvo::UserPresetLibrary::exportTo (preset, file); } });
    return sideFiles;
}

void checkSpaceFor (const juce::File& target, juce::int64 totalSamples, int numChannels, const Options& options)
{
    const int bytesPerSample = options.floatOutput ? 4 : 3;
    const auto folder = target.getParentDirectory().getFullPathName().toStdString();
    const auto space = outputspace::refusalForSpace (outputspace::plannedWavBytes ((std::uint64_t) totalSamples, numChannels, bytesPerSample),
                                                     outputspace::freeBytesIn (folder), folder);
    if (! space.empty())
        fail ("cannot write " + target.getFullPathName() + ": " + juce::String (space));
}

// The WAV writer, into the temporary file beside the target.
std::unique_ptr<juce::AudioFormatWriter> openWav (const juce::File& temporary, const juce::File& target, int numChannels, const Options& options)
{
    auto stream = std::make_unique<juce::FileOutputStream> (temporary);
    if (! stream->openedOk() || ! stream->setPosition (0) || ! stream->truncate().wasOk())
        fail ("cannot write output file: " + target.getFullPathName());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), options.sampleRate, (unsigned int) numChannels,
                                                                          options.floatOutput ? 32 : 24, {}, 0));
    if (writer == nullptr)
    {
        stream.reset();
        temporary.deleteFile();
        fail ("cannot write a WAV file at " + juce::String (options.sampleRate) + " Hz");
    }
    stream.release(); // the writer owns it now
    return writer;
}

// The score's events from nextEvent on that fall into the block from start
// to its end, which may move closer. A program change is carried out
// between blocks, as the processor carries out a host's: its relay's flush
// runs after the block that dispatched it. So a block stops short of a
// program change, and the change goes alone (with any events before it at
// its sample) into a block of no samples; the new sound starts at its
// sample. True when the block carries a program change.
bool collectBlock (const Score& score, size_t& nextEvent, juce::int64 start, juce::int64& end, double sampleRate,
                   int numPrograms, juce::MidiBuffer& midi)
{
    midi.clear();
    bool carriesProgramChange = false;
    for (; nextEvent < score.events.size() && ! carriesProgramChange; ++nextEvent)
    {
        const auto& event = score.events[nextEvent];
        const auto position = std::max<juce::int64> (0, (juce::int64) std::llround (event.timeSeconds * sampleRate));
        if (position >= end)
            break;
        // One the processor ignores (no such program) changes nothing, the
        // blocks included.
        if (event.message.isProgramChange() && event.message.getProgramChangeNumber() < numPrograms)
        {
            if (position > start)
            {
                end = position;
                break;
            }
            carriesProgramChange = true;
            end = start;
        }
        midi.addEvent (event.message, (int) (position - start));
    }
    return carriesProgramChange;
}

// Plays the score through the processor into the writer; false when a
// block could not be written.
bool play (VantoProcessor& processor, const Score& score, juce::int64 totalSamples, int numChannels,
           juce::AudioFormatWriter& writer, const Options& options)
{
    RenderPlayHead playHead;
    processor.setPlayHead (&playHead);
    juce::AudioBuffer<float> buffer (numChannels, options.blockSize);
    juce::MidiBuffer midi;
    size_t nextEvent = 0;
    ProgressBar progress (! options.quiet);
    bool written = true;

    for (juce::int64 start = 0; start < totalSamples && written;)
    {
        juce::int64 end = std::min<juce::int64> (start + options.blockSize, totalSamples);
        const bool carriesProgramChange = collectBlock (score, nextEvent, start, end, options.sampleRate, processor.getNumPrograms(), midi);
        const int numSamples = (int) (end - start);
        playHead.timeInSamples = start;
        playHead.timeInSeconds = (double) start / options.sampleRate;
        playHead.bpm = score.bpmAt (playHead.timeInSeconds);

        buffer.setSize (numChannels, numSamples, false, false, true);
        processor.processBlock (buffer, midi);
        if (carriesProgramChange)
            processor.controllerRelay.flush();
        if (numSamples > 0)
            written = writer.writeFromAudioSampleBuffer (buffer, 0, numSamples);

        start = end;
        progress.show ((double) end / (double) totalSamples);
    }
    processor.setPlayHead (nullptr);
    progress.finish();
    return written;
}

int render (const Options& options)
{
    const auto score = loadScore (options);
    const auto target = writableTarget (options.outPath, "the WAV file");
    const auto sideTargets = sideTargetsOf (options);
    VantoProcessor processor;
    const int numChannels = options.mono ? 1 : 2;
    prepare (processor, options);
    applySound (processor, options);
    applyExpression (processor, options);
    // Written only once the WAV is in place.
    const auto sideFiles = sideFilesOf (processor, sideTargets);

    const double tail = options.tailSeconds.value_or (processor.getTailLengthSeconds());
    const auto totalSamples = renderSamples (score, tail, options);
    checkSpaceFor (target, totalSamples, numChannels, options);

    const auto temporary = target.getSiblingFile ("." + target.getFileName() + ".part");
    if (! stopsignals::removeOnStop (stopsignals::Scratch::render, temporary.getFullPathName().toStdString()))
        fail ("cannot write output file: its path is too long");
    auto writer = openWav (temporary, target, numChannels, options);
    const bool played = play (processor, score, totalSamples, numChannels, *writer, options);
    writer.reset(); // flushes and closes the file

    if (! played || ! temporary.moveFileTo (target))
    {
        temporary.deleteFile();
        stopsignals::keepOnStop (stopsignals::Scratch::render);
        fail ("cannot write output file: " + target.getFullPathName());
    }
    stopsignals::keepOnStop (stopsignals::Scratch::render);

    for (const auto& sideFile : sideFiles)
        writeSideFile (sideFile);

    if (! options.quiet)
        std::fprintf (stderr, "kelvo-render: wrote %s (%.2f s, %d Hz, %s, %s)\n", shown (target.getFullPathName()).c_str(),
                      (double) totalSamples / options.sampleRate, (int) options.sampleRate,
                      numChannels == 1 ? "mono" : "stereo", options.floatOutput ? "32-bit float" : "24-bit");
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // First of all, so that no moment is left where a signal is ignored or
    // leaves a temporary file behind.
    stopsignals::install();

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto options = parseArguments (args);

    if (options.help)
    {
        std::printf ("%s", kUsage);
        return 0;
    }
    if (options.version)
    {
        // The project's version (CMake's project()), as the plug-ins report it.
        std::printf ("kelvo-render %s\n", JucePlugin_VersionString);
        return 0;
    }
    if (options.listPresets)
    {
        listPresets();
        return 0;
    }
    if (options.listParams)
    {
        listParams();
        return 0;
    }

    // The processor's parameters post change messages; the message manager
    // must exist even though nothing here has a window.
    juce::ScopedJuceInitialiser_GUI framework;
    return render (options);
}
