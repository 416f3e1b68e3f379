// Renders every factory preset's fixed performance with the fast maths
// (kelvo_core) and compares it with the exact render written by
// kelvo_render_exact. Every preset must stay within 80 dB of it (residual
// energy against the exact render's energy over the 2 s), except the ones
// whose audio-rate feedback amplifies any rounding difference: those must
// stay finite and within the output stage's rails.

#include "PresetRender.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
constexpr double kMaxResidualDb = -80.0;

const char* const kFeedbackPresets[] = { "Self-Patch Chaos", "Audio Rate Filter", "FM Thump", "FM Keys", "Velocity Growl" };

bool isFeedbackPreset (const char* name)
{
    for (const char* f : kFeedbackPresets)
        if (std::strcmp (f, name) == 0)
            return true;
    return false;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <exact render file>\n", argv[0]);
        return 2;
    }
    std::FILE* in = std::fopen (argv[1], "rb");
    if (in == nullptr)
    {
        std::fprintf (stderr, "cannot read %s\n", argv[1]);
        return 2;
    }

    using namespace kelvo::exactmath;
    int failures = 0;
    std::vector<float> exact (2 * (size_t) kLength);
    for (size_t p = 0; p < kelvo::presets().size(); ++p)
    {
        const char* name = kelvo::presets()[p].name;
        if (std::fread (exact.data(), sizeof (float), exact.size(), in) != exact.size())
        {
            std::fprintf (stderr, "%s: exact render missing\n", name);
            return 1;
        }
        const auto fast = renderPreset (p);

        double signal = 0.0, residual = 0.0, peak = 0.0;
        bool finite = true;
        for (size_t i = 0; i < (size_t) kLength; ++i)
        {
            const float a[2] = { fast.left[i], fast.right[i] };
            const float b[2] = { exact[i], exact[(size_t) kLength + i] };
            for (int c = 0; c < 2; ++c)
            {
                finite = finite && std::isfinite (a[c]);
                peak = std::max (peak, (double) std::abs (a[c]));
                signal += (double) b[c] * b[c];
                residual += ((double) a[c] - b[c]) * ((double) a[c] - b[c]);
            }
        }
        const double db = residual > 0.0 ? 10.0 * std::log10 (residual / std::max (signal, 1e-30)) : -999.0;
        const bool feedback = isFeedbackPreset (name);
        const bool ok = finite && peak <= 1.0 && (feedback || db <= kMaxResidualDb);
        std::printf ("%-20s residual %8.1f dB%s%s\n", name, db, feedback ? " (feedback: finite and bounded only)" : "", ok ? "" : "  FAIL");
        failures += ok ? 0 : 1;
    }
    std::fclose (in);
    return failures == 0 ? 0 : 1;
}
