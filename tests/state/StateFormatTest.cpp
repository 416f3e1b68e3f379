#include "state/StateFormat.h"
#include "files/StateBlock.h"

#include <gtest/gtest.h>

#include <string>

// The one reader of state blocks: what a block's text turns into, and that
// what is written reads back the same.
namespace
{
using kelvo::state::State;

State read (const std::string& body)
{
    const auto block = kelvo::files::stateBlock ("<?xml version=\"1.0\"?> " + body);
    auto result = kelvo::state::readStateBlock (block.data(), block.size());
    EXPECT_TRUE (result.state) << result.error;
    return result.state.value_or (State{});
}

int row (const char* id) { return kelvo::findParam (id); }
} // namespace

TEST (StateFormat, valuesAreReadByIdWithTheLastChildCounting)
{
    const auto state = read (R"(<kelvo program="3.7"><PARAM id="reso" value=" 0.25 "/><X id="cutoff" value="900"/>)"
                             R"(<PARAM id="cutoff" value="1e3"/><PARAM id="volume" value="nan"/><PARAM id="glide"/><PARAM id="nope" value="1"/>)"
                             R"(<PARAM value="2"/><TUNING id="bend" value="3"/></kelvo>)");
    EXPECT_EQ (state.program, 3);
    EXPECT_EQ (state.values[(size_t) row ("reso")], 0.25);
    EXPECT_EQ (state.values[(size_t) row ("cutoff")], 1000.0);
    EXPECT_FALSE (state.values[(size_t) row ("volume")]) << "unreadable: keeps the current value";
    EXPECT_FALSE (state.values[(size_t) row ("glide")]);
    EXPECT_FALSE (state.values[(size_t) row ("bend")]) << "an optional child is never a value";
    EXPECT_EQ (state.paramOrder, (std::vector<int>{ row ("reso"), row ("cutoff"), row ("volume"), row ("glide") }));
}

TEST (StateFormat, numbersThatNameNoProgramReadZeroAndOtherRootsAreRefused)
{
    for (const char* program : { "-1", "24", "x", "inf", "" })
        EXPECT_EQ (read (std::string ("<Kelvo program=\"") + program + "\"/>").program, 0) << program;

    const struct
    {
        std::string bytes, error;
    } refused[] = {
        { kelvo::files::stateBlock ("<Other/>"), "not a Kelvo state: its root element is <Other>" },
        { kelvo::files::stateBlock ("<Kelvo>"), "malformed XML" },
        { "VC2!", "not a Kelvo state (it does not start as one)" },
        { std::string (kelvo::state::kMaxStateBlockBytes + 1, ' '), "the state is too large" },
    };
    for (const auto& c : refused)
    {
        const auto result = kelvo::state::readStateBlock (c.bytes.data(), c.bytes.size());
        EXPECT_FALSE (result.state);
        EXPECT_EQ (result.error.rfind (c.error, 0), 0u) << result.error;
    }
}

TEST (StateFormat, optionalChildrenAreReadStrictlyAndTheFirstOfATagCounts)
{
    const auto state = read (R"(<Kelvo><MIDI_LEARN><BINDING source=" 74 " param="cutoff"/><BINDING source="pressure" param="reso"/>)"
                             R"(<BINDING source="1000" param="volume"/><BINDING source="7" param="nope"/></MIDI_LEARN><MIDI_LEARN/>)"
                             R"(<LOADED kind="user" name="  My Bass " category=" Bass" modified="1"/>)"
                             R"(<COMPARE active="B"><ASIDE><VALUE param="cutoff" value="1e9"/><VALUE param="ftype" value="1.6"/>)"
                             R"(<VALUE param="reso" value="x"/><LOADED kind="factory" program="2.5"/></ASIDE></COMPARE></Kelvo>)");
    ASSERT_TRUE (state.midiLearn);
    ASSERT_EQ (state.midiLearn->size(), 3u);
    EXPECT_EQ ((*state.midiLearn)[0].source, 74);
    EXPECT_EQ ((*state.midiLearn)[1].source, kelvo::state::kChannelPressureSource);
    EXPECT_EQ ((*state.midiLearn)[2].source, -1) << "not a controller: the binding is dropped when applied";

    ASSERT_TRUE (state.loaded);
    EXPECT_TRUE (state.loaded->user);
    EXPECT_EQ (state.loaded->name, "My Bass");
    EXPECT_EQ (state.loaded->category, "Bass");
    EXPECT_TRUE (state.loaded->modified);

    ASSERT_TRUE (state.compare && state.compare->aside);
    EXPECT_TRUE (state.compare->bPlays);
    const auto& aside = *state.compare->aside;
    EXPECT_EQ (aside.values[(size_t) row ("cutoff")], kelvo::paramTable()[row ("cutoff")].max);
    EXPECT_EQ (aside.values[(size_t) row ("ftype")], 2.0f);
    EXPECT_FALSE (aside.values[(size_t) row ("reso")]);
    EXPECT_FALSE (aside.loaded) << "a program number that is not whole names no program";

    for (const char* record : { R"(kind="user" name="  ")", R"(kind="factory" program="24")", R"(kind="other")" })
        EXPECT_FALSE (read (std::string ("<Kelvo><LOADED ") + record + "/></Kelvo>").loaded) << record;
}

