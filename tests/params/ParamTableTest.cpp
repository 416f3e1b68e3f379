#include "params/ParamTable.h"
#include "params/ParamText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace
{
const kelvo::ParamInfo& row (const char* id)
{
    const int index = kelvo::findParam (id);
    EXPECT_GE (index, 0) << id;
    return kelvo::paramTable()[index < 0 ? 0 : index];
}

int countChoices (const char* choices)
{
    int count = 1;
    for (const char* c = choices; *c != '\0'; ++c)
        count += *c == '|' ? 1 : 0;
    return count;
}

bool isInSectionOrder (const std::string& section)
{
    const auto* sections = kelvo::sectionOrder();
    for (int i = 0; i < kelvo::kNumSections; ++i)
        if (section == sections[i])
            return true;
    return false;
}
} // namespace

TEST (ParamTable, everyRowIsWellFormed)
{
    const auto* table = kelvo::paramTable();
    const std::set<std::string> units { "%", "s", "Hz", "dB", "st", "ct" };
    std::set<std::string> ids;

    for (int i = 0; i < kelvo::kNumParams; ++i)
    {
        const auto& p = table[i];
        SCOPED_TRACE (p.id);

        EXPECT_TRUE (ids.insert (p.id).second) << "duplicate id";
        EXPECT_EQ (kelvo::findParam (p.id), i);
        EXPECT_STRNE (p.name, "");
        EXPECT_STRNE (p.tooltip, "");
        EXPECT_TRUE (isInSectionOrder (p.section)) << p.section;
        EXPECT_GE (p.def, p.min);
        EXPECT_LE (p.def, p.max);

        if (p.isChoice())
        {
            EXPECT_STREQ (p.unit, "");
            EXPECT_EQ (p.min, 0.0f);
            EXPECT_EQ (p.max, (float) (countChoices (p.choices) - 1));
            EXPECT_EQ (p.def, std::trunc (p.def)) << "a choice default is an index";
            EXPECT_EQ (p.centre, 0.0f);
        }
        else
        {
            EXPECT_EQ (units.count (p.unit), 1u) << p.unit;
            EXPECT_LT (p.min, p.max);
            if (p.centre > 0.0f)
            {
                EXPECT_GT (p.centre, p.min);
                EXPECT_LT (p.centre, p.max);
            }
        }
    }

    EXPECT_EQ (kelvo::findParam ("nosuch"), -1);
    EXPECT_EQ (kelvo::findParam ("CUTOFF"), -1) << "ids compare case-sensitively";
    EXPECT_EQ (kelvo::findParam (nullptr), -1);
}

