/*
 * Checks the size planned for a WAV file, the lookup of free space, and the message that refuses a
 * file too large for it.
 */
#include "OutputSpace.h"

#include <gtest/gtest.h>

#include <limits>

using namespace outputspace;

TEST (OutputSpace, PlansFramesTimesChannelsTimesSampleBytesPlusHeader)
{
    // One second is 48000 * 2 * 3 = 288000 bytes before the header. In the last row a quarter of
    // the 64-bit maximum times 8 would wrap round to a small size, so the plan must stop at the
    // maximum.
    const struct
    {
        const char* name;
        std::uint64_t frames;
        int channels, bytesPerSample;
        std::uint64_t expected;
    } cases[] = {
        { "nothing rendered", 0, 2, 3, kWavHeaderBytes },
        { "one second, 48 kHz stereo 24-bit", 48000, 2, 3, 288000 + kWavHeaderBytes },
        { "one hour, 384 kHz stereo float", 3600ull * 384000, 2, 4, 3600ull * 384000 * 8 + kWavHeaderBytes },
        { "more than 64 bits hold", std::numeric_limits<std::uint64_t>::max() / 4, 2, 4, std::numeric_limits<std::uint64_t>::max() },
    };
    for (const auto& c : cases)
        EXPECT_EQ (plannedWavBytes (c.frames, c.channels, c.bytesPerSample), c.expected) << c.name;
}

TEST (OutputSpace, RefusesOnlyWhatDoesNotFit)
{
    // An exact fit is accepted, and so is unknown free space: an empty string means no refusal.
    EXPECT_EQ (refusalForSpace (1000, 1000, "/out"), "");
    EXPECT_EQ (refusalForSpace (1000, std::nullopt, "/out"), "");
    EXPECT_EQ (refusalForSpace (5000000, 999, "/out"), "the WAV file would take 5.0 MB but /out has 999 bytes free");

    EXPECT_TRUE (freeBytesIn ("/").has_value());
    EXPECT_FALSE (freeBytesIn ("/no/such/folder").has_value());
}
