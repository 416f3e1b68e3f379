// Loads the built VST3 and LV2 the way a host does and checks what a host
// sees: the 64 parameters in table order with their names, defaults and
// texts, the 24 programs, the state calls, and a block of sound; for LV2
// also the description's scale points and the factory presets' values as
// the plug-in reports them after each preset load.
//
//   kelvo_host_check <path/to/Kelvo.vst3> <folder holding Kelvo.lv2> <lv2 uri>

#include "presets/Presets.h"
#include "params/ParamTable.h"
#include "params/ParamText.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace
{
int failures = 0;

void check (bool condition, const juce::String& what)
{
    if (! condition)
    {
        ++failures;
        std::printf ("FAIL %s\n", what.toRawUTF8());
    }
}

// The text a host shows for a parameter's default, as Kelvo formats it.
juce::String expectedDefaultText (const kelvo::ParamInfo& row)
{
    if (row.isChoice())
        return juce::StringArray::fromTokens (row.choices, "|", "")[(int) row.def];
    return kelvo::formatParamValue (row, row.def);
}

// How a format presents Kelvo to a host. A VST3 host sees the parameters
// in table order with Kelvo's own texts (and, after them, the framework's
// hidden MIDI-controller parameters). An LV2 host reads the ports from the
// bundle's description, which lists them in table order, but the
// framework's LV2 host hands them on sorted by URI, next to a bypass, and
// LV2 shows a value as its plain number (a choice as its index: that host
// shows scale-point labels only for lv2:enumeration, which LV2 defines for
// ports alone, so the description's labels are checked apart): there the
// parameters are found by name and the numbers compared.
struct FormatTraits
{
    const char* name;
    bool tableOrder;
    bool formattedTexts;
};

void checkParameters (juce::AudioPluginInstance& plugin, const FormatTraits& format)
{
    const auto& parameters = plugin.getParameters();
    const auto* table = kelvo::paramTable();
    const juce::String prefix = juce::String (format.name) + ": ";
    check (parameters.size() >= kelvo::kNumParams, prefix + "at least 64 parameters");

    for (int i = 0; i < kelvo::kNumParams; ++i)
    {
        const auto& row = table[i];
        const auto expectedName = juce::String (row.section) + " " + row.name;

        juce::AudioProcessorParameter* parameter = nullptr;
        if (format.tableOrder)
            parameter = i < parameters.size() ? parameters[i] : nullptr;
        else
            for (auto* candidate : parameters)
                if (candidate->getName (64) == expectedName)
                    parameter = candidate;

        if (parameter == nullptr || parameter->getName (64) != expectedName)
        {
            check (false, prefix + "parameter " + juce::String (i) + " should be \"" + expectedName + "\"");
            continue;
        }

        const auto shown = parameter->getText (parameter->getValue(), 64);
        if (format.formattedTexts)
            check (shown == expectedDefaultText (row), prefix + row.id + " shows \"" + shown + "\", expected \"" + expectedDefaultText (row) + "\"");
        else
            check (std::abs (shown.getDoubleValue() - row.def) <= 1.0e-4 * std::max (1.0f, std::abs (row.def)),
                   prefix + row.id + " shows " + shown + ", expected " + juce::String (row.def));
        check (std::abs (parameter->getValue() - parameter->getDefaultValue()) < 1.0e-5f, prefix + row.id + " starts at its default");
    }
}

void checkInstance (juce::AudioPluginInstance& plugin, const FormatTraits& format)
{
    const juce::String prefix = juce::String (format.name) + ": ";
    std::printf ("%s: %s, %d parameters, %d programs\n", format.name, plugin.getName().toRawUTF8(),
                 plugin.getParameters().size(), plugin.getNumPrograms());

    check (plugin.getName() == "Kelvo", prefix + "name");
    check (plugin.acceptsMidi() && ! plugin.producesMidi(), prefix + "MIDI in, none out");
    checkParameters (plugin, format);

    const auto& bank = kelvo::presets();
    check (plugin.getNumPrograms() == (int) bank.size(), prefix + "program count");
    juce::StringArray programNames;
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        programNames.add (plugin.getProgramName (i));
    for (size_t i = 0; i < bank.size(); ++i)
    {
        // LV2 presets reach the host in URI order, so only VST3 keeps the bank's order.
        const bool found = format.tableOrder ? programNames[(int) i] == bank[i].name : programNames.contains (bank[i].name);
        check (found, prefix + "program \"" + bank[i].name + "\"");
    }

    plugin.setCurrentProgram (4);
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    check (state.getSize() > 0, prefix + "state block written");
    plugin.setCurrentProgram (0);
    plugin.setStateInformation (state.getData(), (int) state.getSize());
    plugin.setStateInformation ("garbage", 7);

    plugin.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (plugin.getTotalNumOutputChannels(), 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    float peak = 0.0f;
    bool finite = true;
    for (int block = 0; block < 20; ++block)
    {
        buffer.clear();
        plugin.processBlock (buffer, midi);
        midi.clear();
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int s = 0; s < buffer.getNumSamples(); ++s)
                finite = finite && std::isfinite (buffer.getSample (channel, s));
        peak = std::max (peak, buffer.getMagnitude (0, buffer.getNumSamples()));
    }
    plugin.releaseResources();
    check (finite, prefix + "output finite");
    check (peak > 0.001f && peak <= 1.0f, prefix + "a note sounds within ±1 (peak " + juce::String (peak) + ")");
}

// The bundle's description names the parameters in table order; an LV2
// host that keeps the file's order shows them so.
void checkLv2Description (const juce::File& bundle)
{
    juce::StringArray declared;
    for (const auto& line : juce::StringArray::fromLines (bundle.getChildFile ("dsp.ttl").loadFileAsString()))
        if (line.startsWith ("plug:") && ! line.containsAnyOf (" \t;") && ! line.contains ("_group_"))
            declared.add (line.fromFirstOccurrenceOf ("plug:", false, false));

    juce::StringArray ids;
    for (int i = 0; i < kelvo::kNumParams; ++i)
        ids.add (kelvo::paramTable()[i].id);
    check (declared == ids, "LV2: dsp.ttl declares the parameters in table order (found " + declared.joinIntoString (" ") + ")");

    // Every choice keeps its labels as scale points valued by index.
    const auto description = bundle.getChildFile ("dsp.ttl").loadFileAsString();
    for (int i = 0; i < kelvo::kNumParams; ++i)
    {
        const auto& row = kelvo::paramTable()[i];
        if (! row.isChoice())
            continue;

        const auto block = description.fromFirstOccurrenceOf ("plug:" + juce::String (row.id) + "\n", false, false)
                               .upToFirstOccurrenceOf ("\n\n", false, false)
                               .fromFirstOccurrenceOf ("lv2:scalePoint", false, false);
        juce::StringArray points;
        for (const auto& line : juce::StringArray::fromLines (block))
            if (line.contains ("rdfs:label"))
                points.add (line.fromFirstOccurrenceOf ("\"", false, false).upToLastOccurrenceOf ("\"", false, false));
            else if (line.contains ("rdf:value"))
                points.add (line.fromFirstOccurrenceOf ("rdf:value", false, false).upToFirstOccurrenceOf (";", false, false).trim());

        juce::StringArray expected;
        const auto labels = juce::StringArray::fromTokens (row.choices, "|", "");
        for (int c = 0; c < labels.size(); ++c)
            expected.addArray ({ labels[c], juce::String (c) });
        check (points == expected, "LV2: " + juce::String (row.id) + " scale points " + points.joinIntoString (",") + ", expected " + expected.joinIntoString (","));
    }
}

// Loads every factory preset through the host's program list (the bundle's
// LV2 presets) and reads back what the plug-in then reports to the host:
// each of the 64 values must be the preset's, or the default where the
// preset leaves a parameter alone.
void checkLv2PresetValues (juce::AudioPluginInstance& plugin)
{
    const auto& bank = kelvo::presets();
    const auto* table = kelvo::paramTable();
    plugin.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (plugin.getTotalNumOutputChannels(), 512);
    juce::MidiBuffer midi;

    for (int program = 0; program < plugin.getNumPrograms(); ++program)
    {
        const auto name = plugin.getProgramName (program);
        const auto preset = std::find_if (bank.begin(), bank.end(), [&] (const kelvo::Preset& p)
                                          { return name == p.name; });
        if (preset == bank.end())
        {
            check (false, "LV2: preset \"" + name + "\" is not in the factory bank");
            continue;
        }

        plugin.setCurrentProgram (program);
        plugin.processBlock (buffer, midi); // the plug-in reports its values from its audio callback

        for (int i = 0; i < kelvo::kNumParams; ++i)
        {
            const auto& row = table[i];
            float expected = row.def;
            for (const auto& [id, value] : preset->values)
                if (juce::String (id) == row.id)
                    expected = value;

            const auto expectedName = juce::String (row.section) + " " + row.name;
            for (auto* parameter : plugin.getParameters())
                if (parameter->getName (64) == expectedName)
                {
                    const float shown = row.min + parameter->getValue() * (row.max - row.min);
                    check (std::abs (shown - expected) <= 1.0e-5f * (row.max - row.min),
                           "LV2: after \"" + name + "\" " + row.id + " is " + juce::String (shown) + ", expected " + juce::String (expected));
                }
        }
    }
    plugin.releaseResources();
}

// The cutoff, in Hz, in the Kelvo state block inside a VST3 host's state.
float cutoffInVst3State (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    const auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock block;
    if (component == nullptr || ! block.fromBase64Encoding (component->getAllSubText()))
        return -1.0f;
    // The component's state is the plug-in's state block ("VC2!", a size,
    // the XML), followed by the framework's own data.
    const auto kelvo = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    if (kelvo != nullptr)
        for (const auto* param : kelvo->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == "cutoff")
                return (float) param->getDoubleAttribute ("value");
    return -1.0f;
}

// A VST3 host that reopens a session may select the track's last program
// just before it restores the saved state, and then apply the values the
// plug-in reports for that program after the restore. Each case saves
// Kelvo after choosing "Acid Patch" (cutoff 180 Hz) and moving the cutoff
// to 0.6 (2185.88 Hz), then restores that state into a new instance in a
// host's order, plays blocks with the host's message loop running (the host
// applies what the plug-in reports, as the framework's hosting does), and
// checks the cutoff the plug-in then plays.
// A program selected after the restore still sets its values (Init: the
// default cutoff, 1200 Hz).
struct ProgramAndRestoreCase
{
    const char* name;
    int programBeforeRestore; // -1: none
    int programAfterRestore;  // -1: none
    float expectedCutoffHz;
};

const ProgramAndRestoreCase programAndRestoreCases[] = {
    { "the saved state alone", -1, -1, 2185.88f },
    { "the saved program selected, then the state restored", 4, -1, 2185.88f },
    { "another program selected, then the state restored", 1, -1, 2185.88f },
    { "the state restored, then a program selected", -1, 0, 1200.0f },
};

void checkVst3ProgramAndRestore (std::function<std::unique_ptr<juce::AudioPluginInstance>()> load)
{
    constexpr int kBlock = 512;
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    const auto cutoffOf = [] (juce::AudioPluginInstance& plugin) -> juce::AudioProcessorParameter*
    {
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (64) == "VCF Cutoff")
                return parameter;
        return nullptr;
    };
    // Blocks a host period apart, the host's messages handled between them,
    // for at least 60 blocks (the plug-in's 30 Hz timer has its turns) and
    // until the plug-in's cutoff has held still for 30 (at most 500).
    const auto playUntilSettled = [&] (juce::AudioPluginInstance& plugin)
    {
        float last = -1.0f;
        for (int block = 0, still = 0; block < 500 && (block < 60 || still < 30); ++block)
        {
            buffer.clear();
            plugin.processBlock (buffer, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            const float now = cutoffInVst3State (plugin);
            still = now == last ? still + 1 : 0;
            last = now;
        }
    };

    juce::MemoryBlock saved;
    {
        auto plugin = load();
        if (plugin == nullptr || cutoffOf (*plugin) == nullptr)
        {
            check (false, "VST3: no VCF Cutoff to edit");
            return;
        }
        plugin->prepareToPlay (48000.0, kBlock);
        plugin->setCurrentProgram (4);
        playUntilSettled (*plugin);
        cutoffOf (*plugin)->setValueNotifyingHost (0.6f);
        playUntilSettled (*plugin);
        plugin->getStateInformation (saved);
        check (std::abs (cutoffInVst3State (*plugin) - 2185.88f) < 0.5f, "VST3: the edit after a program is saved (" + juce::String (cutoffInVst3State (*plugin)) + " Hz)");
    }

    for (const auto& c : programAndRestoreCases)
    {
        auto plugin = load();
        if (plugin == nullptr)
            continue;
        plugin->prepareToPlay (48000.0, kBlock);
        if (c.programBeforeRestore >= 0)
            plugin->setCurrentProgram (c.programBeforeRestore);
        plugin->setStateInformation (saved.getData(), (int) saved.getSize());
        if (c.programAfterRestore >= 0)
            plugin->setCurrentProgram (c.programAfterRestore);
        playUntilSettled (*plugin);

        const float pluginHz = cutoffInVst3State (*plugin);
        check (std::abs (pluginHz - c.expectedCutoffHz) < 0.5f,
               juce::String ("VST3, ") + c.name + ": the plug-in's cutoff is " + juce::String (pluginHz) + " Hz, expected " + juce::String (c.expectedCutoffHz));
        plugin->releaseResources();
    }
}

std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::String& identifier)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, identifier);
    if (types.isEmpty())
        return nullptr;

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    if (instance == nullptr)
        std::printf ("%s: %s\n", format.getName().toRawUTF8(), error.toRawUTF8());
    return instance;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: kelvo_host_check <Kelvo.vst3> <folder holding Kelvo.lv2> <lv2 uri>\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto vst3Bundle = cwd.getChildFile (argv[1]).getFullPathName();
    const auto lv2Folder = cwd.getChildFile (argv[2]);

    juce::VST3PluginFormat vst3;
    if (auto plugin = load (vst3, vst3Bundle))
        checkInstance (*plugin, { "VST3", true, true });
    else
        check (false, "VST3: cannot load " + vst3Bundle);
    checkVst3ProgramAndRestore ([&]
                                { return load (vst3, vst3Bundle); });

    checkLv2Description (lv2Folder.getChildFile ("Kelvo.lv2"));
    juce::LV2PluginFormat lv2;
    lv2.searchPathsForPlugins (juce::FileSearchPath (lv2Folder.getFullPathName()), true, false);
    if (auto plugin = load (lv2, argv[3]))
        checkInstance (*plugin, { "LV2", false, false });
    else
        check (false, "LV2: cannot load " + juce::String (argv[3]));
    if (auto plugin = load (lv2, argv[3]))
        checkLv2PresetValues (*plugin);

    std::printf ("%d passed, %d failed\n", failures == 0 ? 2 : 0, failures == 0 ? 0 : 1);
    return failures == 0 ? 0 : 1;
}
