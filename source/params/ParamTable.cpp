#include "ParamTable.h"

#include "PatchPoints.h"

#include <cstring>

namespace kelvo
{
namespace
{
constexpr const char* kOscWaves = "SAW|SQR|TRI|SINE";
constexpr const char* kOctaves = "-2|-1|0|+1|+2";
constexpr const char* kOffOn = "OFF|ON";
constexpr const char* kFilterModes = "LP24|LP12|BP|HP";
constexpr const char* kVcaModes = "ENV 1|DRONE";
constexpr const char* kLfoWaves = "SIN|TRI|SAW|SQR";
constexpr const char* kLfoSync = "FREE|1/1|1/2|1/4|1/8|1/16";
constexpr const char* kVoiceModes = "POLY|MONO";
constexpr const char* kSources = kSourceChoices.text;
constexpr const char* kDests = kDestChoices.text;

// The three rows of cable n; every cable's amount defaults to +50 %.
#define KELVO_CABLE_ROWS(n, sourceDefault, destDefault)                                                        \
    { "c" #n "src", "Src " #n, "PATCH", 0, 12, sourceDefault, 0, kSources, "", "Cable " #n ": where the signal comes from." }, \
    { "c" #n "dst", "Dst " #n, "PATCH", 0, 12, destDefault, 0, kDests, "", "Cable " #n ": what it modulates." },             \
    { "c" #n "amt", "Amt " #n, "PATCH", -1, 1, 0.5f, 0, nullptr, "%", "Cable " #n ": how much (negative = inverted)." }

const ParamInfo kTable[kNumParams] = {
    // id        name      section   min     max     def     centre  choices       unit  tooltip
    { "v1wave", "Wave", "VCO 1", 0, 3, 0, 0, kOscWaves, "", "Waveform of oscillator 1." },
    { "v1oct", "Octave", "VCO 1", 0, 4, 2, 0, kOctaves, "", "Octave of oscillator 1." },
    { "v1shape", "Shape", "VCO 1", 0, 1, 0, 0, nullptr, "%", "Pulse width on square, wavefolding on triangle and sine." },
    { "v2wave", "Wave", "VCO 2", 0, 3, 1, 0, kOscWaves, "", "Waveform of oscillator 2." },
    { "v2oct", "Octave", "VCO 2", 0, 4, 2, 0, kOctaves, "", "Octave of oscillator 2." },
    { "v2semi", "Semi", "VCO 2", -12, 12, 0, 0, nullptr, "st", "Interval to oscillator 1." },
    { "v2fine", "Fine", "VCO 2", -50, 50, 6, 0, nullptr, "ct", "Detune in cents." },
    { "v2shape", "Shape", "VCO 2", 0, 1, 0.3f, 0, nullptr, "%", "Pulse width / fold." },
    { "v2sync", "Sync", "VCO 2", 0, 1, 0, 0, kOffOn, "", "Oscillator 2 restarts with oscillator 1 (patch something into VCO2 PITCH for sync sweeps)." },
    { "m1", "VCO 1", "MIXER", 0, 1, 0.8f, 0, nullptr, "%", "Level of oscillator 1." },
    { "m2", "VCO 2", "MIXER", 0, 1, 0.5f, 0, nullptr, "%", "Level of oscillator 2." },
    { "mnoise", "Noise", "MIXER", 0, 1, 0, 0, nullptr, "%", "Level of the noise generator." },
    { "mring", "Ring", "MIXER", 0, 1, 0, 0, nullptr, "%", "Level of the ring modulator (VCO 1 x VCO 2)." },
    { "ftype", "Mode", "VCF", 0, 3, 0, 0, kFilterModes, "", "Filter mode." },
    { "cutoff", "Cutoff", "VCF", 20, 20000, 1200, 1000, nullptr, "Hz", "Filter cutoff. Patch into CUTOFF to move it." },
    { "reso", "Reso", "VCF", 0, 1, 0.25f, 0, nullptr, "%", "Resonance; self-oscillates near the top." },
    { "fkey", "Key", "VCF", 0, 1, 0.5f, 0, nullptr, "%", "Cutoff follows the keyboard." },
    { "fdrive", "Drive", "VCF", 0, 1, 0.15f, 0, nullptr, "%", "Saturation into the filter." },
    { "vcamode", "Mode", "VCA", 0, 1, 0, 0, kVcaModes, "", "ENV 1: envelope 1 opens the VCA (normalled). DRONE: always open; patch into VCA to shape it." },
    { "vcalvl", "Level", "VCA", 0, 1, 0.8f, 0, nullptr, "%", "VCA level." },
    { "e1a", "A", "ENV 1", 0.001f, 10, 0.005f, 0.4f, nullptr, "s", "Envelope 1 attack (normalled to the VCA)." },
    { "e1d", "D", "ENV 1", 0.001f, 10, 0.5f, 0.6f, nullptr, "s", "Envelope 1 decay." },
    { "e1s", "S", "ENV 1", 0, 1, 0.8f, 0, nullptr, "%", "Envelope 1 sustain." },
    { "e1r", "R", "ENV 1", 0.001f, 10, 0.3f, 0.6f, nullptr, "s", "Envelope 1 release." },
    { "e2a", "A", "ENV 2", 0.001f, 10, 0.005f, 0.4f, nullptr, "s", "Envelope 2 attack (patch it anywhere)." },
    { "e2d", "D", "ENV 2", 0.001f, 10, 0.4f, 0.6f, nullptr, "s", "Envelope 2 decay." },
    { "e2s", "S", "ENV 2", 0, 1, 0.2f, 0, nullptr, "%", "Envelope 2 sustain." },
    { "e2r", "R", "ENV 2", 0.001f, 10, 0.3f, 0.6f, nullptr, "s", "Envelope 2 release." },
    { "l1wave", "Wave", "LFO 1", 0, 3, 1, 0, kLfoWaves, "", "LFO 1 waveform." },
    { "l1rate", "Rate", "LFO 1", 0.02f, 40, 3, 2, nullptr, "Hz", "LFO 1 speed (when Sync is Free)." },
    { "l1sync", "Sync", "LFO 1", 0, 5, 0, 0, kLfoSync, "", "Lock LFO 1 to the tempo." },
    { "l2wave", "Wave", "LFO 2", 0, 3, 0, 0, kLfoWaves, "", "LFO 2 waveform. LFO 2 also clocks the sample & hold." },
    { "l2rate", "Rate", "LFO 2", 0.02f, 40, 6, 2, nullptr, "Hz", "LFO 2 speed; also the S&H clock." },
    { "l2sync", "Sync", "LFO 2", 0, 5, 0, 0, kLfoSync, "", "Lock LFO 2 (and the S&H) to the tempo." },
    { "vmode", "Voices", "OUTPUT", 0, 1, 0, 0, kVoiceModes, "", "Eight voices, or one mono voice with glide." },
    { "glide", "Glide", "OUTPUT", 0, 2, 0, 0.25f, nullptr, "s", "Portamento." },
    { "bend", "Bend", "OUTPUT", 0, 12, 2, 0, nullptr, "st", "Pitch-bend range." },
    { "dmix", "Echo", "OUTPUT", 0, 1, 0, 0, nullptr, "%", "Analog echo (dotted eighths at the tempo). 0 = off." },
    { "rmix", "Reverb", "OUTPUT", 0, 1, 0.15f, 0, nullptr, "%", "Reverb level. 0 = off." },
    { "volume", "Volume", "OUTPUT", -30, 12, -6, 0, nullptr, "dB", "Output level." },
    KELVO_CABLE_ROWS (1, 2, 6),
    KELVO_CABLE_ROWS (2, 0, 0),
    KELVO_CABLE_ROWS (3, 0, 0),
    KELVO_CABLE_ROWS (4, 0, 0),
    KELVO_CABLE_ROWS (5, 0, 0),
    KELVO_CABLE_ROWS (6, 0, 0),
    KELVO_CABLE_ROWS (7, 0, 0),
    KELVO_CABLE_ROWS (8, 0, 0),
};

#undef KELVO_CABLE_ROWS

const char* const kSections[kNumSections] = {
    "VCO 1", "VCO 2", "MIXER", "VCF", "VCA", "ENV 1", "ENV 2", "LFO 1", "LFO 2", "OUTPUT", "PATCH"
};

} // namespace

const ParamInfo* paramTable() { return kTable; }

const char* const* sectionOrder() { return kSections; }

int findParam (const char* id)
{
    if (id == nullptr)
        return -1;

    for (int i = 0; i < kNumParams; ++i)
        if (std::strcmp (kTable[i].id, id) == 0)
            return i;

    return -1;
}

} // namespace kelvo
