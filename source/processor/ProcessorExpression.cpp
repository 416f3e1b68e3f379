#include "ProcessorExpression.h"

void ProcessorExpression::set (const kelvo::ExpressionSettings& settings)
{
    const std::lock_guard<std::mutex> lock (mutex);
    publish (settings);
}

void ProcessorExpression::setRoutes (const kelvo::ExpressionRoutes& routes)
{
    const std::lock_guard<std::mutex> lock (mutex);
    takeReportedZones();
    publish ({ latest.zones, routes });
}

kelvo::ExpressionSettings ProcessorExpression::get() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    takeReportedZones();
    return latest;
}

void ProcessorExpression::publish (const kelvo::ExpressionSettings& settings)
{
    latest = settings.coherent();
    toAudio.writable() = { latest, ++numSets };
    toAudio.publish();
    changes.fetch_add (1);
}

void ProcessorExpression::takeReportedZones() const
{
    if (fromAudio.acquire() && fromAudio.current().afterSet == numSets)
        latest.zones = fromAudio.current().zones;
}
