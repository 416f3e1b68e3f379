#include "StateChecks.h"

#include "../params/StoredNumber.h"

#include <cmath>

namespace kelvo::state
{
std::optional<double> readStoredNumber (const juce::var& stored)
{
    if (stored.isInt() || stored.isInt64() || stored.isDouble() || stored.isBool())
    {
        const double number = stored;
        return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
    }
    if (! stored.isString())
        return std::nullopt;
    return kelvo::readStoredNumber (stored.toString().trim().toStdString());
}
} // namespace kelvo::state
