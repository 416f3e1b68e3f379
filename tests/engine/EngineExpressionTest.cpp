// Per-note expression in the engine: notes that belong to their MIDI
// channels, each channel's bend, pressure and slide reaching its own notes,
// and the expression routes into the cables' destinations.

#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using namespace kelvo;
using enginetest::render;
using enginetest::toneLevel;

constexpr double kRate = 48000.0;
constexpr int kLowNote = 57;  // A3, 220 Hz
constexpr int kHighNote = 69; // A4, 440 Hz
constexpr int kLowChannel = 1;
constexpr int kHighChannel = 2;

double hzOf (double pitch) { return 440.0 * std::pow (2.0, (pitch - 69.0) / 12.0); }

// Two sines held open (DRONE, so no envelope moves their level): A3 on one
// channel, A4 on another.
std::unique_ptr<Engine> twoNotes (bool byChannel)
{
    auto engine = enginetest::makeSineEngine (kRate);
    engine->params[param::vcamode] = 1.0f; // DRONE
    engine->setNotesByChannel (byChannel);
    engine->noteOn (kLowChannel, kLowNote, 1.0f);
    engine->noteOn (kHighChannel, kHighNote, 1.0f);
    return engine;
}

// Each sine's level after the smoothers have settled (50 ms, twelve time
// constants), over a quarter of a second: bins 4 Hz wide.
struct Levels
{
    double at (double hz) const { return toneLevel (samples, settle, samples.size(), hz, kRate); }
    std::vector<float> samples;
    size_t settle = (size_t) (0.05 * kRate);
};

Levels levelsOf (Engine& engine)
{
    return { render (engine, (int) (0.3 * kRate)).left };
}

// One of the two sines' level as it plays untouched.
double untouchedLevel()
{
    auto engine = twoNotes (true);
    return levelsOf (*engine).at (hzOf (kLowNote));
}

TEST (EngineExpression, AChannelsBendMovesOnlyItsOwnNotes)
{
    struct Case
    {
        const char* name;
        bool byChannel;
        int channel;
        float semitones;
        double lowPitch, highPitch; // where each note must sound
    };
    const Case cases[] = {
        { "the low note's channel up a fifth", true, kLowChannel, 7.0f, kLowNote + 7.0, kHighNote },
        { "the high note's channel down a fourth", true, kHighChannel, -5.0f, kLowNote, kHighNote - 5.0 },
        { "a channel without notes", true, 5, 7.0f, kLowNote, kHighNote },
        { "two octaves up", true, kLowChannel, 24.0f, kLowNote + 24.0, kHighNote },
        { "notes not by channel: channel bends are not heard", false, kLowChannel, 7.0f, kLowNote, kHighNote },
    };
    const double full = untouchedLevel();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto engine = twoNotes (c.byChannel);
        engine->setChannelBend (c.channel, c.semitones);
        const Levels levels = levelsOf (*engine);
        // Every sine at its expected pitch, nothing left at a pitch it left.
        for (const double pitch : { c.lowPitch, c.highPitch })
            EXPECT_NEAR (levels.at (hzOf (pitch)), full, 0.02 * full) << "pitch " << pitch;
        for (const double played : { (double) kLowNote, (double) kHighNote })
        {
            if (played != c.lowPitch && played != c.highPitch)
            {
                EXPECT_LT (levels.at (hzOf (played)), 0.01 * full) << "pitch " << played;
            }
        }
    }
}

TEST (EngineExpression, ANoteStartsWithItsChannelsValues)
{
    auto engine = enginetest::makeSineEngine (kRate);
    engine->params[param::vcamode] = 1.0f;
    engine->setNotesByChannel (true);
    engine->setChannelBend (kLowChannel, 7.0f);
    engine->noteOn (kLowChannel, kLowNote, 1.0f);
    // From its first sample: no glide up from the unbent pitch.
    const auto out = render (*engine, 4800);
    const double bent = toneLevel (out.left, 0, out.left.size(), hzOf (kLowNote + 7.0), kRate);
    EXPECT_GT (bent, 0.0);
    EXPECT_LT (toneLevel (out.left, 0, out.left.size(), hzOf (kLowNote), kRate), 0.01 * bent);
}

