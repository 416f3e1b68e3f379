// kelvo::parseKeyboardMapping, the reader of Scala keyboard mappings: any
// text gives either a mapping whose every field is within the reader's
// bounds (so degreeOfKey is safe for every key and scale size) or a one-line
// error, and Windows line ends change nothing.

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

bool isKey (int key) { return key >= 0 && key <= 127; }

void checkMapping (const KeyboardMapping& mapping)
{
    KELVO_FUZZ_CHECK (isKey (mapping.firstKey) && isKey (mapping.lastKey) && mapping.firstKey <= mapping.lastKey);
    KELVO_FUZZ_CHECK (isKey (mapping.middleKey) && isKey (mapping.referenceKey));
    KELVO_FUZZ_CHECK (std::isfinite (mapping.referenceHz) && mapping.referenceHz > 0.0);
    KELVO_FUZZ_CHECK (mapping.formalOctaveDegree >= 0 && mapping.formalOctaveDegree <= KeyboardMapping::kMaxDegree);
    KELVO_FUZZ_CHECK ((int) mapping.degrees.size() <= KeyboardMapping::kMaxPatternSize);
    for (int degree : mapping.degrees)
        KELVO_FUZZ_CHECK (degree == KeyboardMapping::kUnmapped || (degree >= 0 && degree <= KeyboardMapping::kMaxDegree));

    // Under the sanitizers, an overflow or a read outside the pattern shows.
    for (int scaleSize : { 1, 12, kelvo::ScalaScale::kMaxDegrees })
        for (int key = 0; key <= 127; ++key)
            mapping.degreeOfKey (key, scaleSize);
    if (! mapping.degrees.empty())
        KELVO_FUZZ_CHECK (mapping.degreeOfKey (mapping.middleKey, 12) == (mapping.degrees[0] == KeyboardMapping::kUnmapped ? std::nullopt : std::optional<long long> (mapping.degrees[0])));
}

bool sameMapping (const KeyboardMapping& a, const KeyboardMapping& b)
{
    return a.degrees == b.degrees && a.firstKey == b.firstKey && a.lastKey == b.lastKey && a.middleKey == b.middleKey && a.referenceKey == b.referenceKey && a.referenceHz == b.referenceHz && a.formalOctaveDegree == b.formalOctaveDegree;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = kelvo::fuzz::asText (data, size);
    const auto parsed = kelvo::parseKeyboardMapping (text);

    KELVO_FUZZ_CHECK (parsed.mapping.has_value() == parsed.error.empty());
    KELVO_FUZZ_CHECK (kelvo::fuzz::isOneLine (parsed.error));
    if (parsed.mapping)
        checkMapping (*parsed.mapping);

    const auto crlfText = kelvo::fuzz::withCrLf (text);
    if (crlfText.size() <= kelvo::scala::kMaxFileBytes)
    {
        const auto crlf = kelvo::parseKeyboardMapping (crlfText);
        KELVO_FUZZ_CHECK (crlf.error == parsed.error);
        KELVO_FUZZ_CHECK (crlf.mapping.has_value() == parsed.mapping.has_value());
        if (parsed.mapping)
            KELVO_FUZZ_CHECK (sameMapping (*crlf.mapping, *parsed.mapping));
    }
    return 0;
}
