#include "EditorFixture.h"

#include "editor/Palette.h"

namespace
{
using kelvo::dest::cutoff;
using kelvo::dest::reso;
using kelvo::source::lfo1;
using kelvo::source::lfo2;
} // namespace

// Patching through the overlay's mouse handlers and the editor's callbacks,
// with every cable unplugged at the start.
class PatchOverlayTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        for (int c = 0; c < kelvo::kNumCables; ++c)
            setCable (c, 0, 0);
    }

    PatchOverlay& overlay() { return editor->overlay; }

    juce::Point<float> jackPos (bool isSource, int index)
    {
        for (const auto& jack : overlay().jacks)
            if (jack.isSource == isSource && jack.index == index)
                return jack.pos;
        ADD_FAILURE() << "no jack " << isSource << " " << index;
        return {};
    }

    void press (juce::Point<float> p) { overlay().mouseDown (mouseEvent (overlay(), p, p)); }

    void drag (juce::Point<float> from, juce::Point<float> to)
    {
        overlay().mouseDown (mouseEvent (overlay(), from, from));
        overlay().mouseDrag (mouseEvent (overlay(), to, from));
        overlay().mouseUp (mouseEvent (overlay(), to, from));
    }

    void setCable (int c, int source, int dest)
    {
        setFromHost (kelvo::paramTable()[kelvo::param::cableSource (c)].id, (float)source);
        setFromHost (kelvo::paramTable()[kelvo::param::cableDest (c)].id, (float)dest);
    }

    void setAmount (int c, float amount) { setFromHost (kelvo::paramTable()[kelvo::param::cableAmount (c)].id, amount); }

    std::pair<int, int> cable (int c) { return { overlay().getSource (c), overlay().getDest (c) }; }
    float amount (int c) { return raw (kelvo::paramTable()[kelvo::param::cableAmount (c)].id); }

    std::vector<float> allCableParams()
    {
        std::vector<float> values;
        for (int row = kelvo::param::c1src; row < kelvo::kNumParams; ++row)
            values.push_back (raw (kelvo::paramTable()[row].id));
        return values;
    }
};

TEST_F (PatchOverlayTest, JacksSitOnTheModulesThatCarryThem)
{
    struct Expected
    {
        bool isSource;
        int index;
        const char* label;
        float x, y;
    };
    // Creation order: module by module, sources before destinations; each
    // row spread evenly over the module's width, 40 units above its bottom.
    const Expected expected[] = {
        { true, 5, "OUT", 25.0f + 134.0f / 4.0f, 284.0f }, // VCO 1: three to a row
        { false, 1, "PITCH", 25.0f + 134.0f / 2.0f, 284.0f },
        { false, 2, "SHAPE", 25.0f + 3.0f * 134.0f / 4.0f, 284.0f },
        { false, 3, "FM", 25.0f + 134.0f / 2.0f, 322.0f },
        { true, 6, "OUT", 218.0f, 322.0f }, // VCO 2
        { false, 4, "PITCH", 275.0f, 322.0f },
        { false, 5, "SHAPE", 332.0f, 322.0f },
        { true, 7, "NOISE", 391.0f + 167.0f / 3.0f, 322.0f }, // MIXER
        { false, 12, "LEVEL", 391.0f + 2.0f * 167.0f / 3.0f, 322.0f },
        { false, 6, "CUTOFF", 636.0f, 322.0f }, // VCF
        { false, 7, "RESO", 712.0f, 322.0f },
        { false, 8, "CV IN", 858.0f, 322.0f }, // VCA
        { true, 9, "VELO", 965.0f, 322.0f },   // OUTPUT
        { true, 10, "KEY", 1003.0f, 322.0f },
        { true, 11, "WHEEL", 1041.0f, 322.0f },
        { true, 12, "RAND", 1079.0f, 322.0f },
        { false, 11, "PAN", 1117.0f, 322.0f },
        { true, 1, "ENV", 129.0f, 670.0f },                 // ENV 1
        { true, 2, "ENV", 339.0f, 670.0f },                 // ENV 2
        { true, 3, "LFO", 444.0f + 152.0f / 3.0f, 670.0f }, // LFO 1
        { false, 9, "RATE", 444.0f + 2.0f * 152.0f / 3.0f, 670.0f },
        { true, 4, "LFO", 636.0f, 670.0f }, // LFO 2
        { true, 8, "S&H", 674.0f, 670.0f },
        { false, 10, "RATE", 712.0f, 670.0f },
    };

    ASSERT_EQ (overlay().jacks.size(), std::size (expected));
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& jack = overlay().jacks[i];
        const auto& e = expected[i];
        SCOPED_TRACE (juce::String (e.label) + " " + juce::String (e.index));
        EXPECT_EQ (jack.isSource, e.isSource);
        EXPECT_EQ (jack.index, e.index);
        EXPECT_EQ (jack.label, juce::String (e.label));
        EXPECT_NEAR (jack.pos.x, e.x, 1.0e-3f);
        EXPECT_NEAR (jack.pos.y, e.y, 1.0e-3f);
    }
}

