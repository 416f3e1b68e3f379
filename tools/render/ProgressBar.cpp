/*
 * Redraws one stderr line in place through a carriage return and tells the stop-signal code
 * whether that line is still open.
 */
#include "ProgressBar.h"

#include "StopSignals.h"

#include <cmath>
#include <cstdio>
#include <string>

void ProgressBar::show (double fraction)
{
    if (! enabled)
        return;
    const auto now = Clock::now();
    if (now - start < std::chrono::seconds (1) || (shown && now - lastDrawn < std::chrono::milliseconds (100)))
        return;
    lastDrawn = now;

    // The fraction must lie between 0 and 1, or a repeat count turns negative; 0.5 fills 20 cells.
    const int width = 40, filled = (int) std::lround (fraction * width);
    std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                  std::string ((size_t) (width - filled), ' ').c_str(), (int) std::lround (fraction * 100.0));
    std::fflush (stderr);
    shown = true;
    stopsignals::setProgressLineOpen (true);
}

void ProgressBar::finish()
{
    if (shown)
        std::fprintf (stderr, "\n");
    shown = false;
    stopsignals::setProgressLineOpen (false);
}
