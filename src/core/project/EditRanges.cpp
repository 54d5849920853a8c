/*
 * Translates the three range types to and from JSON objects, using the same member names in both
 * directions so that what toJson writes, fromJson reads back. Missing members and unusable numbers
 * are left to the decoder and encoder, whose exceptions pass through.
 */
#include "core/project/EditRanges.h"

#include "platform/foundation/Json.h"

namespace kestrine {

namespace json = platform::json;

CutRange CutRange::fromJson(const QJsonValue& value)
{
    const json::Decoder d(value);
    // The braces fill the struct in declaration order, so swapping its start and end fields would
    // compile and silently exchange the two times.
    return {d.required<QUuid>("id"), d.required<double>("start"), d.required<double>("end")};
}

QJsonValue CutRange::toJson() const
{
    return json::Encoder().set("id", id).set("start", start).set("end", end).value();
}

SpeedRange SpeedRange::fromJson(const QJsonValue& value)
{
    const json::Decoder d(value);
    return {d.required<QUuid>("id"), d.required<double>("start"), d.required<double>("end"),
            d.required<double>("rate")};
}

QJsonValue SpeedRange::toJson() const
{
    return json::Encoder().set("id", id).set("start", start).set("end", end).set("rate", rate).value();
}

TimeRange TimeRange::fromJson(const QJsonValue& value)
{
    const json::Decoder d(value);
    return {d.required<QUuid>("id"), d.required<double>("start"), d.required<double>("end")};
}

QJsonValue TimeRange::toJson() const
{
    return json::Encoder().set("id", id).set("start", start).set("end", end).value();
}

} // namespace kestrine