TEST (ParamTable, rowNumbersMatchTheNamedIndexes)
{
    struct Case { const char* id; int index; };
    const Case cases[] = {
        { "v1wave", kelvo::param::v1wave }, { "v2sync", kelvo::param::v2sync }, { "cutoff", kelvo::param::cutoff },
        { "e1a", kelvo::param::e1a },       { "l2sync", kelvo::param::l2sync }, { "volume", kelvo::param::volume },
        { "c1src", kelvo::param::c1src },   { "c5dst", kelvo::param::c5dst },   { "c8amt", kelvo::param::c8amt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (kelvo::findParam (c.id), c.index) << c.id;

    EXPECT_EQ (kelvo::param::cutoff, 14);
    EXPECT_EQ (kelvo::param::c1src, 40);
    EXPECT_EQ (kelvo::param::c8amt, 63);
    EXPECT_EQ (kelvo::param::cableSource (7), kelvo::param::c8src);
    EXPECT_EQ (kelvo::param::cableDest (2), kelvo::param::c3dst);
    EXPECT_EQ (kelvo::param::cableAmount (4), kelvo::param::c5amt);
}

TEST (ParamTable, selectedRowsCarryTheirRangesDefaultsAndCentres)
{
    struct Case { const char* id; const char* section; const char* name; float min, max, def, centre; const char* unit; };
    const Case cases[] = {
        { "v2semi", "VCO 2", "Semi", -12, 12, 0, 0, "st" },
        { "v2fine", "VCO 2", "Fine", -50, 50, 6, 0, "ct" },
        { "v2shape", "VCO 2", "Shape", 0, 1, 0.3f, 0, "%" },
        { "m1", "MIXER", "VCO 1", 0, 1, 0.8f, 0, "%" },
        { "cutoff", "VCF", "Cutoff", 20, 20000, 1200, 1000, "Hz" },
        { "fdrive", "VCF", "Drive", 0, 1, 0.15f, 0, "%" },
        { "e1a", "ENV 1", "A", 0.001f, 10, 0.005f, 0.4f, "s" },
        { "e2d", "ENV 2", "D", 0.001f, 10, 0.4f, 0.6f, "s" },
        { "e2s", "ENV 2", "S", 0, 1, 0.2f, 0, "%" },
        { "l2rate", "LFO 2", "Rate", 0.02f, 40, 6, 2, "Hz" },
        { "glide", "OUTPUT", "Glide", 0, 2, 0, 0.25f, "s" },
        { "bend", "OUTPUT", "Bend", 0, 12, 2, 0, "st" },
        { "rmix", "OUTPUT", "Reverb", 0, 1, 0.15f, 0, "%" },
        { "volume", "OUTPUT", "Volume", -30, 12, -6, 0, "dB" },
        { "c4amt", "PATCH", "Amt 4", -1, 1, 0.5f, 0, "%" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto& p = row (c.id);
        EXPECT_STREQ (p.section, c.section);
        EXPECT_STREQ (p.name, c.name);
        EXPECT_EQ (p.min, c.min);
        EXPECT_EQ (p.max, c.max);
        EXPECT_EQ (p.def, c.def);
        EXPECT_EQ (p.centre, c.centre);
        EXPECT_EQ (p.choices, nullptr);
        EXPECT_STREQ (p.unit, c.unit);
    }
}

TEST (ParamTable, choiceRowsCarryTheirListsAndDefaults)
{
    const char* osc = "SAW|SQR|TRI|SINE";
    const char* lfo = "SIN|TRI|SAW|SQR";
    const char* sources = "OFF|ENV 1|ENV 2|LFO 1|LFO 2|VCO 1|VCO 2|NOISE|S&H|VELO|KEY|WHEEL|RANDOM";
    const char* dests = "OFF|VCO1 PITCH|VCO1 SHAPE|VCO1 FM|VCO2 PITCH|VCO2 SHAPE|CUTOFF|RESO|VCA|LFO1 RATE|LFO2 RATE|PAN|NOISE";

    struct Case { const char* id; const char* name; const char* choices; float def; };
    const Case cases[] = {
        { "v1wave", "Wave", osc, 0 },
        { "v1oct", "Octave", "-2|-1|0|+1|+2", 2 },
        { "v2wave", "Wave", osc, 1 },
        { "v2oct", "Octave", "-2|-1|0|+1|+2", 2 },
        { "v2sync", "Sync", "OFF|ON", 0 },
        { "ftype", "Mode", "LP24|LP12|BP|HP", 0 },
        { "vcamode", "Mode", "ENV 1|DRONE", 0 },
        { "l1wave", "Wave", lfo, 1 },
        { "l1sync", "Sync", "FREE|1/1|1/2|1/4|1/8|1/16", 0 },
        { "l2wave", "Wave", lfo, 0 },
        { "l2sync", "Sync", "FREE|1/1|1/2|1/4|1/8|1/16", 0 },
        { "vmode", "Voices", "POLY|MONO", 0 },
        { "c1src", "Src 1", sources, 2 },
        { "c1dst", "Dst 1", dests, 6 },
        { "c2src", "Src 2", sources, 0 },
        { "c8dst", "Dst 8", dests, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto& p = row (c.id);
        ASSERT_TRUE (p.isChoice());
        EXPECT_STREQ (p.name, c.name);
        EXPECT_STREQ (p.choices, c.choices);
        EXPECT_EQ (p.def, c.def);
    }

    // By default only cable 1 is connected; every amount sits at +50 %.
    for (int cable = 0; cable < kelvo::kNumCables; ++cable)
    {
        const auto* table = kelvo::paramTable();
        EXPECT_EQ (table[kelvo::param::cableSource (cable)].def, cable == 0 ? 2.0f : 0.0f);
        EXPECT_EQ (table[kelvo::param::cableDest (cable)].def, cable == 0 ? 6.0f : 0.0f);
        EXPECT_EQ (table[kelvo::param::cableAmount (cable)].def, 0.5f);
    }
}

TEST (ParamTable, tooltipsReadExactly)
{
    struct Case { const char* id; const char* tooltip; };
    const Case cases[] = {
        { "v1shape", "Pulse width on square, wavefolding on triangle and sine." },
        { "v2sync", "Oscillator 2 restarts with oscillator 1 (patch something into VCO2 PITCH for sync sweeps)." },
        { "mring", "Level of the ring modulator (VCO 1 x VCO 2)." },
        { "cutoff", "Filter cutoff. Patch into CUTOFF to move it." },
        { "vcamode", "ENV 1: envelope 1 opens the VCA (normalled). DRONE: always open; patch into VCA to shape it." },
        { "e1a", "Envelope 1 attack (normalled to the VCA)." },
        { "e2a", "Envelope 2 attack (patch it anywhere)." },
        { "l1rate", "LFO 1 speed (when Sync is Free)." },
        { "l2wave", "LFO 2 waveform. LFO 2 also clocks the sample & hold." },
        { "l2sync", "Lock LFO 2 (and the S&H) to the tempo." },
        { "vmode", "Eight voices, or one mono voice with glide." },
        { "dmix", "Analog echo (dotted eighths at the tempo). 0 = off." },
        { "volume", "Output level." },
    };
    for (const auto& c : cases)
        EXPECT_STREQ (row (c.id).tooltip, c.tooltip) << c.id;

    for (int n = 1; n <= kelvo::kNumCables; ++n)
    {
        const auto number = std::to_string (n);
        const auto cable = "Cable " + number + ": ";
        EXPECT_EQ (row (("c" + number + "src").c_str()).tooltip, cable + "where the signal comes from.");
        EXPECT_EQ (row (("c" + number + "dst").c_str()).tooltip, cable + "what it modulates.");
        EXPECT_EQ (row (("c" + number + "amt").c_str()).tooltip, cable + "how much (negative = inverted).");
    }
}

TEST (ParamTable, sectionsInPanelOrder)
{
    const char* expected[] = { "VCO 1", "VCO 2", "MIXER", "VCF", "VCA", "ENV 1", "ENV 2", "LFO 1", "LFO 2", "OUTPUT", "PATCH" };
    for (int i = 0; i < kelvo::kNumSections; ++i)
        EXPECT_STREQ (kelvo::sectionOrder()[i], expected[i]);
}

TEST (ParamText, formatsEachUnit)
{
    struct Case { const char* id; float value; const char* text; };
    const Case cases[] = {
        { "cutoff", 1200, "1.20 kHz" },
        { "cutoff", 440, "440 Hz" },
        { "cutoff", 20, "20 Hz" },
        { "cutoff", 1000, "1.00 kHz" },
        { "cutoff", 999.6f, "1000 Hz" }, // the kHz switch looks at the unrounded value
        { "cutoff", 20000, "20.00 kHz" },
        { "l1rate", 3, "3.00 Hz" },
        { "l1rate", 9.999f, "10.00 Hz" },
        { "l1rate", 10, "10 Hz" },
        { "l1rate", 0.02f, "0.02 Hz" },
        { "e1a", 0.005f, "5 ms" },
        { "e1a", 0.001f, "1 ms" },
        { "e1a", 2.5f, "2.50 s" },
        { "e1a", 0.9996f, "1000 ms" },
        { "e1a", 1.0f, "1.00 s" },
        { "e1r", 10, "10.00 s" },
        { "glide", 0, "0 ms" },
        { "volume", -6, "-6.0 dB" },
        { "volume", 3, "+3.0 dB" },
        { "volume", 0, "0.0 dB" },
        { "volume", -0.00001f, "0.0 dB" }, // rounds to zero: no minus sign
        { "volume", -0.04f, "0.0 dB" },
        { "volume", -0.05f, "-0.1 dB" },
        { "volume", -30, "-30.0 dB" },
        { "v2fine", 6, "+6 ct" },
        { "v2fine", -50, "-50 ct" },
        { "v2fine", 0, "0 ct" },
        { "v2semi", -7, "-7 st" },
        { "v2semi", 12, "+12 st" },
        { "bend", 0, "0 st" },
        { "c1amt", 0.5f, "+50 %" },
        { "c1amt", -1, "-100 %" },
        { "c1amt", 0, "0 %" },
        { "c1amt", 0.125f, "+12 %" }, // 12.5 goes to the even 12
        { "c1amt", 0.375f, "+38 %" }, // 37.5 goes to the even 38
        { "c1amt", -0.125f, "-12 %" },
        { "m1", 0.8f, "80 %" },
        { "rmix", 0.15f, "15 %" },
        { "reso", 1, "100 %" },
        { "mnoise", 0, "0 %" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (kelvo::formatParamValue (row (c.id), c.value), c.text) << c.id << " " << c.value;
}

TEST (ParamText, unknownAndMillisecondUnits)
{
    const kelvo::ParamInfo plain { "x", "X", "OUTPUT", 0, 10, 1, 0, nullptr, "", "" };
    const kelvo::ParamInfo millis { "y", "Y", "OUTPUT", 0, 100, 1, 0, nullptr, "ms", "" };
    const kelvo::ParamInfo otherCase { "z", "Z", "OUTPUT", 0, 100, 1, 0, nullptr, "hz", "" };

    EXPECT_EQ (kelvo::formatParamValue (plain, 2.5f), "2.50");
    EXPECT_EQ (kelvo::formatParamValue (millis, 12.5f), "12 ms");
    EXPECT_EQ (kelvo::formatParamValue (otherCase, 440), "440.00") << "unit keys compare case-sensitively";
}
