#include "OscMessageCheck.h"

#include <cstring>

namespace kelvo::files
{
namespace
{
// The length of the padded string at `at`, or 0 when it has no zero byte
// in the datagram or its padding holds anything but zeros.
std::size_t paddedString (const unsigned char* bytes, std::size_t size, std::size_t at)
{
    const void* end = std::memchr (bytes + at, 0, size - at);
    if (end == nullptr)
        return 0;
    const auto length = (std::size_t) (static_cast<const unsigned char*> (end) - (bytes + at));
    const auto padded = (length + 4) & ~std::size_t (3);
    if (at + padded > size)
        return 0;
    for (auto i = at + length; i < at + padded; ++i)
        if (bytes[i] != 0)
            return 0;
    return padded;
}
} // namespace

std::string checkOscMessage (const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    if (size == 0 || size % 4 != 0)
        return "not a whole number of 4-byte words";
    if (size > kMaxOscMessageBytes)
        return "larger than " + std::to_string (kMaxOscMessageBytes) + " bytes";
    if (bytes[0] != '/')
        return bytes[0] == '#' ? "a bundle" : "no address";

    const auto addressBytes = paddedString (bytes, size, 0);
    if (addressBytes == 0)
        return "the address is not a padded string";
    if (addressBytes == size || bytes[addressBytes] != ',')
        return "no type tags";
    const auto tagBytes = paddedString (bytes, size, addressBytes);
    if (tagBytes == 0)
        return "the type tags are not a padded string";

    auto at = addressBytes + tagBytes;
    for (auto tag = addressBytes + 1; bytes[tag] != 0; ++tag)
    {
        if (bytes[tag] == 'i')
        {
            if (at + 4 > size)
                return "an integer runs past the end";
            at += 4;
        }
        else if (bytes[tag] == 's')
        {
            if (at >= size)
                return "a string runs past the end";
            const auto stringBytes = paddedString (bytes, size, at);
            if (stringBytes == 0)
                return "a string argument is not a padded string";
            at += stringBytes;
        }
        else
        {
            return "an argument of a type other than string or integer";
        }
    }
    if (at != size)
        return "bytes after the last argument";
    return {};
}
} // namespace kelvo::files
