#pragma once

#include <optional>
#include <string_view>

namespace kelvo
{
// A number stored as text in a state block or a preset file, as a finite
// number: decimal text only (optional sign, digits, point, exponent) with
// surrounding blanks, read with the classic "." whatever the process
// locale is. Anything else, "nan" and "inf" included, is no number.
std::optional<double> readStoredNumber (std::string_view text);
} // namespace kelvo
