#pragma once

#include <string>

namespace kelvo::state
{
// A double as a state block stores it: the framework's shortest text that
// reads back to the same double in its usual range (1e-5 to 1e6, up to 20
// decimals, trailing zeros dropped, "2.0" for a whole number), scientific
// notation with 15 decimals outside it. Written with the classic "."
// whatever the process locale is.
std::string storedDouble (double value);
} // namespace kelvo::state