TEST_F (PatchOverlayTest, JackIsHitStrictlyInsideElevenUnits)
{
    const auto lfo = jackPos (true, lfo1);
    struct Case
    {
        const char* name;
        float distance;
        bool hits;
    };
    const Case cases[] = { { "just inside", 10.9f, true }, { "on the radius", 11.0f, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto p = lfo.translated (c.distance, 0.0f);
        press (p);
        EXPECT_EQ (overlay().carrying, c.hits ? (int)lfo1 : -1);
        press ({ 300.0f, 780.0f }); // drop it again on the keyboard area
        EXPECT_EQ (overlay().carrying, -1);
    }

    // Integer hit-testing lets clicks beside a jack through to the controls.
    const juce::Point<int> centre (92, 284); // VCO 1's PITCH jack
    EXPECT_TRUE (overlay().hitTest (centre.x + 10, centre.y));
    EXPECT_FALSE (overlay().hitTest (centre.x + 11, centre.y));
    EXPECT_FALSE (overlay().hitTest (600, 150));

    // ...except while a cable is carried: then the overlay takes every click.
    press (lfo);
    EXPECT_TRUE (overlay().hitTest (600, 150));
}

TEST_F (PatchOverlayTest, DragFromSourceToDestinationPatchesTheFirstFreeCable)
{
    setCable (0, kelvo::source::env2, cutoff);
    drag (jackPos (true, lfo1), jackPos (false, cutoff));

    EXPECT_EQ (cable (0), std::make_pair (2, (int)cutoff));
    EXPECT_EQ (cable (1), std::make_pair ((int)lfo1, (int)cutoff));
    EXPECT_FLOAT_EQ (amount (1), 0.5f);
    EXPECT_EQ (overlay().carrying, -1);
}

TEST_F (PatchOverlayTest, DragReleasedAwayFromADestinationPatchesNothing)
{
    struct Case
    {
        const char* name;
        juce::Point<float> release;
    };
    const Case cases[] = {
        { "empty panel", { 520.0f, 560.0f } },
        { "another source jack", jackPos (true, lfo2) },
    };

    const auto before = allCableParams();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        drag (jackPos (true, lfo1), c.release);
        EXPECT_EQ (allCableParams(), before);
        EXPECT_EQ (overlay().carrying, -1);
    }
}

TEST_F (PatchOverlayTest, ShortDragKeepsTheCableOnThePointerUntilADestinationIsClicked)
{
    const auto from = jackPos (true, lfo1);
    drag (from, from.translated (6.0f, 0.0f));
    EXPECT_EQ (overlay().carrying, (int)lfo1);
    EXPECT_FALSE (overlay().dragMoved);
    EXPECT_EQ (cable (0), std::make_pair (0, 0));

    // While carried, the loose end follows the pointer, drawn as a plug in
    // the accent colour.
    const juce::Point<float> loose (520.0f, 560.0f);
    overlay().mouseMove (mouseEvent (overlay(), loose, loose));
    EXPECT_EQ (overlay().mousePos, loose);
    const auto plug = snapshot().getPixelAt ((int)loose.x + 1, (int)loose.y + 1);
    EXPECT_EQ (plug, colours::accent);

    press (jackPos (false, reso));
    EXPECT_EQ (cable (0), std::make_pair ((int)lfo1, (int)reso));
    EXPECT_EQ (overlay().carrying, -1);
}