TEST (StateFormat, whatIsWrittenReadsBackTheSame)
{
    State state;
    state.program = 9;
    state.editorWidth = 1400;
    for (int i = 0; i < kelvo::kNumParams; ++i)
        state.values[(size_t) i] = kelvo::paramTable()[i].def;
    state.values[(size_t) row ("cutoff")] = 1234.5677490234375;
    state.paramOrder = kelvo::state::parameterOrder ({ row ("volume") });
    state.tuning = kelvo::state::tuningElement ({ "! a.scl\n\"x\" & <y>\n", "a.scl", "", "" });
    state.midiLearn = { { 3, row ("reso") }, { kelvo::state::kChannelPressureSource, row ("glide") } };
    state.loaded = kelvo::state::PresetRecord{ true, 0, "Ünïcode \"name\"", "Cat\tegory", true };
    auto& aside = state.compare.emplace().aside.emplace();
    for (int i = 0; i < kelvo::kNumParams; ++i)
        aside.values[(size_t) i] = kelvo::paramTable()[i].max;
    aside.loaded = kelvo::state::PresetRecord{};

    const auto bytes = kelvo::state::writeStateBlock (state);
    const auto again = kelvo::state::readStateBlock (bytes.data(), bytes.size());
    ASSERT_TRUE (again.state) << again.error;
    EXPECT_EQ (kelvo::state::writeStateBlock (*again.state), bytes);
    for (int i = 0; i < kelvo::kNumParams; ++i)
        EXPECT_EQ ((float) again.state->values[(size_t) i].value_or (-1.0), (float) *state.values[(size_t) i]) << kelvo::paramTable()[i].id;
    EXPECT_EQ (again.state->paramOrder, state.paramOrder);
    EXPECT_EQ (kelvo::state::tuningFiles (*again.state->tuning).scale, "! a.scl\n\"x\" & <y>\n");
    EXPECT_EQ (again.state->loaded->name, state.loaded->name);
    EXPECT_EQ (again.state->editorWidth, 1400);
}

