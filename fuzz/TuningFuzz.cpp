// kelvo::Tuning, where a scale and a keyboard mapping meet and become the
// key pitches the engine plays. The input is the scale's text, a zero byte,
// then the mapping's text (a zero byte never belongs to either file; no
// zero byte: a scale alone, with the standard mapping). Whatever the two
// texts, every pitch is finite and within NotePitches' bounds, a refused
// pair changes nothing, and the reference key sounds at the reference
// frequency. The work per input is two parses and a few 128-key tables.

#include "FuzzCheck.h"
#include "tuning/Tuning.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
using kelvo::NotePitches;
using kelvo::Tuning;

bool samePitches (const NotePitches& a, const NotePitches& b)
{
    return std::memcmp (a.pitch, b.pitch, sizeof (a.pitch)) == 0 && std::memcmp (a.sounds, b.sounds, sizeof (a.sounds)) == 0;
}

void checkPitches (const NotePitches& pitches)
{
    for (int key = 0; key < NotePitches::kNumKeys; ++key)
        KELVO_FUZZ_CHECK (std::isfinite (pitches.pitch[key]) && pitches.pitch[key] >= NotePitches::kLowestPitch && pitches.pitch[key] <= NotePitches::kHighestPitch);
}

// All or nothing: a refused load leaves the tuning as it was.
void checkLoad (Tuning& tuning, const std::string& error, const Tuning& before)
{
    KELVO_FUZZ_CHECK (kelvo::fuzz::isOneLine (error));
    if (! error.empty())
    {
        KELVO_FUZZ_CHECK (samePitches (tuning.notePitches(), before.notePitches()));
        KELVO_FUZZ_CHECK (tuning.scaleText() == before.scaleText() && tuning.mappingText() == before.mappingText());
    }
    checkPitches (tuning.notePitches());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto input = kelvo::fuzz::asText (data, size);
    const size_t split = input.find ('\0');
    const auto scaleText = input.substr (0, split);
    const auto mappingText = split == std::string_view::npos ? std::string_view() : input.substr (split + 1);

    Tuning tuning;
    const Tuning untuned;
    const auto error = tuning.load (scaleText, "fuzz.scl", mappingText, "fuzz.kbm");
    checkLoad (tuning, error, untuned);
    if (error.empty())
    {
        KELVO_FUZZ_CHECK (tuning.scaleText() == scaleText && tuning.mappingText() == mappingText);

        // The reference key plays its degree's own cents less themselves:
        // exactly the reference pitch, unless it lies outside the keys retuned.
        const auto parsed = kelvo::parseKeyboardMapping (mappingText);
        KELVO_FUZZ_CHECK (mappingText.empty() || parsed.mapping.has_value());
        const auto m = mappingText.empty() ? kelvo::KeyboardMapping::standard() : *parsed.mapping;
        const int key = m.referenceKey;
        KELVO_FUZZ_CHECK (tuning.notePitches().sounds[key]);
        if (key >= m.firstKey && key <= m.lastKey)
        {
            const double pitch = 69.0 + 12.0 * std::log2 (m.referenceHz / 440.0);
            const auto expected = (float) std::clamp (pitch, NotePitches::kLowestPitch, NotePitches::kHighestPitch);
            KELVO_FUZZ_CHECK (tuning.notePitches().pitch[key] == expected);
        }
    }

    // One file at a time, as the editor loads them, over whatever is loaded.
    {
        const Tuning before = tuning;
        checkLoad (tuning, tuning.loadMapping (mappingText, "fuzz.kbm"), before);
    }
    {
        const Tuning before = tuning;
        checkLoad (tuning, tuning.loadScale (scaleText, "fuzz.scl"), before);
    }

    // Going back to either default never fails, falling back to no files.
    tuning.resetScale();
    KELVO_FUZZ_CHECK (tuning.scaleText().empty());
    checkPitches (tuning.notePitches());
    tuning.resetMapping();
    KELVO_FUZZ_CHECK (tuning.isDefault() && samePitches (tuning.notePitches(), untuned.notePitches()));
    return 0;
}
