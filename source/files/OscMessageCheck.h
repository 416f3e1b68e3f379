#pragma once

#include <cstddef>
#include <string>

// A datagram from the network, checked before an OSC library reads it:
// the session manager's protocol is plain messages whose arguments are
// strings and 32-bit integers, and liblo 0.31 corrupts its heap on some
// malformed datagrams, so only a well-formed message of that kind is let
// through.
//
// Limits: at most kMaxBytes; no bundle (the protocol uses none); the
// address starts with '/'; the type tags start with ',' and name only 's'
// and 'i'; every string ends with a zero byte inside the datagram and is
// padded with zeros to a multiple of four bytes; the arguments fill the
// datagram exactly.
namespace kelvo::files
{
constexpr std::size_t kMaxOscMessageBytes = 16 << 10;

// "" when the bytes are such a message, else why not in plain words.
std::string checkOscMessage (const void* data, std::size_t size);
} // namespace kelvo::files
