#pragma once

#include "../files/XmlReader.h"
#include "../midi/ExpressionSettings.h"
#include "../midi/LearnSource.h"
#include "../params/ParamValues.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The state block: what a host, a state file or a session keeps of
// Kelvo. A "Kelvo" root with the last chosen program ("program"), the
// window's width ("editorWidth", when set), one PARAM child per parameter
// ("id", "value"), and optional children that older versions skip: the
// tuning (TUNING), MIDI learn (MIDI_LEARN), the loaded preset's record
// (LOADED), the A/B slot aside (COMPARE), the MPE zones (MPE) and where
// PRESSURE and SLIDE go (EXPRESSION). Each optional child is one member of
// State and one row of the table in StateFormat.cpp.
//
// The text is the framework's: written here byte for byte as its
// XmlElement and copyXmlToBinary write it (XmlText.h, StoredDouble.h), and
// read through the hardened reader (files/XmlReader.h, files/StateBlock.h).
namespace kelvo::state
{
// A block holds the sound, the tuning's two files (each at most 256 KiB),
// MIDI learn and the A/B slot: a few kilobytes, rarely more than half a
// megabyte.
constexpr std::size_t kMaxStateBytes = 4 << 20;
// The same, with the binary wrapping around the text.
constexpr std::size_t kMaxStateBlockBytes = kMaxStateBytes + 9;

// Where the sound came from: a factory program, or a user preset by name.
struct PresetRecord
{
    bool user = false;
    int program = 0;            // factory program number
    std::string name, category; // user preset
    bool modified = false;
};

// A MIDI learn binding: a controller (0-127) or channel pressure, and the
// parameter row it moves.
struct MidiBinding
{
    int source = 0;
    int param = 0;
};
using kelvo::kChannelPressureSource;

// The A/B slot kept aside, in COMPARE's ASIDE: a VALUE child per
// parameter ("param", "value"), then optional children, one row each in
// the table of ASIDE's children in StateFormat.cpp. Read values are held
// to their parameter's range (a choice to a whole index); one the block
// leaves out or cannot be read is empty and takes the playing sound's.
struct AsideSound
{
    std::array<std::optional<float>, kNumParams> values{};
    std::optional<PresetRecord> loaded; // LOADED, always written
    // EXPRESSION, read and written as the root's (State::expression).
    std::optional<ExpressionRoutes> routes;
};

struct CompareRecord
{
    bool bPlays = false;
    std::optional<AsideSound> aside;
};

// A stored parameter value: empty when the block holds no finite number
// for it. A restore keeps an empty value where it is when the block names
// the parameter (paramOrder), and gives it its default when it does not.
using StoredValues = std::array<std::optional<double>, kNumParams>;

struct State
{
    int program = 0;                // read as 0 unless it names a factory program
    std::optional<int> editorWidth; // a stored number outside int's range is none
    StoredValues values{};
    // The rows the block names, in the order it first names them.
    std::vector<int> paramOrder;
    std::optional<xml::Element> tuning; // the TUNING child, as stored
    std::optional<std::vector<MidiBinding>> midiLearn;
    std::optional<PresetRecord> loaded;
    std::optional<CompareRecord> compare;
    // MPE: "lowerMembers", "lowerNoteBend", "lowerManagerBend" and the same
    // for "upper"; held to the zones' rules (MpeZoneLayout::coherent), an
    // attribute left out or unreadable taking MPE's default. Written unless
    // it is MPE off with the default bend ranges.
    std::optional<MpeZoneLayout> mpe;
    // EXPRESSION: "pressureDest" and "slideDest" (a cable destination's
    // name; OFF for any other text), "pressureAmount" and "slideAmount"
    // (held to -1..+1, 0 when left out). Written unless both are OFF at 0.
    std::optional<ExpressionRoutes> expression;
};

// Reads a "Kelvo" element (any case): a state block's root, or a preset's
// sound. Empty when the element is something else.
std::optional<State> readState (const xml::Element& root);

struct ReadResult
{
    std::optional<State> state;
    std::string error; // plain words, set when state is empty
};

// A block as a host keeps it (the framework's binary wrapping around the
// text), at most kMaxStateBlockBytes.
ReadResult readStateBlock (const void* data, std::size_t size);

// The "Kelvo" element, and the block's bytes; an empty value is left out.
xml::Element stateElement (const State& state);
std::string writeStateBlock (const State& state);

// Every row once, in the order the PARAM children are written and a
// restored sound is set: the named rows first, then the rest by id (as
// the framework keeps a restored tree).
std::vector<int> parameterOrder (const std::vector<int>& named);

// The EXPRESSION child, written whatever the routes are (a user preset
// keeps both OFF too).
xml::Element expressionElement (const ExpressionRoutes& routes);

// The TUNING child's four texts: the scale's and the mapping's files and
// names ("scl", "sclName", "kbm", "kbmName").
struct TuningFiles
{
    std::string scale, scaleName, mapping, mappingName;
};
TuningFiles tuningFiles (const xml::Element& tuning);
xml::Element tuningElement (const TuningFiles& files);

// A MIDI learn source as stored: "pressure" or a controller number of up
// to three digits, blanks around either; -1 for anything else.
int readMidiSource (const std::string& stored);
} // namespace kelvo::state