TEST (EngineExpression, ANotesBendIsSmoothedLikeTheGlobalBend)
{
    // The same two-semitone jump, through the bend wheel and through a
    // channel: both smoothers take the same steps.
    auto global = twoNotes (false);
    global->params[param::bend] = 2.0f;
    global->pitchBend = 1.0f;
    auto perNote = twoNotes (true);
    perNote->setChannelBend (kLowChannel, 2.0f);
    const int low = perNote->voices[0].note == kLowNote ? 0 : 1;
    for (const int blockSize : { 1, 7, 64, 300, 4800 })
    {
        render (*global, blockSize, blockSize);
        render (*perNote, blockSize, blockSize);
        EXPECT_EQ (perNote->voices[low].noteBend, global->smoothedBend) << "after a block of " << blockSize;
    }
    EXPECT_NEAR (perNote->voices[low].noteBend, 2.0f, 1e-3f);
    EXPECT_EQ (perNote->voices[1 - low].noteBend, 0.0f);
}

TEST (EngineExpression, RoutedPressureAndSlideReachTheirOwnVoiceOnly)
{
    // The routes close the VCA (amount -1): a voice whose pressure or slide
    // reaches +1 falls silent, the other plays on.
    enum Send
    {
        channelPressure,
        channelSlide,
        keyPressure,
    };
    struct Case
    {
        const char* name;
        bool byChannel;
        ExpressionRoutes routes;
        Send send;
        bool lowSilent, highSilent;
    };
    const ExpressionRoute closeVca{ dest::vca, -1.0f };
    const ExpressionRoute off{};
    const Case cases[] = {
        { "pressure on the low note's channel", true, { closeVca, off }, channelPressure, true, false },
        { "slide on the low note's channel", true, { off, closeVca }, channelSlide, true, false },
        { "pressure, the route off", true, { off, closeVca }, channelPressure, false, false },
        { "slide, the route off", true, { closeVca, off }, channelSlide, false, false },
        { "key pressure on the low note, by channel", true, { closeVca, off }, keyPressure, true, false },
        { "not by channel: key pressure on the low note", false, { closeVca, off }, keyPressure, true, false },
        { "not by channel: channel pressure reaches every voice", false, { closeVca, off }, channelPressure, true, true },
    };
    const double full = untouchedLevel();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto engine = twoNotes (c.byChannel);
        engine->expressionRoutes = c.routes;
        if (c.send == channelPressure)
            engine->setChannelPressure (kLowChannel, 1.0f);
        else if (c.send == channelSlide)
            engine->setChannelSlide (kLowChannel, 1.0f);
        else
            engine->setKeyPressure (kLowChannel, kLowNote, 1.0f);
        const Levels levels = levelsOf (*engine);
        EXPECT_NEAR (levels.at (hzOf (kLowNote)), c.lowSilent ? 0.0 : full, 0.01 * full);
        EXPECT_NEAR (levels.at (hzOf (kHighNote)), c.highSilent ? 0.0 : full, 0.01 * full);
    }
}

TEST (EngineExpression, ARouteWorksOnAPannedDestinationPerSide)
{
    // PRESSURE into PAN at +1: the pressed voice goes hard right (twice its
    // centre level there, nothing left), the other stays in the centre. The
    // output's soft clip takes a few percent off the louder right side.
    const double full = untouchedLevel();
    auto engine = twoNotes (true);
    engine->expressionRoutes.pressure = { dest::pan, 1.0f };
    engine->setChannelPressure (kLowChannel, 1.0f);
    const auto out = render (*engine, (int) (0.3 * kRate));
    const Levels left{ out.left }, right{ out.right };
    EXPECT_LT (left.at (hzOf (kLowNote)), 0.01 * full);
    EXPECT_NEAR (right.at (hzOf (kLowNote)), 2.0 * full, 0.05 * full);
    EXPECT_NEAR (left.at (hzOf (kHighNote)), full, 0.01 * full);
    EXPECT_NEAR (right.at (hzOf (kHighNote)), full, 0.05 * full);
}

