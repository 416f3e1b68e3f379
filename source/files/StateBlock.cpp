#include "StateBlock.h"

#include <algorithm>
#include <cstdint>

namespace kelvo::files
{
namespace
{
uint32_t littleEndian32 (const unsigned char* bytes)
{
    return (uint32_t) bytes[0] | ((uint32_t) bytes[1] << 8) | ((uint32_t) bytes[2] << 16) | ((uint32_t) bytes[3] << 24);
}

void appendLittleEndian32 (std::string& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += (char) ((value >> shift) & 0xff);
}
} // namespace

StateBlockText stateBlockText (const void* data, std::size_t size)
{
    StateBlockText result;
    const auto* bytes = static_cast<const unsigned char*> (data);
    if (bytes == nullptr || size == 0)
        result.error = "the state is empty";
    else if (size <= 8 || littleEndian32 (bytes) != kStateBlockMagic)
        result.error = "not a Kelvo state (it does not start as one)";
    else if (const auto stated = (int32_t) littleEndian32 (bytes + 4); stated <= 0)
        result.error = "not a Kelvo state (its length field is damaged)";
    else
    {
        const std::string_view text (reinterpret_cast<const char*> (bytes + 8), std::min ((std::size_t) stated, size - 8));
        result.text = text.substr (0, text.find ('\0'));
    }
    return result;
}

std::string stateBlock (std::string_view text)
{
    std::string block;
    block.reserve (text.size() + 9);
    appendLittleEndian32 (block, kStateBlockMagic);
    appendLittleEndian32 (block, (uint32_t) text.size());
    block += text;
    block += '\0';
    return block;
}
} // namespace kelvo::files
