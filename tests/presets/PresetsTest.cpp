#include "presets/Presets.h"
#include "params/ParamTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

namespace
{
const kelvo::Preset* findPreset (const std::string& name)
{
    for (const auto& preset : kelvo::presets())
        if (name == preset.name)
            return &preset;
    return nullptr;
}
} // namespace

TEST (Presets, bankHoldsTheFactoryListInOrder)
{
    struct Entry { const char* name; const char* category; };
    const Entry expected[] = {
        { "Init", "Init" },
        { "Patch Bass", "Bass" },
        { "FM Thump", "Bass" },
        { "Velocity Growl", "Bass" },
        { "Acid Patch", "Bass" },
        { "Sync Sweep", "Lead" },
        { "Wobble Lead", "Lead" },
        { "Singing Mod", "Lead" },
        { "Key Bright Lead", "Lead" },
        { "Drifting Pad", "Pad" },
        { "Random Filter Pad", "Pad" },
        { "Slow Breathing", "Pad" },
        { "Ring Bells", "Keys" },
        { "FM Keys", "Keys" },
        { "Pluck Patch", "Keys" },
        { "S&H Bleeps", "Rhythm" },
        { "Tempo Gate", "Rhythm" },
        { "Random Melody", "Rhythm" },
        { "Audio Rate Filter", "Experimental" },
        { "Self-Patch Chaos", "Experimental" },
        { "Laser Swarm", "Experimental" },
        { "Drone Machine", "Experimental" },
        { "Noise Drum", "Experimental" },
        { "Wheel Wah", "Experimental" },
    };

    const auto& bank = kelvo::presets();
    ASSERT_EQ (bank.size(), std::size (expected));
    for (size_t i = 0; i < bank.size(); ++i)
    {
        EXPECT_STREQ (bank[i].name, expected[i].name) << i;
        EXPECT_STREQ (bank[i].category, expected[i].category) << i;
    }

    EXPECT_TRUE (bank[0].values.empty()) << "Init leaves every parameter at its default";
    EXPECT_EQ (&bank, &kelvo::presets()) << "the bank is built once";
}

// The guarantees the program operations rely on when they apply a preset.
TEST (Presets, everySettingNamesAParameterOnceAndLiesInItsRange)
{
    const auto* table = kelvo::paramTable();
    std::set<std::string> names;

    for (const auto& preset : kelvo::presets())
    {
        SCOPED_TRACE (preset.name);
        EXPECT_TRUE (names.insert (preset.name).second) << "duplicate name";

        std::set<std::string> ids;
        for (const auto& [id, value] : preset.values)
        {
            const int index = kelvo::findParam (id);
            ASSERT_GE (index, 0) << id;
            EXPECT_TRUE (ids.insert (id).second) << id << " listed twice";

            const auto& p = table[index];
            EXPECT_GE (value, p.min) << id;
            EXPECT_LE (value, p.max) << id;
            if (p.isChoice() || std::string (p.unit) == "st")
            {
                EXPECT_EQ (value, std::trunc (value)) << id << " takes whole steps";
            }
        }
    }
}

TEST (Presets, categoriesAreListedInBrowserOrderAndAllUsed)
{
    const char* expected[] = { "Init", "Bass", "Lead", "Pad", "Keys", "Rhythm", "Experimental" };
    const auto* categories = kelvo::presetCategories();

    size_t count = 0;
    while (categories[count] != nullptr)
        ++count;
    ASSERT_EQ (count, std::size (expected));

    // The bank is grouped by category in this order, so the browser's
    // category walk lists presets in program order.
    size_t category = 0;
    for (const auto& preset : kelvo::presets())
    {
        while (category < count && std::string (preset.category) != categories[category])
            ++category;
        ASSERT_LT (category, count) << preset.name << " has an unlisted or out-of-order category " << preset.category;
    }

    for (size_t i = 0; i < count; ++i)
    {
        EXPECT_STREQ (categories[i], expected[i]);
        int members = 0;
        for (const auto& preset : kelvo::presets())
            members += std::string (preset.category) == categories[i] ? 1 : 0;
        EXPECT_GT (members, 0) << categories[i];
    }
}

TEST (Presets, selectedSettings)
{
    struct Case { const char* preset; const char* id; float value; };
    const Case cases[] = {
        { "Noise Drum", "volume", 10 },
        { "S&H Bleeps", "volume", -10 },
        { "Tempo Gate", "volume", -10 },
        { "Ring Bells", "c1src", 0 },
        { "Ring Bells", "c1dst", 0 },
        { "Ring Bells", "v2fine", 0 }, // restates a value on purpose: the default is +6 ct
        { "Wheel Wah", "c2src", 0 },
        { "Patch Bass", "e1r", 0.08f },
        { "Sync Sweep", "v2sync", 1 },
        { "Drifting Pad", "c2amt", -0.7f },
        { "Tempo Gate", "c1amt", -0.95f },
        { "Laser Swarm", "c3amt", 1 },
        { "Drone Machine", "l1rate", 0.07f },
        { "Acid Patch", "glide", 0.06f },
    };
    for (const auto& c : cases)
    {
        const auto* preset = findPreset (c.preset);
        ASSERT_NE (preset, nullptr) << c.preset;

        bool found = false;
        for (const auto& [id, value] : preset->values)
            if (std::string (id) == c.id)
            {
                found = true;
                EXPECT_EQ (value, c.value) << c.preset << " " << c.id;
            }
        EXPECT_TRUE (found) << c.preset << " lists " << c.id;
    }

    // The loudest factory setting.
    float loudest = -100.0f;
    for (const auto& preset : kelvo::presets())
        for (const auto& [id, value] : preset.values)
            if (std::string (id) == "volume")
                loudest = std::max (loudest, value);
    EXPECT_EQ (loudest, 10.0f);
}

// A program's 64 values: the table's defaults with its settings laid over
// them; a number past the bank gives the defaults.
TEST (Presets, programValuesAreTheDefaultsWithTheProgramsSettings)
{
    const auto* table = kelvo::paramTable();
    const auto& bank = kelvo::presets();
    for (int program : { -1, 0, 3, (int) bank.size() - 1, (int) bank.size() })
    {
        SCOPED_TRACE (program);
        std::map<std::string, float> expected;
        for (int row = 0; row < kelvo::kNumParams; ++row)
            expected[table[row].id] = table[row].def;
        if (program >= 0 && program < (int) bank.size())
            for (const auto& [id, value] : bank[(size_t) program].values)
                expected[id] = value;

        const auto values = kelvo::programValues (program);
        for (int row = 0; row < kelvo::kNumParams; ++row)
            EXPECT_EQ (values[(size_t) row], expected[table[row].id]) << table[row].id;
    }
}
