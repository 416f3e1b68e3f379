#include "../engine/EngineTestHelpers.h"
#include "tuning/Tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using namespace kelvo;
using enginetest::render;

constexpr double kRate = 48000.0;

std::string equalScale (int steps)
{
    std::string text = std::to_string (steps) + "-tone equal\n" + std::to_string (steps) + "\n";
    for (int step = 1; step <= steps; ++step)
        text += std::to_string (1200.0 * step / steps) + "\n";
    return text;
}

const char* const kJustTwelve = "5-limit just, twelve tones\n12\n"
                                "16/15\n9/8\n6/5\n5/4\n4/3\n45/32\n3/2\n8/5\n5/3\n9/5\n15/8\n2/1\n";

NotePitches pitchesFor (const std::string& scale, const std::string& mapping = {})
{
    Tuning tuning;
    const auto error = tuning.load (scale, "scale", mapping, "mapping");
    EXPECT_EQ (error, "");
    return tuning.notePitches();
}

// A dry engine whose one voice is a plain sine through an open filter, so
// the output's zero crossings give the note's frequency.
std::unique_ptr<Engine> sineEngine (const NotePitches& pitches)
{
    auto engine = enginetest::makeSineEngine (kRate);
    engine->notePitches = pitches;
    return engine;
}

// Frequency from the rising zero crossings (interpolated between samples)
// of the samples after `skip`.
double measuredHz (const std::vector<float>& samples, size_t skip)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = skip; i + 1 < samples.size(); ++i)
    {
        const double a = samples[i], b = samples[i + 1];
        if (a < 0.0 && b >= 0.0)
        {
            const double t = (double) i + a / (a - b);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * kRate / (last - first);
}

double centsBetween (double hz, double referenceHz) { return 1200.0 * std::log2 (hz / referenceHz); }

double playedHz (const NotePitches& pitches, int note)
{
    auto engine = sineEngine (pitches);
    engine->noteOn (note, 1.0f);
    return measuredHz (render (*engine, (int) kRate).left, (size_t) (0.1 * kRate));
}

TEST (TunedEngine, EqualTemperamentFilesPlayExactlyAsUntuned)
{
    const std::string twelve = equalScale (12);
    const std::string twelveKeys = "12\n0\n127\n60\n69\n440.000\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n";
    const NotePitches tables[] = { pitchesFor (twelve), pitchesFor (twelve, twelveKeys), pitchesFor ({}, twelveKeys) };

    for (bool mono : { false, true })
    {
        const auto play = [mono] (const NotePitches* pitches)
        {
            auto engine = enginetest::makeDryEngine (kRate);
            engine->params[param::vmode] = mono ? 1.0f : 0.0f;
            engine->params[param::glide] = 0.08f;
            engine->params[param::fkey] = 1.0f;
            enginetest::setCable (*engine, 1, source::key, dest::cutoff, 0.6f);
            if (pitches != nullptr)
                engine->notePitches = *pitches;
            std::vector<float> out;
            const auto take = [&] (int n)
            {
                const auto part = render (*engine, n, 173);
                out.insert (out.end(), part.left.begin(), part.left.end());
                out.insert (out.end(), part.right.begin(), part.right.end());
            };
            engine->noteOn (48, 0.9f);
            take (3000);
            engine->noteOn (67, 0.7f);
            engine->noteOn (76, 0.5f);
            take (5000);
            engine->pitchBend = 0.4f;
            engine->noteOff (76); // the mono voice falls back to 67
            take (4000);
            engine->noteOff (48);
            engine->noteOff (67);
            take (20000);
            return out;
        };

        const auto untuned = play (nullptr);
        for (const auto& table : tables)
        {
            const auto tuned = play (&table);
            ASSERT_EQ (tuned.size(), untuned.size());
            size_t differing = 0;
            for (size_t i = 0; i < tuned.size(); ++i)
                differing += tuned[i] != untuned[i] ? 1 : 0;
            EXPECT_EQ (differing, 0u) << (mono ? "mono" : "poly");
        }
    }
}

TEST (TunedEngine, NineteenEqualPutsKeySeventyOneStepAboveA)
{
    const auto nineteen = pitchesFor (equalScale (19));
    EXPECT_NEAR (centsBetween (playedHz (nineteen, 69), 440.0), 0.0, 0.05);
    EXPECT_NEAR (centsBetween (playedHz (nineteen, 70), 440.0 * std::pow (2.0, 1.0 / 19.0)), 0.0, 0.05);
    EXPECT_NEAR (centsBetween (playedHz (nineteen, 88), 880.0), 0.0, 0.05);
    EXPECT_NEAR (centsBetween (playedHz (nineteen, 50), 220.0), 0.0, 0.05);
}

TEST (TunedEngine, AJustFifthIsExactAboveTheReferenceKey)
{
    const auto just = pitchesFor (kJustTwelve, "0\n0\n127\n60\n60\n261.625565\n0\n");
    const double tonic = playedHz (just, 60);
    EXPECT_NEAR (centsBetween (tonic, 261.625565), 0.0, 0.05);
    EXPECT_NEAR (centsBetween (playedHz (just, 67), tonic * 1.5), 0.0, 0.05);
    EXPECT_NEAR (centsBetween (playedHz (just, 64), tonic * 1.25), 0.0, 0.05);
}

TEST (TunedEngine, AReferenceKeyAtTwoHundredFiftySixHzMovesEveryKey)
{
    const auto c256 = pitchesFor (equalScale (12), "0\n0\n127\n60\n60\n256.0\n0\n");
    for (int note : { 36, 48, 60, 67, 72, 81 })
        EXPECT_NEAR (centsBetween (playedHz (c256, note), 256.0 * std::pow (2.0, (note - 60) / 12.0)), 0.0, 0.05) << note;
}

TEST (TunedEngine, GlideEndsOnTheTunedPitch)
{
    auto engine = sineEngine (pitchesFor (equalScale (19)));
    engine->params[param::vmode] = 1.0f;
    // A short glide: its exponential stops where one step falls below half
    // a float step of the pitch, which for 2 ms is within 0.04 cent.
    engine->params[param::glide] = 0.002f;
    engine->noteOn (60, 1.0f);
    render (*engine, 4800);
    engine->noteOn (70, 1.0f);
    const auto out = render (*engine, (int) kRate);
    EXPECT_NEAR (centsBetween (measuredHz (out.left, (size_t) (0.4 * kRate)), 440.0 * std::pow (2.0, 1.0 / 19.0)), 0.0, 0.05);
}

TEST (TunedEngine, UnmappedKeysAreSilent)
{
    // White keys only: the black keys are unmapped.
    const auto whiteKeys = pitchesFor ("diatonic\n7\n200.0\n400.0\n500.0\n700.0\n900.0\n1100.0\n1200.0\n",
                                       "12\n0\n127\n60\n69\n440.0\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n");
    for (int note : { 61, 63, 66, 68, 70 })
    {
        auto engine = sineEngine (whiteKeys);
        engine->noteOn (note, 1.0f);
        const auto out = render (*engine, 4800);
        float peak = 0.0f;
        for (float sample : out.left)
            peak = std::max (peak, std::abs (sample));
        EXPECT_EQ (peak, 0.0f) << note;
        EXPECT_FALSE (engine->voices[0].active) << note;
    }
    EXPECT_NEAR (centsBetween (playedHz (whiteKeys, 69), 440.0), 0.0, 0.05);
    EXPECT_NEAR (centsBetween (playedHz (whiteKeys, 72), 523.251131), 0.0, 0.05);
}

} // namespace
