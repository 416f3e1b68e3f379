/*
 * Builds state blocks by hand, runs each through stateBlockText and compares both the text and the
 * error, so a refused block must also give empty text.
 */
#include "files/StateBlock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// A host's block is unwrapped as the framework does it; a length that is
// not positive, a wrong magic number or too few bytes say so.
TEST (StateBlock, UnwrapsTheTextAsTheFrameworkReadsIt)
{
    const auto block = [] (const std::string& text, int32_t length)
    {
        // The magic is followed by the length as four bytes, lowest first: 9 becomes 09 00 00 00.
        std::string bytes = "VC2!";
        for (int shift = 0; shift < 32; shift += 8)
            bytes += (char) (((uint32_t) length >> shift) & 0xFF);
        // The text ends in a zero byte that the length counts: "<Kelvo/>" has 8 characters, so its
        // true length is 9.
        return bytes + text + std::string (1, '\0');
    };
    const struct
    {
        const char* name;
        std::string bytes;
        std::string text, error;
    } cases[] = {
        { "as written", block ("<Kelvo/>", 9), "<Kelvo/>", "" },
        { "length past the block", block ("<Kelvo/>", 5000), "<Kelvo/>", "" },
        { "length short of the text", block ("<Kelvo/>", 4), "<Kel", "" },
        { "zero length", block ("<Kelvo/>", 0), "", "not a Kelvo state (its length field is damaged)" },
        { "negative length", block ("<Kelvo/>", -5), "", "not a Kelvo state (its length field is damaged)" },
        { "wrong magic", "VC2?" + block ("<Kelvo/>", 9).substr (4), "", "not a Kelvo state (it does not start as one)" },
        { "header only", block ("", 1).substr (0, 8), "", "not a Kelvo state (it does not start as one)" },
    };
    for (const auto& c : cases)
    {
        // The size is passed along because the block holds zero bytes of its own, in the length
        // field and at the end.
        const auto unwrapped = kelvo::files::stateBlockText (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (unwrapped.text, c.text) << c.name;
        EXPECT_EQ (unwrapped.error, c.error) << c.name;
    }
}
