/*
 * Plays notes, pedal moves and parameter changes into an Engine, then reads its voices, held-note
 * list and smoothed values directly to check how notes are assigned, stolen, glided and released.
 * Event calls such as noteOn and noteOff act at once, while envelopes, glides and the bend
 * smoother advance through render, so the order of events and renders in a test is part of what it
 * checks. Render lengths are in samples at 48 kHz: 4800 is 0.1 s. The fixture supplies one engine
 * per test, and the table-driven tests build another for each row.
 */
#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

using namespace kelvo;
using enginetest::render;

class EngineNotes : public ::testing::Test
{
protected:
    // A new fixture is built for each test, so no note, pedal state or parameter carries over from
    // one to the next.
    void SetUp() override { engine = enginetest::makeDryEngine(); }

    Engine::Voice& voice (int v) { return engine->voices[v]; }

    // The active voice playing `note`, or -1.
    int voiceOf (int note) const
    {
        // The lowest match wins, so a duplicate on a higher voice would go unnoticed here; tests
        // that rule one out also check that the next voice is inactive.
        for (int v = 0; v < Engine::kNumVoices; ++v)
            if (engine->voices[v].active && engine->voices[v].note == note)
                return v;
        return -1;
    }

    // The mode is taken up at the next note-on, so call this before the first note of a mono test.
    void setMono() { engine->params[param::vmode] = 1.0f; }

    std::unique_ptr<Engine> engine;
};

TEST_F (EngineNotes, NotesTakeTheLowestFreeVoice)
{
    engine->noteOn (60, 0.5f);
    engine->noteOn (64, 0.7f);
    engine->noteOn (67, 1.0f);
    EXPECT_EQ (voiceOf (60), 0);
    EXPECT_EQ (voiceOf (64), 1);
    EXPECT_EQ (voiceOf (67), 2);
    EXPECT_FLOAT_EQ (voice (1).velocity, 0.7f);
    EXPECT_TRUE (voice (2).gate);
    EXPECT_FALSE (voice (3).active);
    EXPECT_EQ (engine->lastNote, 67);
    // Serials count note-ons from 1, so a larger serial means a later note.
    EXPECT_EQ (voice (2).serial, 3u);

    // A freed voice is the first free one again.
    engine->noteOff (60);
    render (*engine, 48000); // the 0.3 s release is over
    EXPECT_FALSE (voice (0).active);
    engine->noteOn (72, 1.0f);
    EXPECT_EQ (voiceOf (72), 0);
}

TEST_F (EngineNotes, ARepeatedNoteRetriggersItsOwnVoiceFromTheCurrentLevel)
{
    engine->noteOn (60, 1.0f);
    engine->noteOn (62, 1.0f);
    render (*engine, 4800);
    engine->noteOff (60);
    // 50 ms into a 0.3 s release, the voice is still sounding and has not been freed.
    render (*engine, 2400);
    const double releasing = voice (0).env1.level;
    ASSERT_EQ (voice (0).env1.stage, Envelope::release);
    // At level 0 the equality check below would pass even if the note-on reset the envelope.
    ASSERT_GT (releasing, 0.0);

    engine->noteOn (60, 0.4f);
    EXPECT_EQ (voiceOf (60), 0) << "no second voice for the same note";
    // Note 62 holds voice 1, so a wrongly added voice would be voice 2.
    EXPECT_FALSE (voice (2).active);
    EXPECT_EQ (voice (0).env1.stage, Envelope::attack);
    EXPECT_EQ (voice (0).env2.stage, Envelope::attack);
    EXPECT_EQ (voice (0).env1.level, releasing) << "levels are not reset, so there is no click";
    EXPECT_TRUE (voice (0).gate);
    EXPECT_FLOAT_EQ (voice (0).velocity, 0.4f);
}

// Eight notes 60..67 on voices 0..7, a short while in.
void playEight (Engine& engine)
{
    for (int n = 60; n < 68; ++n)
        engine.noteOn (n, 1.0f);
    render (engine, 2400);
}

