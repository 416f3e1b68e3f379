#pragma once

#include <chrono>

// A progress bar on stderr for renders that take a while: nothing in the
// first second, then at most ten redraws a second however many blocks
// report progress.
class ProgressBar
{
public:
    explicit ProgressBar (bool enabled)
        : enabled (enabled)
    {
    }
    ~ProgressBar() { finish(); }

    void show (double fraction);
    void finish();

private:
    using Clock = std::chrono::steady_clock;

    bool enabled;
    bool shown = false;
    Clock::time_point start = Clock::now();
    Clock::time_point lastDrawn{};
};
