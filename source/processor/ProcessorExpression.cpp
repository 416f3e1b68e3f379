#include "ProcessorExpression.h"

void ProcessorExpression::set (const kelvo::ExpressionSettings& settings)
{
    const std::lock_guard<std::mutex> lock (mutex);
    latest = settings.coherent();
    toAudio.writable() = { latest, ++numSets };
    toAudio.publish();
    changes.fetch_add (1);
}

kelvo::ExpressionSettings ProcessorExpression::get() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (fromAudio.acquire() && fromAudio.current().afterSet == numSets)
        latest.zones = fromAudio.current().zones;
    return latest;
}
