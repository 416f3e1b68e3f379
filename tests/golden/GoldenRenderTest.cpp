// Golden renders: one short, fixed performance per preset category, reduced
// to a fingerprint (RMS per channel and zero crossings per 10 ms window) and
// compared with the fingerprint checked in beside this file. An accidental
// change to the sound shows up as a mismatch; a deliberate one is recorded
// by running the test with KELVO_UPDATE_GOLDEN=1 and committing the files.

#include "presets/Presets.h"
#include "processor/VantoProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kWindow = 480; // 10 ms
constexpr double kLengthSeconds = 1.5;

struct Window
{
    float rmsLeft, rmsRight;
    int zeroCrossings;
};

int presetIndex (const std::string& name)
{
    const auto& bank = kelvo::presets();
    for (size_t i = 0; i < bank.size(); ++i)
        if (name == bank[i].name)
            return (int) i;
    return -1;
}

// Three notes entering a quarter second apart, all released at 1 s: a
// chord for the polyphonic presets, a falling line for the mono ones.
std::vector<Window> renderFingerprint (int preset)
{
    VantoProcessor processor;
    processor.setCurrentProgram (preset);
    processor.setRateAndBufferSizeDetails (kRate, kBlock);
    processor.prepareToPlay (kRate, kBlock);

    struct Note
    {
        double start;
        int number;
    };
    const Note notes[] = { { 0.0, 48 }, { 0.25, 55 }, { 0.5, 60 } };
    const double release = 1.0;

    const int total = (int) (kLengthSeconds * kRate);
    std::vector<float> left ((size_t) total), right ((size_t) total);
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += kBlock)
    {
        const int n = std::min (kBlock, total - start);
        midi.clear();
        for (const auto& note : notes)
        {
            const int on = (int) (note.start * kRate), off = (int) (release * kRate);
            if (on >= start && on < start + n)
                midi.addEvent (juce::MidiMessage::noteOn (1, note.number, (juce::uint8) 100), on - start);
            if (off >= start && off < start + n)
                midi.addEvent (juce::MidiMessage::noteOff (1, note.number), off - start);
        }
        buffer.setSize (2, n, false, false, true);
        processor.processBlock (buffer, midi);
        std::copy_n (buffer.getReadPointer (0), n, left.begin() + start);
        std::copy_n (buffer.getReadPointer (1), n, right.begin() + start);
    }

    std::vector<Window> windows;
    for (int w = 0; w + kWindow <= total; w += kWindow)
    {
        double sumL = 0, sumR = 0;
        int crossings = 0;
        for (int i = w; i < w + kWindow; ++i)
        {
            sumL += (double) left[(size_t) i] * left[(size_t) i];
            sumR += (double) right[(size_t) i] * right[(size_t) i];
            if (i > w && ((left[(size_t) i] + right[(size_t) i] >= 0.0f) != (left[(size_t) i - 1] + right[(size_t) i - 1] >= 0.0f)))
                ++crossings;
        }
        windows.push_back ({ (float) std::sqrt (sumL / kWindow), (float) std::sqrt (sumR / kWindow), crossings });
    }
    return windows;
}

std::string goldenPath (const std::string& name)
{
    std::string file = name;
    for (auto& c : file)
        if (! std::isalnum ((unsigned char) c))
            c = '_';
    return std::string (KELVO_GOLDEN_DIR) + "/" + file + ".txt";
}

class GoldenRender : public testing::TestWithParam<const char*>
{
};
} // namespace

TEST_P (GoldenRender, matchesRecordedFingerprint)
{
    const std::string name = GetParam();
    const int preset = presetIndex (name);
    if (preset < 0)
        GTEST_SKIP() << "no preset named " << name;

    const auto windows = renderFingerprint (preset);
    const auto path = goldenPath (name);

    if (const char* update = std::getenv ("KELVO_UPDATE_GOLDEN"); update != nullptr && std::string (update) == "1")
    {
        std::ofstream out (path);
        out << "# " << name << ": rms left, rms right, zero crossings of L+R per 10 ms at 48 kHz\n";
        for (const auto& w : windows)
            out << w.rmsLeft << ' ' << w.rmsRight << ' ' << w.zeroCrossings << '\n';
        GTEST_SKIP() << "recorded " << path;
    }

    std::ifstream in (path);
    ASSERT_TRUE (in.good()) << "no golden file " << path << "; record it with KELVO_UPDATE_GOLDEN=1";

    std::vector<Window> recorded;
    std::string line;
    while (std::getline (in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields (line);
        Window w {};
        fields >> w.rmsLeft >> w.rmsRight >> w.zeroCrossings;
        recorded.push_back (w);
    }
    ASSERT_EQ (recorded.size(), windows.size());

    // Loose enough for harmless changes in the maths (a residual far below
    // the signal), tight enough for any change a listener would notice.
    const auto rmsMatches = [] (float a, float b) { return std::abs (a - b) <= 1.0e-3f + 0.03f * std::max (a, b); };
    for (size_t i = 0; i < windows.size(); ++i)
    {
        SCOPED_TRACE ("window " + std::to_string (i) + " (" + std::to_string (i * 10) + " ms)");
        EXPECT_TRUE (rmsMatches (windows[i].rmsLeft, recorded[i].rmsLeft)) << windows[i].rmsLeft << " vs " << recorded[i].rmsLeft;
        EXPECT_TRUE (rmsMatches (windows[i].rmsRight, recorded[i].rmsRight)) << windows[i].rmsRight << " vs " << recorded[i].rmsRight;
        EXPECT_LE (std::abs (windows[i].zeroCrossings - recorded[i].zeroCrossings), 2 + recorded[i].zeroCrossings / 20);
    }
}

// One preset per category.
INSTANTIATE_TEST_SUITE_P (OnePerCategory, GoldenRender,
                          testing::Values ("Init", "Acid Patch", "Sync Sweep", "Drifting Pad", "Pluck Patch", "S&H Bleeps", "Laser Swarm"),
                          [] (const testing::TestParamInfo<const char*>& info)
                          {
                              std::string name = info.param;
                              for (auto& c : name)
                                  if (! std::isalnum ((unsigned char) c))
                                      c = '_';
                              return name;
                          });
