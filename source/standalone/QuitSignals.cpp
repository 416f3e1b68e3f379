/*
 * Turns SIGINT and SIGTERM into calls on the message thread by way of a pipe. The signal handler
 * writes one byte, the message loop sees the read end become readable, and readSignals passes the
 * number on. install and uninstall share the pipe and the callback, with pipeEnds[0] below zero
 * meaning not installed.
 */
#include "QuitSignals.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kelvo::standalone::quitsignals
{
namespace
{
int pipeEnds[2] = { -1, -1 };
std::function<void (int)> handler;

extern "C" void onQuitSignal (int signalNumber)
{
    // write may change errno, which the interrupted code could be about to read.
    const int savedErrno = errno;
    const auto byte = (unsigned char) signalNumber;
    // A full pipe already holds a request to quit; losing this byte is fine.
    [[maybe_unused]] const auto written = ::write (pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

void readSignals (int fd)
{
    unsigned char bytes[16];
    const auto count = ::read (fd, bytes, sizeof bytes);
    // A failed read gives -1, so the loop does not run.
    for (ssize_t i = 0; i < count; ++i)
        if (handler)
            handler ((int) bytes[i]);
}
} // namespace

bool install (std::function<void (int)> onSignal)
{
    if (pipeEnds[0] >= 0)
        return true;
    if (::pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    // Callback and pipe must be ready before sigaction, as a signal can arrive at once.
    handler = std::move (onSignal);
    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], readSignals);

    struct sigaction action
    {
    };
    action.sa_handler = onQuitSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
    return true;
}

void uninstall()
{
    if (pipeEnds[0] < 0)
        return;
    struct sigaction action
    {
    };
    action.sa_handler = SIG_DFL;
    sigemptyset (&action.sa_mask);
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
    // The default actions are back by now, so no new signal writes to the closing pipe.
    juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
    handler = nullptr;
}
} // namespace kelvo::standalone::quitsignals