TEST_F (PatchOverlayTest, ConnectingAnExistingPairChangesNothingEvenAtZeroAmount)
{
    setCable (0, lfo1, cutoff);
    setAmount (0, 0.0f);
    const auto before = allCableParams();

    overlay().connect (lfo1, cutoff);
    EXPECT_EQ (allCableParams(), before);
}

TEST_F (PatchOverlayTest, NewCableTakesTheFirstSlotWithAnEndOff)
{
    setCable (0, lfo1, cutoff);
    setCable (1, kelvo::source::vco1, 0); // source set, destination OFF: free
    setCable (2, 0, reso);                // destination set, source OFF: free too

    overlay().connect (lfo2, reso);
    EXPECT_EQ (cable (1), std::make_pair ((int)lfo2, (int)reso));
    EXPECT_EQ (cable (2), std::make_pair (0, (int)reso));
}

TEST_F (PatchOverlayTest, NearlyZeroAmountBecomesHalfOthersAreKept)
{
    struct Case
    {
        const char* name;
        float before, after;
    };
    const Case cases[] = {
        { "zero", 0.0f, 0.5f },
        { "just below 0.05", 0.04f, 0.5f },
        { "negative, just below 0.05", -0.04f, 0.5f },
        { "above 0.05", 0.06f, 0.06f },
        { "negative kept with its sign", -0.3f, -0.3f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setCable (0, 0, 0);
        setAmount (0, c.before);
        overlay().connect (lfo1, cutoff);
        EXPECT_EQ (cable (0), std::make_pair ((int)lfo1, (int)cutoff));
        EXPECT_NEAR (amount (0), c.after, 1.0e-5f);
    }
}

TEST_F (PatchOverlayTest, WithAllEightInUseTheLastCableIsRepatched)
{
    struct Case
    {
        const char* name;
        float amount8, after;
    };
    const Case cases[] = { { "amount kept", -0.3f, -0.3f }, { "near zero raised", 0.01f, 0.5f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (int k = 0; k < kelvo::kNumCables; ++k)
            setCable (k, k + 1, k + 1);
        setAmount (7, c.amount8);

        overlay().connect (kelvo::source::random, kelvo::dest::pan);
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ (cable (k), std::make_pair (k + 1, k + 1));
        EXPECT_EQ (cable (7), std::make_pair ((int)kelvo::source::random, (int)kelvo::dest::pan));
        EXPECT_NEAR (amount (7), c.after, 1.0e-5f);
    }
}

TEST_F (PatchOverlayTest, ClickingADestinationUnplugsItsHighestNumberedCableFirst)
{
    setCable (1, lfo1, reso);
    setCable (4, lfo2, reso);
    setCable (6, kelvo::source::env1, cutoff);
    setAmount (4, -0.7f);
    const auto resoJack = jackPos (false, reso);

    press (resoJack);
    EXPECT_EQ (cable (4), std::make_pair (0, 0));
    EXPECT_NEAR (amount (4), -0.7f, 1.0e-5f); // the amount is left alone
    EXPECT_EQ (cable (1), std::make_pair ((int)lfo1, (int)reso));

    press (resoJack);
    EXPECT_EQ (cable (1), std::make_pair (0, 0));

    const auto before = allCableParams();
    press (resoJack);
    EXPECT_EQ (allCableParams(), before);
    EXPECT_EQ (cable (6), std::make_pair ((int)kelvo::source::env1, (int)cutoff));
}
