/*
 * Compares zoom segments in two ways and converts them to and from JSON. The tolerant check
 * ignores the identifier and small differences in times and level, the exact one ignores nothing,
 * and both compare centres through the same helper.
 */
#include "core/project/ZoomSegment.h"

#include "platform/foundation/Json.h"

#include <cmath>

namespace kestrine {

namespace {

constexpr double tolerance = 0.001;

bool sameCenter(const std::optional<QPointF>& a, const std::optional<QPointF>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    // QPointF's own == is fuzzy; a moved centre must count as a different zoom.
    return !a || (a->x() == b->x() && a->y() == b->y());
}

} // namespace

bool ZoomSegment::sameZoom(const ZoomSegment& other) const
{
    return std::abs(start - other.start) < tolerance && std::abs(end - other.end) < tolerance
        && std::abs(level - other.level) < tolerance && sameCenter(center, other.center);
}

bool operator==(const ZoomSegment& a, const ZoomSegment& b)
{
    // A NaN time or level makes a segment unequal even to itself.
    return a.id == b.id && a.start == b.start && a.end == b.end && a.level == b.level
        && sameCenter(a.center, b.center);
}

ZoomSegment ZoomSegment::fromJson(const QJsonValue& value)
{
    const platform::json::Decoder d(value);
    // Values fill the members in declaration order. Three neighbours are doubles, so reordering
    // the struct would swap them without a compile error.
    return {d.required<QUuid>("id"), d.required<double>("start"), d.required<double>("end"),
            d.required<double>("level"), d.optional<QPointF>("center")};
}

QJsonValue ZoomSegment::toJson() const
{
    return platform::json::Encoder()
        .set("id", id)
        .set("start", start)
        .set("end", end)
        .set("level", level)
        .setOptional("center", center)
        .value();
}

bool sameZooms(const std::vector<ZoomSegment>& a, const std::vector<ZoomSegment>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!a[i].sameZoom(b[i]))
            return false;
    }
    return true;
}

} // namespace kestrine
