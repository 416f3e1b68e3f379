// kelvo::state::readStateBlock, the one reader of a host's state block:
// any bytes give a state or a one-line error, never both; a state holds
// only finite values, rows of the table and expression settings held to
// their rules, and what it writes reads back to the same bytes again.

#include "FuzzCheck.h"
#include "presets/Presets.h"
#include "state/StateFormat.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto read = kelvo::state::readStateBlock (data, size);
    KELVO_FUZZ_CHECK (read.state.has_value() == read.error.empty());
    KELVO_FUZZ_CHECK (kelvo::fuzz::isOneLine (read.error));
    if (! read.state)
        return 0;

    const auto& state = *read.state;
    KELVO_FUZZ_CHECK (state.program >= 0 && state.program < (int) kelvo::presets().size());
    for (const auto& value : state.values)
        KELVO_FUZZ_CHECK (! value || std::isfinite (*value));
    for (const int row : state.paramOrder)
        KELVO_FUZZ_CHECK (row >= 0 && row < kelvo::kNumParams);
    if (state.midiLearn)
        for (const auto& binding : *state.midiLearn)
            KELVO_FUZZ_CHECK (binding.param >= 0 && binding.param < kelvo::kNumParams);
    // The zones and routes as the processor would hold them.
    if (state.mpe)
        KELVO_FUZZ_CHECK (*state.mpe == state.mpe->coherent());
    if (state.expression)
    {
        const kelvo::ExpressionSettings settings{ {}, *state.expression };
        KELVO_FUZZ_CHECK (settings.coherent() == settings);
    }

    const auto written = kelvo::state::writeStateBlock (state);
    const auto again = kelvo::state::readStateBlock (written.data(), written.size());
    KELVO_FUZZ_CHECK (again.state.has_value());
    KELVO_FUZZ_CHECK (kelvo::state::writeStateBlock (*again.state) == written);
    return 0;
}
