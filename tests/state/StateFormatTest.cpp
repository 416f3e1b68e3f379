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