TEST (StateFormat, mpeAndExpressionRoundTripAndAreLeftOutWhenOff)
{
    State state;
    auto& zones = state.mpe.emplace();
    zones.configure (false, 5);
    zones.configure (true, 9);
    zones.setBendRange (false, false, 24.0f);
    zones.setBendRange (true, true, 12.5f);
    state.expression = kelvo::ExpressionRoutes{ { kelvo::dest::vca, 0.7f }, { kelvo::dest::lfo2Rate, -0.125f } };
    auto& aside = state.compare.emplace().aside.emplace();
    aside.routes = kelvo::ExpressionRoutes{ {}, { kelvo::dest::pan, 0.375f } };

    const auto bytes = kelvo::state::writeStateBlock (state);
    EXPECT_NE (bytes.find (R"(<MPE lowerMembers="5" lowerNoteBend="24.0" lowerManagerBend="2.0" upperMembers="9" )"), std::string::npos) << bytes;
    EXPECT_NE (bytes.find (R"(<EXPRESSION pressureDest="VCA" )"), std::string::npos) << bytes;
    EXPECT_NE (bytes.find (R"(<LOADED kind="factory" program="0" modified="0"/><EXPRESSION pressureDest="OFF" pressureAmount="0.0" slideDest="PAN" slideAmount="0.375"/></ASIDE>)"), std::string::npos) << bytes;
    const auto again = kelvo::state::readStateBlock (bytes.data(), bytes.size());
    ASSERT_TRUE (again.state) << again.error;
    EXPECT_EQ (again.state->mpe, state.mpe);
    EXPECT_EQ (again.state->expression, state.expression);
    ASSERT_TRUE (again.state->compare && again.state->compare->aside);
    EXPECT_EQ (again.state->compare->aside->routes, aside.routes);
    EXPECT_EQ (kelvo::state::writeStateBlock (*again.state), bytes);

    // MPE off with its default ranges and both routes OFF are what a block
    // without the children means, so neither is written, in the root or
    // in the slot aside.
    state.mpe = kelvo::MpeZoneLayout{};
    state.expression = kelvo::ExpressionRoutes{};
    aside.routes = kelvo::ExpressionRoutes{};
    const auto off = kelvo::state::writeStateBlock (state);
    EXPECT_EQ (off.find ("<MPE"), std::string::npos);
    EXPECT_EQ (off.find ("<EXPRESSION"), std::string::npos);
    const auto none = read ("<Kelvo><COMPARE active=\"A\"><ASIDE/></COMPARE></Kelvo>");
    EXPECT_FALSE (none.mpe);
    EXPECT_FALSE (none.expression);
    ASSERT_TRUE (none.compare && none.compare->aside);
    EXPECT_FALSE (none.compare->aside->routes);
}

TEST (StateFormat, mpeAndExpressionFromOutsideAreHeldToRange)
{
    using kelvo::ExpressionRoute;
    const struct
    {
        const char* name;
        const char* child;
        int lower, upper;
        float lowerNoteBend, upperManagerBend;
        ExpressionRoute pressure, slide;
    } cases[] = {
        { "empty: every default", "<MPE/><EXPRESSION/>", 0, 0, 48.0f, 2.0f, {}, {} },
        { "out of range", R"(<MPE lowerMembers="99" lowerNoteBend="1e300" upperManagerBend="-4"/><EXPRESSION pressureDest="CUTOFF" pressureAmount="-7"/>)", 15, 0, 96.0f, 0.0f, { kelvo::dest::cutoff, -1.0f }, {} },
        { "overlapping zones: the lower is kept whole", R"(<MPE lowerMembers="10" upperMembers="10"/>)", 10, 4, 48.0f, 2.0f, {}, {} },
        { "junk and blanks", R"(<MPE lowerMembers="many" upperMembers=" 3.6 " lowerNoteBend="nan"/><EXPRESSION pressureDest=" vca " pressureAmount="inf" slideDest="12" slideAmount="0.5"/>)", 0, 4, 48.0f, 2.0f, { kelvo::dest::vca, 0.0f }, { kelvo::dest::off, 0.5f } },
        { "the first of a tag counts", R"(<EXPRESSION slideDest="RESO" slideAmount="1"/><EXPRESSION slideDest="PAN"/>)", 0, 0, 48.0f, 2.0f, {}, { kelvo::dest::reso, 1.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto state = read (std::string ("<Kelvo>") + c.child + "</Kelvo>");
        const auto zones = state.mpe.value_or (kelvo::MpeZoneLayout{});
        EXPECT_EQ (zones.lower.members, c.lower);
        EXPECT_EQ (zones.upper.members, c.upper);
        EXPECT_EQ (zones.lower.noteBendRange, c.lowerNoteBend);
        EXPECT_EQ (zones.upper.managerBendRange, c.upperManagerBend);
        EXPECT_EQ (zones, zones.coherent());
        const auto routes = state.expression.value_or (kelvo::ExpressionRoutes{});
        EXPECT_EQ (routes.pressure, c.pressure);
        EXPECT_EQ (routes.slide, c.slide);

        // The slot aside keeps its routes by the same rules.
        const auto compare = read (std::string ("<Kelvo><COMPARE><ASIDE>") + c.child + "</ASIDE></COMPARE></Kelvo>").compare;
        ASSERT_TRUE (compare && compare->aside);
        EXPECT_EQ (compare->aside->routes.value_or (kelvo::ExpressionRoutes{}), routes);
    }
}
