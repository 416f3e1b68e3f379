#pragma once

#include <functional>

// SIGINT and SIGTERM end the standalone through its message loop: the
// handler only writes the signal's number into a pipe (async-signal-safe);
// the message thread reads it and calls onSignal there, where quitting
// the application, saving or closing JACK is allowed. This replaces the
// framework's own SIGINT handler, which ignores SIGTERM.
namespace kelvo::standalone::quitsignals
{
// Message thread, once the message loop exists. Returns false when the
// pipe cannot be made (the signals then keep their default action).
bool install (std::function<void (int signalNumber)> onSignal);
void uninstall();
} // namespace kelvo::standalone::quitsignals
