// kelvo::parseScalaScale, the reader of Scala scale files: any text gives
// either a scale the instrument can play (degrees finite and within the
// reader's bounds, a period above the 1/1) or a one-line error, and Windows
// line ends change nothing.

#include "FuzzCheck.h"
#include "tuning/KeyboardMapping.h"
#include "tuning/ScalaScale.h"
#include "tuning/ScalaText.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{
using kelvo::KeyboardMapping;
using kelvo::ScalaScale;

void checkScale (const ScalaScale& scale)
{
    KELVO_FUZZ_CHECK (scale.size() >= 1 && scale.size() <= ScalaScale::kMaxDegrees);
    for (double cents : scale.degreeCents)
        KELVO_FUZZ_CHECK (std::isfinite (cents) && std::abs (cents) <= ScalaScale::kMaxAbsCents);
    KELVO_FUZZ_CHECK (scale.periodCents() > 0.0);
    KELVO_FUZZ_CHECK (kelvo::fuzz::isOneLine (scale.description));

    KELVO_FUZZ_CHECK (scale.centsOfDegree (0) == 0.0);
    KELVO_FUZZ_CHECK (scale.centsOfDegree (scale.size()) == scale.periodCents());

    // The furthest degrees a keyboard mapping can ask for: its largest
    // degree plus one formal octave of the largest degree per pattern
    // repeat, at most 127 repeats away from the middle key.
    constexpr long long furthest = KeyboardMapping::kMaxDegree + 127LL * KeyboardMapping::kMaxDegree;
    KELVO_FUZZ_CHECK (std::isfinite (scale.centsOfDegree (furthest)));
    KELVO_FUZZ_CHECK (std::isfinite (scale.centsOfDegree (-furthest)));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = kelvo::fuzz::asText (data, size);
    const auto parsed = kelvo::parseScalaScale (text);

    KELVO_FUZZ_CHECK (parsed.scale.has_value() == parsed.error.empty());
    KELVO_FUZZ_CHECK (kelvo::fuzz::isOneLine (parsed.error));
    if (parsed.scale)
        checkScale (*parsed.scale);

    const auto crlfText = kelvo::fuzz::withCrLf (text);
    if (crlfText.size() <= kelvo::scala::kMaxFileBytes)
    {
        const auto crlf = kelvo::parseScalaScale (crlfText);
        KELVO_FUZZ_CHECK (crlf.error == parsed.error);
        KELVO_FUZZ_CHECK (crlf.scale.has_value() == parsed.scale.has_value());
        if (parsed.scale)
            KELVO_FUZZ_CHECK (crlf.scale->degreeCents == parsed.scale->degreeCents && crlf.scale->description == parsed.scale->description);
    }
    return 0;
}
