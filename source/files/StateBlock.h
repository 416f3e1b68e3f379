#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvo::files
{
// A plug-in's state as the framework stores it for a host: a magic number
// (0x21324356, little-endian), the text's length as a signed 32-bit
// number, the XML text, a zero byte. The text is read as the framework
// reads it: a length that is not positive is refused, a length past the
// block is cut to the block, and the text ends at its first zero byte.
struct StateBlockText
{
    std::string_view text; // inside the block handed in
    std::string error;     // plain words; empty on success
};

constexpr unsigned int kStateBlockMagic = 0x21324356;

StateBlockText stateBlockText (const void* data, std::size_t size);

// The block around a text, as the framework wraps it.
std::string stateBlock (std::string_view text);
} // namespace kelvo::files
