#pragma once

namespace kelvo
{
// What MIDI learn binds a parameter to: a controller by its number
// (0..127), or channel pressure, numbered after them. The decoder hands
// these on, MIDI learn binds them, and the state block stores them.
constexpr int kChannelPressureSource = 128;
} // namespace kelvo
