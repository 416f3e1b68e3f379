#pragma once

#include "ParamTable.h"

#include <array>
#include <cstddef>

namespace kelvo
{
// A whole sound: the 64 parameters' values in their own units, table order.
using ParamValues = std::array<float, kNumParams>;

// Every parameter at its default.
inline ParamValues defaultValues()
{
    ParamValues values{};
    for (int row = 0; row < kNumParams; ++row)
        values[(std::size_t) row] = paramTable()[row].def;
    return values;
}
} // namespace kelvo
