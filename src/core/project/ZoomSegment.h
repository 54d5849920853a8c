#pragma once
// One zoom of an edit: from `start` to `end` (seconds) the picture is zoomed `level` times,
// towards a fixed normalised `center`, or following the pointer when there is none.
#include <QJsonValue>
#include <QPointF>
#include <QUuid>

#include <optional>
#include <vector>

namespace kestrine {

struct ZoomSegment {
    QUuid id;
    double start = 0;
    double end = 0;
    double level = 1;
    std::optional<QPointF> center;

    bool followsMouse() const { return !center.has_value(); }

    // The same zoom whatever the identifier: times and level within 0.001 of each other,
    // centres exactly equal (or both absent).
    bool sameZoom(const ZoomSegment& other) const;

    // Every field equal; doubles and the centre compared exactly.
    friend bool operator==(const ZoomSegment& a, const ZoomSegment& b);

    // {"id", "start", "end", "level", "center"}; "center" is left out (and reads as absent
    // when missing or null) for a zoom that follows the pointer. Throws json::DecodingError
    // and json::EncodingError.
    static ZoomSegment fromJson(const QJsonValue& json);
    QJsonValue toJson() const;
};

// Lists of the same length whose segments at each position are the same zoom.
bool sameZooms(const std::vector<ZoomSegment>& a, const std::vector<ZoomSegment>& b);

} // namespace kestrine
