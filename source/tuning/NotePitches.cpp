#include "NotePitches.h"

#include <algorithm>
#include <cmath>

namespace kelvo
{

NotePitchesResult tunedNotePitches (const ScalaScale& scale, const KeyboardMapping& mapping)
{
    const auto referenceDegree = mapping.degreeOfKey (mapping.referenceKey, scale.size());
    if (! referenceDegree)
        return { std::nullopt, "the reference key " + std::to_string (mapping.referenceKey) + " is unmapped" };

    const double referenceCents = scale.centsOfDegree (*referenceDegree);
    const double referencePitch = 69.0 + 12.0 * std::log2 (mapping.referenceHz / 440.0);

    NotePitches pitches;
    for (int key = mapping.firstKey; key <= mapping.lastKey; ++key)
    {
        const auto degree = mapping.degreeOfKey (key, scale.size());
        if (! degree)
        {
            pitches.sounds[key] = false;
            continue;
        }
        const double pitch = referencePitch + (scale.centsOfDegree (*degree) - referenceCents) / 100.0;
        pitches.pitch[key] = (float) std::clamp (std::isfinite (pitch) ? pitch : (double) key, NotePitches::kLowestPitch, NotePitches::kHighestPitch);
    }
    return { pitches, {} };
}

} // namespace kelvo