// One stealing situation: setUp leaves no voice free, and expectedVoice is the one that must give
// way to note 90.
struct StealCase
{
    const char* name;
    void (*setUp) (Engine&);
    int expectedVoice;
};

TEST_F (EngineNotes, StealingTakesTheQuietestReleasedVoiceElseTheOldestNote)
{
    const StealCase cases[] = {
        { "all held: the oldest note-on",
          [] (Engine& e) { playEight (e); },
          0 },
        { "all held, the first note replayed: the next oldest",
          [] (Engine& e) {
              playEight (e);
              // The replay reuses voice 0 but makes it the newest, which leaves voice 1 as the
              // oldest.
              e.noteOn (60, 1.0f);
          },
          1 },
        { "released earlier has fallen further",
          [] (Engine& e) {
              playEight (e);
              e.noteOff (65);
              // This must stay under the 14400 samples of the release, or voice 5 would end and be
              // free, with nothing left to steal. At the steal voice 5 has been falling for 4100
              // samples and voice 3 for 100.
              render (e, 4000);
              e.noteOff (63);
              render (e, 100);
          },
          5 },
        { "equal levels: the lower-numbered voice",
          [] (Engine& e) {
              playEight (e);
              // The higher voice is released first and nothing is rendered in between, so the
              // levels tie and only the voice number can decide.
              e.noteOff (66);
              e.noteOff (62);
              render (e, 500);
          },
          2 },
        { "sustained by the pedal counts as held",
          [] (Engine& e) {
              playEight (e);
              e.setSustainPedal (true);
              // Voice 4 loses its gate but is held by the pedal; if it counted as released, it
              // would be taken instead of voice 0.
              e.noteOff (64);
              render (e, 100);
          },
          0 },
        { "a released voice is preferred even at a higher level",
          [] (Engine& e) {
              // With a 10 s release voice 7 barely falls in the 0.2 s rendered below, while the
              // held voices drop beneath it. Choosing by level alone would then take a held voice.
              e.params[param::e1r] = 10.0f;
              playEight (e);
              e.noteOff (67);
              e.params[param::e1s] = 0.05f;
              render (e, 9600); // the held voices follow the sustain down to about 0.05
          },
          7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto e = enginetest::makeDryEngine();
        c.setUp (*e);
        e->noteOn (90, 1.0f);
        EXPECT_EQ (e->voices[c.expectedVoice].note, 90);
        EXPECT_EQ (std::count_if (std::begin (e->voices), std::end (e->voices), [] (const Engine::Voice& v) { return v.note == 90; }), 1);
    }
}

TEST_F (EngineNotes, MonoFallsBackLegatoToTheLastHeldNote)
{
    setMono();
    engine->noteOn (60, 0.8f);
    render (*engine, 48000);
    ASSERT_EQ (voice (0).env1.stage, Envelope::sustainStage);

    engine->noteOn (64, 0.5f);
    EXPECT_EQ (voice (0).note, 64);
    EXPECT_FALSE (voice (1).active) << "mono plays on voice 0 only";
    render (*engine, 48000);

    engine->noteOff (64);
    EXPECT_EQ (voice (0).note, 60);
    EXPECT_EQ (voice (0).targetPitch, 60.0f);
    EXPECT_EQ (voice (0).currentPitch, 60.0f) << "no glide: the pitch jumps";
    EXPECT_EQ (engine->lastNote, 60);
    EXPECT_TRUE (voice (0).gate);
    EXPECT_EQ (voice (0).env1.stage, Envelope::sustainStage) << "the envelopes are not retriggered";
    // The 0.5 came with note 64; falling back does not restore the 0.8 that note 60 was played
    // with.
    EXPECT_FLOAT_EQ (voice (0).velocity, 0.5f) << "velocity stays";

    engine->noteOff (60);
    EXPECT_FALSE (voice (0).gate);
    EXPECT_EQ (voice (0).env1.stage, Envelope::release);
    EXPECT_EQ (voice (0).env2.stage, Envelope::release);
}

TEST_F (EngineNotes, MonoNoteStackOrder)
{
    setMono();
    engine->noteOn (60, 1.0f);
    engine->noteOn (64, 1.0f);
    engine->noteOn (67, 1.0f);
    engine->noteOn (60, 1.0f); // already held: moves to the top
    // The last element is the top of the stack, the note that sounds.
    EXPECT_EQ (engine->heldNotes, (std::vector<int> { 64, 67, 60 }));

    engine->noteOff (64); // not sounding: only leaves the stack
    EXPECT_EQ (voice (0).note, 60);
    EXPECT_EQ (engine->heldNotes, (std::vector<int> { 67, 60 }));

    engine->noteOff (60);
    EXPECT_EQ (voice (0).note, 67);
    EXPECT_TRUE (voice (0).gate);
}

TEST_F (EngineNotes, MonoGlidesFromWhereverTheVoiceIs)
{
    setMono();
    engine->params[param::glide] = 0.1f;
    engine->noteOn (60, 1.0f);
    EXPECT_EQ (voice (0).currentPitch, 60.0f) << "a fresh mono voice starts at its note";
    render (*engine, 2400);
    engine->noteOn (72, 1.0f);
    EXPECT_EQ (voice (0).currentPitch, 60.0f);
    render (*engine, 2400); // half the glide time
    const float midway = voice (0).currentPitch;
    // 2400 samples are 0.05 s, half the glide time constant, so 12 * exp(-0.5) = 7.28 semitones
    // remain and the pitch is about 64.72.
    EXPECT_NEAR (midway, 72.0f - 12.0f * std::exp (-0.5f), 0.01f);

    // Falling back keeps gliding from the current pitch.
    engine->noteOn (67, 1.0f);
    // Nothing is rendered between this note's on and off, so the pitch must still equal midway
    // exactly.
    engine->noteOff (67);
    EXPECT_EQ (voice (0).targetPitch, 72.0f);
    EXPECT_EQ (voice (0).currentPitch, midway);
}

TEST_F (EngineNotes, PolyGlideStartsEveryNoteAtThePreviousNotesPitch)
{
    engine->params[param::glide] = 0.05f;
    engine->noteOn (48, 1.0f);
    EXPECT_EQ (voice (0).currentPitch, 48.0f) << "the first note ever starts at its own pitch";
    engine->noteOn (55, 1.0f);
    EXPECT_EQ (voice (1).currentPitch, 48.0f) << "even on a fresh voice";
    EXPECT_EQ (voice (1).targetPitch, 55.0f);

    // One glide time later the distance has fallen to 1/e.
    render (*engine, 2400);
    // 7 * exp(-1) = 2.58 semitones remain, so the pitch is about 52.42.
    EXPECT_NEAR (voice (1).currentPitch, 55.0f - 7.0f * std::exp (-1.0f), 0.01f);

    engine->params[param::glide] = 0.0f;
    engine->noteOn (60, 1.0f);
    // Without glide the note starts at its own pitch, not at the previous note's 55.
    EXPECT_EQ (voice (2).currentPitch, 60.0f);
}

TEST_F (EngineNotes, PedalDefersTheReleaseUntilPedalUp)
{
    engine->noteOn (60, 1.0f);
    render (*engine, 48000);
    engine->setSustainPedal (true);
    engine->noteOff (60);
    // The gate follows the key, and the sustained flag alone now keeps the envelope from
    // releasing.
    EXPECT_FALSE (voice (0).gate);
    EXPECT_TRUE (voice (0).sustained);
    render (*engine, 48000);
    EXPECT_TRUE (voice (0).active);
    EXPECT_EQ (voice (0).env1.stage, Envelope::sustainStage);

    engine->setSustainPedal (false);
    EXPECT_FALSE (voice (0).sustained);
    EXPECT_EQ (voice (0).env1.stage, Envelope::release);
    // The release takes 14400 samples; two more leave room for the voice to be marked inactive.
    render (*engine, (int) (0.3 * 48000) + 2);
    EXPECT_FALSE (voice (0).active);
}

TEST_F (EngineNotes, PedalReleasedNoteIsRetriggeredByTheSameNote)
{
    engine->setSustainPedal (true);
    engine->noteOn (60, 1.0f);
    engine->noteOff (60);
    engine->noteOn (60, 1.0f);
    EXPECT_EQ (voiceOf (60), 0);
    EXPECT_TRUE (voice (0).gate);
    // The key is down again, so the voice is held by its gate and no longer by the pedal.
    EXPECT_FALSE (voice (0).sustained);
    EXPECT_FALSE (voice (1).active);
}

TEST_F (EngineNotes, VoiceModeChangesOnlyAtTheNextNoteOn)
{
    engine->noteOn (60, 1.0f);
    engine->noteOn (64, 1.0f);
    render (*engine, 480);
    setMono();
    // Rendering with the new value shows that audio processing does not pick up the mode either.
    render (*engine, 480);
    EXPECT_FALSE (engine->monoMode);
    EXPECT_TRUE (voice (1).active) << "moving the parameter changes nothing yet";

    engine->noteOn (67, 1.0f);
    EXPECT_TRUE (engine->monoMode);
    EXPECT_EQ (voice (0).note, 67);
    // Nothing has been rendered since the note-on, so a level carried over from note 60 would show
    // here as above 0.
    EXPECT_EQ (voice (0).env1.level, 0.0) << "the switch silences everything first";
    EXPECT_FALSE (voice (1).active);
    EXPECT_EQ (engine->heldNotes, (std::vector<int> { 67 }));

    engine->params[param::vmode] = 0.0f;
    engine->noteOn (69, 1.0f);
    EXPECT_FALSE (engine->monoMode);
    EXPECT_FALSE (voice (0).active && voice (0).note == 67);
    EXPECT_TRUE (engine->heldNotes.empty());
}

TEST_F (EngineNotes, AllNotesOffReleasesAndAllSoundOffSilences)
{
    for (int n : { 60, 64, 67 })
        engine->noteOn (n, 1.0f);
    engine->setSustainPedal (true);
    // Note 64 is now held by the pedal alone and the other two by their keys, so allNotesOff has
    // to release both kinds.
    engine->noteOff (64);
    render (*engine, 4800);

    engine->allNotesOff();
    EXPECT_FALSE (engine->sustainPedal);
    for (int v = 0; v < 3; ++v)
    {
        EXPECT_TRUE (voice (v).active);
        EXPECT_FALSE (voice (v).gate);
        EXPECT_FALSE (voice (v).sustained);
        EXPECT_EQ (voice (v).env1.stage, Envelope::release);
    }

    // A new note and a pressed pedal give allSoundOff something to clear besides the releasing
    // voices.
    engine->noteOn (72, 1.0f);
    engine->setSustainPedal (true);
    engine->allSoundOff();
    EXPECT_FALSE (engine->sustainPedal);
    for (const auto& v : engine->voices)
    {
        EXPECT_FALSE (v.active);
        EXPECT_EQ (v.env1.level, 0.0);
        EXPECT_EQ (v.svf1[0], 0.0f);
    }
    const auto out = render (*engine, 64);
    EXPECT_EQ (*std::max_element (out.left.begin(), out.left.end()), 0.0f);
}

struct BendCase
{
    const char* name;
    float bendRange;
    float wheel;
    float semitones;
};

TEST_F (EngineNotes, BendRangeIsAppliedInWholeSemitones)
{
    const BendCase cases[] = {
        { "2.4 rounds down to 2", 2.4f, 1.0f, 2.0f },
        { "2.5 rounds up to 3", 2.5f, 1.0f, 3.0f },
        { "2.5 down", 2.5f, -1.0f, -3.0f },
        { "12 at half wheel", 12.0f, 0.5f, 6.0f },
        { "0.4 is no bend", 0.4f, 1.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto e = enginetest::makeDryEngine();
        e->params[param::bend] = c.bendRange;
        e->pitchBend = c.wheel;
        render (*e, 4800); // 25 time constants of the 4 ms smoother
        // After 25 time constants the remaining error is about 3 * exp(-25), far below the
        // tolerance.
        EXPECT_NEAR (e->smoothedBend, c.semitones, 1e-4f);
    }
}

} // namespace
