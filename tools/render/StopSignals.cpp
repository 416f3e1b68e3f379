/*
 * Lets ordinary code tell a signal handler what to clean up, without locks. Each slot pairs a path
 * with a flag that goes up only once the path is complete, and the handler unlinks only paths
 * whose flag is up. Registrations have no effect until install() has run.
 */
#include "StopSignals.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace stopsignals
{
namespace
{
struct ScratchPath
{
    char path[4096];
    volatile std::sig_atomic_t armed;
};

ScratchPath scratchPaths[2];
volatile std::sig_atomic_t progressLineOpen = 0;

void say (const char* text)
{
    const auto length = std::strlen (text);
    // A write may take only part of the text, so the loop resumes after the bytes already written.
    for (std::size_t written = 0; written < length;)
    {
        const auto result = ::write (STDERR_FILENO, text + written, length - written);
        if (result <= 0)
            return;
        written += (std::size_t) result;
    }
}

extern "C" void stopNow (int signalNumber)
{
    for (auto& scratch : scratchPaths)
        if (scratch.armed != 0)
            ::unlink (scratch.path);

    if (progressLineOpen != 0)
        say ("\n");
    say (signalNumber == SIGINT ? "kelvo-render: interrupted by SIGINT\n" : "kelvo-render: interrupted by SIGTERM\n");
    ::_exit (128 + signalNumber);
}
} // namespace

void install()
{
    struct sigaction action
    {
    };
    action.sa_handler = stopNow;
    sigemptyset (&action.sa_mask);
    // One signal at a time: a second one waits until the first has exited.
    sigaddset (&action.sa_mask, SIGINT);
    sigaddset (&action.sa_mask, SIGTERM);
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
}

bool removeOnStop (Scratch slot, const std::string& path)
{
    auto& scratch = scratchPaths[(int) slot];
    // Lowered before the copy, so a signal arriving midway can't unlink a half-written path; the
    // fences keep the compiler from reordering these steps.
    scratch.armed = 0;
    std::atomic_signal_fence (std::memory_order_seq_cst);
    // The terminating zero needs room too: 4095 bytes fit, 4096 are refused, leaving the slot
    // disarmed.
    if (path.size() >= sizeof scratch.path)
        return false;
    std::memcpy (scratch.path, path.c_str(), path.size() + 1);
    std::atomic_signal_fence (std::memory_order_seq_cst);
    scratch.armed = 1;
    return true;
}

void keepOnStop (Scratch slot)
{
    scratchPaths[(int) slot].armed = 0;
    std::atomic_signal_fence (std::memory_order_seq_cst);
}

void setProgressLineOpen (bool open)
{
    progressLineOpen = open ? 1 : 0;
}
} // namespace stopsignals