TEST (EngineExpression, NotesMatchByChannelAndNote)
{
    struct Case
    {
        const char* name;
        bool byChannel;
        int offChannel; // the note-off's channel
        int voicesAfterOn, heldAfterOff;
    };
    // The same note on channels 1 and 2, then one note-off.
    const Case cases[] = {
        { "by channel: two voices, the note-off on 1 releases 1 only", true, 1, 2, 1 },
        { "by channel: a note-off on another channel releases none", true, 3, 2, 2 },
        { "not by channel: one voice, any channel's note-off releases it", false, 3, 1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto engine = enginetest::makeDryEngine();
        engine->setNotesByChannel (c.byChannel);
        engine->noteOn (1, 60, 1.0f);
        engine->noteOn (2, 60, 1.0f);
        const auto count = [&engine] (bool held)
        {
            int n = 0;
            for (const auto& voice : engine->voices)
                n += voice.active && (! held || voice.gate) ? 1 : 0;
            return n;
        };
        EXPECT_EQ (count (false), c.voicesAfterOn);
        engine->noteOff (c.offChannel, 60);
        EXPECT_EQ (count (true), c.heldAfterOff);
        for (const auto& voice : engine->voices)
        {
            if (voice.gate && c.byChannel)
            {
                EXPECT_NE (voice.channel, c.offChannel);
            }
        }
    }
}

TEST (EngineExpression, MonoStacksNotesWithTheirChannels)
{
    auto engine = enginetest::makeDryEngine();
    engine->params[param::vmode] = 1.0f;
    engine->setNotesByChannel (true);
    engine->setChannelBend (1, 3.0f);
    engine->setChannelBend (2, -4.0f);
    engine->noteOn (1, 60, 1.0f);
    engine->noteOn (2, 60, 1.0f); // the same key on another channel: stacked apart
    const Engine::Voice& voice = engine->voices[0];
    EXPECT_EQ (voice.channel, 2);
    EXPECT_EQ (voice.noteBendTarget, -4.0f);
    // Its release falls back to channel 1's note, which brings its bend.
    engine->noteOff (2, 60);
    EXPECT_TRUE (voice.gate);
    EXPECT_EQ (voice.channel, 1);
    EXPECT_EQ (voice.noteBendTarget, 3.0f);
    engine->noteOff (1, 60);
    EXPECT_FALSE (voice.gate);
}

TEST (EngineExpression, SwitchingNotesByChannelReleasesEveryNote)
{
    for (const bool to : { true, false })
    {
        auto engine = enginetest::makeDryEngine();
        engine->setNotesByChannel (! to);
        engine->setChannelPressure (4, 0.5f);
        engine->noteOn (4, 60, 1.0f);
        engine->setNotesByChannel (to);
        EXPECT_FALSE (engine->voices[0].gate) << "to " << to;
        // The channels start again from rest.
        engine->noteOn (4, 62, 1.0f);
        EXPECT_EQ (engine->voices[1].pressureTarget, 0.0f);
    }
}

TEST (EngineExpression, ValuesAreHeldToTheirRanges)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        float value;
        float bend, pressure, slide; // what the voice's targets become
    };
    const Case cases[] = {
        { "not a number", nan, 0.0f, 0.0f, 0.0f },
        { "infinity", inf, 96.0f, 1.0f, 1.0f },
        { "minus infinity", -inf, -96.0f, 0.0f, -1.0f },
        { "large", 500.0f, 96.0f, 1.0f, 1.0f },
        { "in range", 0.25f, 0.25f, 0.25f, 0.25f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto engine = enginetest::makeDryEngine();
        engine->setNotesByChannel (true);
        engine->noteOn (3, 60, 1.0f);
        engine->setChannelBend (3, c.value);
        engine->setChannelPressure (3, c.value);
        engine->setChannelSlide (3, c.value);
        const Engine::Voice& voice = engine->voices[0];
        EXPECT_EQ (voice.noteBendTarget, c.bend);
        EXPECT_EQ (voice.pressureTarget, c.pressure);
        EXPECT_EQ (voice.slideTarget, c.slide);
    }
    // Channels outside 0..15 and routes outside the list change nothing.
    auto engine = enginetest::makeSineEngine();
    engine->setNotesByChannel (true);
    engine->expressionRoutes = { { 99, 1.0f }, { dest::cutoff, nan } };
    for (const int channel : { -1, 16, 1000 })
    {
        engine->noteOn (channel, 60, 1.0f);
        engine->setChannelBend (channel, 5.0f);
        engine->setChannelPressure (channel, 1.0f);
    }
    EXPECT_FALSE (engine->voices[0].active);
    engine->noteOn (0, 60, 1.0f);
    const auto out = render (*engine, 4800);
    for (const float sample : out.left)
        ASSERT_TRUE (std::isfinite (sample));
}

} // namespace
