#include "StateFormat.h"

#include "../files/RegularFile.h"
#include "../files/StateBlock.h"
#include "../params/PatchPoints.h"
#include "../params/StoredNumber.h"
#include "../presets/Presets.h"
#include "StoredDouble.h"
#include "XmlText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <strings.h>

namespace kelvo::state
{
namespace
{
const std::string kEmpty;

const std::string& attribute (const xml::Element& element, std::string_view name)
{
    for (const auto& [key, value] : element.attributes)
        if (key == name)
            return value;
    return kEmpty;
}

bool hasAttribute (const xml::Element& element, std::string_view name)
{
    return std::any_of (element.attributes.begin(), element.attributes.end(), [name] (const auto& a)
                        { return a.first == name; });
}

const xml::Element* child (const xml::Element& element, std::string_view name)
{
    for (const auto& candidate : element.children)
        if (candidate.name == name)
            return &candidate;
    return nullptr;
}

std::string trimmed (const std::string& text)
{
    const auto first = text.find_first_not_of (" \t\r\n\f\v");
    if (first == std::string::npos)
        return {};
    return text.substr (first, text.find_last_not_of (" \t\r\n\f\v") - first + 1);
}

xml::Element element (std::string name, std::vector<std::pair<std::string, std::string>> attributes = {})
{
    xml::Element made;
    made.name = std::move (name);
    made.attributes = std::move (attributes);
    return made;
}

const char* paramId (int row) { return paramTable()[row].id; }

// ---------------------------------------------------------------------------
// The loaded preset's record, in LOADED and inside COMPARE's ASIDE. One that
// names no factory program, or a user preset with no name, is no record.

std::optional<PresetRecord> readRecord (const xml::Element& stored)
{
    PresetRecord record;
    const auto& kind = attribute (stored, "kind");
    if (kind == "factory")
    {
        const auto number = readStoredNumber (attribute (stored, "program"));
        if (! number || *number < 0.0 || *number >= (double) presets().size() || *number != std::floor (*number))
            return std::nullopt;
        record.program = (int) *number;
    }
    else if (kind == "user")
    {
        record.user = true;
        record.name = trimmed (attribute (stored, "name"));
        record.category = trimmed (attribute (stored, "category"));
        if (record.name.empty())
            return std::nullopt;
    }
    else
    {
        return std::nullopt;
    }
    const auto modified = readStoredNumber (attribute (stored, "modified"));
    record.modified = modified && *modified != 0.0;
    return record;
}

xml::Element recordElement (const PresetRecord& record)
{
    auto stored = record.user ? element ("LOADED", { { "kind", "user" }, { "name", record.name }, { "category", record.category } })
                              : element ("LOADED", { { "kind", "factory" }, { "program", std::to_string (record.program) } });
    stored.attributes.emplace_back ("modified", record.modified ? "1" : "0");
    return stored;
}

// ---------------------------------------------------------------------------
// The optional children, one row each: its tag, how it is read into its
// target (State for the root's, AsideSound for COMPARE's ASIDE) and how the
// target writes it (nothing when the member is empty). The first child of
// a tag is read; the rows' order is the order they are written in.

template <typename Target>
struct ChildFormat
{
    const char* tag;
    void (*read) (const xml::Element&, Target&);
    std::optional<xml::Element> (*write) (const Target&);
};

void readTuning (const xml::Element& stored, State& state) { state.tuning = stored; }
std::optional<xml::Element> writeTuning (const State& state) { return state.tuning; }

void readMidiLearn (const xml::Element& stored, State& state)
{
    auto& bindings = state.midiLearn.emplace();
    for (const auto& binding : stored.children)
    {
        if (binding.name != "BINDING")
            continue;
        const int param = findParam (attribute (binding, "param").c_str());
        if (param >= 0)
            bindings.push_back ({ readMidiSource (attribute (binding, "source")), param });
    }
}

std::optional<xml::Element> writeMidiLearn (const State& state)
{
    if (! state.midiLearn || state.midiLearn->empty())
        return std::nullopt;
    auto stored = element ("MIDI_LEARN");
    for (const auto& binding : *state.midiLearn)
        stored.children.push_back (element ("BINDING", { { "source", binding.source == kChannelPressureSource ? "pressure" : std::to_string (binding.source) },
                                                         { "param", paramId (binding.param) } }));
    return stored;
}

void readLoaded (const xml::Element& stored, State& state) { state.loaded = readRecord (stored); }

std::optional<xml::Element> writeLoaded (const State& state)
{
    if (! state.loaded)
        return std::nullopt;
    return recordElement (*state.loaded);
}

// The MPE zones and the expression routes, one attribute per value.
struct ZoneAttributes
{
    const char* members;
    const char* noteBend;
    const char* managerBend;
};
constexpr ZoneAttributes kZoneAttributes[] = {
    { "lowerMembers", "lowerNoteBend", "lowerManagerBend" },
    { "upperMembers", "upperNoteBend", "upperManagerBend" },
};

struct RouteAttributes
{
    const char* dest;
    const char* amount;
    ExpressionRoute ExpressionRoutes::*route;
};
constexpr RouteAttributes kRouteAttributes[] = {
    { "pressureDest", "pressureAmount", &ExpressionRoutes::pressure },
    { "slideDest", "slideAmount", &ExpressionRoutes::slide },
};

// A stored number held to lo..hi before it is narrowed; fallback when there is none.
double heldNumber (const xml::Element& stored, const char* name, double lo, double hi, double fallback)
{
    const auto number = readStoredNumber (attribute (stored, name));
    return number ? std::clamp (*number, lo, hi) : fallback;
}

void readMpe (const xml::Element& stored, State& state)
{
    MpeZoneLayout zones;
    for (const bool upperZone : { false, true })
    {
        const auto& names = kZoneAttributes[upperZone ? 1 : 0];
        MpeZone& zone = upperZone ? zones.upper : zones.lower;
        zone.members = (int) std::round (heldNumber (stored, names.members, 0.0, MpeZone::kMaxMembers, 0.0));
        zone.noteBendRange = (float) heldNumber (stored, names.noteBend, 0.0, MpeZone::kMaxBendRange, MpeZone::kDefaultNoteBendRange);
        zone.managerBendRange = (float) heldNumber (stored, names.managerBend, 0.0, MpeZone::kMaxBendRange, MpeZone::kDefaultManagerBendRange);
    }
    state.mpe = zones.coherent();
}

std::optional<xml::Element> writeMpe (const State& state)
{
    if (! state.mpe || *state.mpe == MpeZoneLayout{})
        return std::nullopt;
    auto stored = element ("MPE");
    for (const bool upperZone : { false, true })
    {
        const auto& names = kZoneAttributes[upperZone ? 1 : 0];
        const MpeZone& zone = state.mpe->zone (upperZone);
        stored.attributes.emplace_back (names.members, std::to_string (zone.members));
        stored.attributes.emplace_back (names.noteBend, storedDouble (zone.noteBendRange));
        stored.attributes.emplace_back (names.managerBend, storedDouble (zone.managerBendRange));
    }
    return stored;
}

ExpressionRoutes readRoutes (const xml::Element& stored)
{
    ExpressionRoutes routes;
    for (const auto& names : kRouteAttributes)
        routes.*names.route = { std::max ((int) dest::off, findPatchDest (attribute (stored, names.dest))),
                                (float) heldNumber (stored, names.amount, -1.0, 1.0, 0.0) };
    return routes;
}

// Both OFF is what a block without the child means.
std::optional<xml::Element> routesElement (const std::optional<ExpressionRoutes>& routes)
{
    if (! routes || *routes == ExpressionRoutes{})
        return std::nullopt;
    return expressionElement (*routes);
}

void readExpression (const xml::Element& stored, State& state) { state.expression = readRoutes (stored); }
std::optional<xml::Element> writeExpression (const State& state) { return routesElement (state.expression); }

// ASIDE's optional children, after its VALUE children.
void readAsideLoaded (const xml::Element& stored, AsideSound& sound) { sound.loaded = readRecord (stored); }
// A slot that does not know where it came from is written as Init.
std::optional<xml::Element> writeAsideLoaded (const AsideSound& sound) { return recordElement (sound.loaded.value_or (PresetRecord{})); }
void readAsideRoutes (const xml::Element& stored, AsideSound& sound) { sound.routes = readRoutes (stored); }
std::optional<xml::Element> writeAsideRoutes (const AsideSound& sound) { return routesElement (sound.routes); }

constexpr ChildFormat<AsideSound> kAsideChildren[] = {
    { "LOADED", readAsideLoaded, writeAsideLoaded },
    { "EXPRESSION", readAsideRoutes, writeAsideRoutes },
};

void readCompare (const xml::Element& stored, State& state)
{
    auto& compare = state.compare.emplace();
    compare.bPlays = attribute (stored, "active") == "B";
    const auto* aside = child (stored, "ASIDE");
    if (aside == nullptr)
        return;

    auto& sound = compare.aside.emplace();
    for (const auto& value : aside->children)
    {
        if (value.name != "VALUE")
            continue;
        const int row = findParam (attribute (value, "param").c_str());
        const auto number = readStoredNumber (attribute (value, "value"));
        if (row < 0 || ! number)
            continue;
        const auto& info = paramTable()[row];
        auto held = std::clamp (*number, (double) info.min, (double) info.max);
        if (info.isChoice())
            held = std::round (held);
        sound.values[(size_t) row] = (float) held;
    }
    for (const auto& format : kAsideChildren)
        if (const auto* found = child (*aside, format.tag))
            format.read (*found, sound);
}

std::optional<xml::Element> writeCompare (const State& state)
{
    if (! state.compare)
        return std::nullopt;
    auto stored = element ("COMPARE", { { "active", state.compare->bPlays ? "B" : "A" } });
    if (const auto& aside = state.compare->aside)
    {
        auto sound = element ("ASIDE");
        for (int row = 0; row < kNumParams; ++row)
            if (const auto value = aside->values[(size_t) row])
                sound.children.push_back (element ("VALUE", { { "param", paramId (row) }, { "value", storedDouble (*value) } }));
        for (const auto& format : kAsideChildren)
            if (auto written = format.write (*aside))
                sound.children.push_back (std::move (*written));
        stored.children.push_back (std::move (sound));
    }
    return stored;
}

// The root's optional children.
constexpr ChildFormat<State> kChildren[] = {
    { "TUNING", readTuning, writeTuning },
    { "MIDI_LEARN", readMidiLearn, writeMidiLearn },
    { "LOADED", readLoaded, writeLoaded },
    { "COMPARE", readCompare, writeCompare },
    { "MPE", readMpe, writeMpe },
    { "EXPRESSION", readExpression, writeExpression },
};

const ChildFormat<State>* childFormat (const std::string& tag)
{
    for (const auto& format : kChildren)
        if (tag == format.tag)
            return &format;
    return nullptr;
}

// ---------------------------------------------------------------------------

// Any child naming a parameter by its id holds its value, whatever its
// element name; of several, the last counts. One without a readable value
// keeps the parameter where it is.
void readValue (const xml::Element& stored, State& state)
{
    if (! hasAttribute (stored, "id"))
        return;
    const int row = findParam (attribute (stored, "id").c_str());
    if (row < 0)
        return;
    state.values[(size_t) row] = readStoredNumber (attribute (stored, "value"));
    if (std::find (state.paramOrder.begin(), state.paramOrder.end(), row) == state.paramOrder.end())
        state.paramOrder.push_back (row);
}

} // namespace

std::optional<State> readState (const xml::Element& root)
{
    if (strcasecmp (root.name.c_str(), "Kelvo") != 0)
        return std::nullopt;

    State state;
    // The number is only a record of the last chosen preset, but the preset
    // browser indexes the bank with it, so one that names no preset reads 0.
    if (const auto program = readStoredNumber (attribute (root, "program")))
        if (*program >= 0.0 && *program < (double) presets().size())
            state.program = (int) *program;
    if (const auto width = readStoredNumber (attribute (root, "editorWidth")))
        if (*width > (double) std::numeric_limits<int>::min() && *width < (double) std::numeric_limits<int>::max())
            state.editorWidth = (int) *width;

    std::vector<const ChildFormat<State>*> seen;
    for (const auto& stored : root.children)
    {
        const auto* format = childFormat (stored.name);
        if (format == nullptr)
            readValue (stored, state);
        else if (std::find (seen.begin(), seen.end(), format) == seen.end())
        {
            seen.push_back (format);
            format->read (stored, state);
        }
    }
    return state;
}

ReadResult readStateBlock (const void* data, std::size_t size)
{
    if (size > kMaxStateBlockBytes)
        return { std::nullopt, "the state is too large (" + files::describeSize (size) + ")" };
    const auto block = files::stateBlockText (data, size);
    if (! block.error.empty())
        return { std::nullopt, block.error };
    const auto document = xml::parse (block.text);
    if (! document.root)
        return { std::nullopt, document.error };
    auto state = readState (*document.root);
    if (! state)
        return { std::nullopt, "not a Kelvo state: its root element is <" + document.root->name + ">" };
    return { std::move (state), {} };
}

xml::Element stateElement (const State& state)
{
    auto root = element ("Kelvo", { { "program", std::to_string (state.program) } });
    if (state.editorWidth)
        root.attributes.emplace_back ("editorWidth", std::to_string (*state.editorWidth));
    for (const int row : parameterOrder (state.paramOrder))
        if (const auto value = state.values[(size_t) row])
            root.children.push_back (element ("PARAM", { { "id", paramId (row) }, { "value", storedDouble (*value) } }));
    for (const auto& format : kChildren)
        if (auto stored = format.write (state))
            root.children.push_back (std::move (*stored));
    return root;
}

std::string writeStateBlock (const State& state) { return files::stateBlock (singleLineDocument (stateElement (state))); }

std::vector<int> parameterOrder (const std::vector<int>& named)
{
    std::vector<int> rows;
    std::array<bool, kNumParams> taken{};
    for (const int row : named)
        if (row >= 0 && row < kNumParams && ! taken[(size_t) row])
        {
            taken[(size_t) row] = true;
            rows.push_back (row);
        }
    const auto firstUnnamed = rows.size();
    for (int row = 0; row < kNumParams; ++row)
        if (! taken[(size_t) row])
            rows.push_back (row);
    std::sort (rows.begin() + (std::ptrdiff_t) firstUnnamed, rows.end(), [] (int a, int b)
               { return std::strcmp (paramId (a), paramId (b)) < 0; });
    return rows;
}

xml::Element expressionElement (const ExpressionRoutes& routes)
{
    auto stored = element ("EXPRESSION");
    for (const auto& names : kRouteAttributes)
    {
        const ExpressionRoute& route = routes.*names.route;
        stored.attributes.emplace_back (names.dest, patchDest (route.dest).name);
        stored.attributes.emplace_back (names.amount, storedDouble (route.amount));
    }
    return stored;
}

TuningFiles tuningFiles (const xml::Element& tuning)
{
    return { attribute (tuning, "scl"), attribute (tuning, "sclName"), attribute (tuning, "kbm"), attribute (tuning, "kbmName") };
}

xml::Element tuningElement (const TuningFiles& files)
{
    return element ("TUNING", { { "scl", files.scale }, { "sclName", files.scaleName }, { "kbm", files.mapping }, { "kbmName", files.mappingName } });
}

int readMidiSource (const std::string& stored)
{
    const auto text = trimmed (stored);
    if (text == "pressure")
        return kChannelPressureSource;
    if (text.empty() || text.size() > 3 || text.find_first_not_of ("0123456789") != std::string::npos)
        return -1;
    return std::stoi (text);
}
} // namespace kelvo::state
