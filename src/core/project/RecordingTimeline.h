#pragma once
// Everything a take records besides its pictures and sound: source sizes, scene and backdrop
// switches, clicks, zoom boxes and one pointer/bubble sample per recorded frame. Times are
// seconds on the take's clock; positions are normalised to the captured area (origin top left).
// The editor and the export ask it what was on screen at a time through the lookups below.
#include "core/look/Cursor.h"
#include "core/project/ZoomSegment.h"

#include <QJsonValue>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrine {

struct RecordingTimeline {
    // From `time` on the screen is shown (`screen`) or the camera alone.
    struct SceneChange {
        double time = 0;
        bool screen = true;
        friend bool operator==(const SceneChange&, const SceneChange&) = default;
        static SceneChange fromJson(const QJsonValue& json);
        QJsonValue toJson() const;
    };
    // From `time` on the backdrop is shown or not.
    struct BackgroundChange {
        double time = 0;
        bool on = false;
        friend bool operator==(const BackgroundChange&, const BackgroundChange&) = default;
        static BackgroundChange fromJson(const QJsonValue& json);
        QJsonValue toJson() const;
    };
    // A press of the left mouse button at a normalised pointer position.
    struct Click {
        double time = 0;
        double x = 0;
        double y = 0;
        friend bool operator==(const Click&, const Click&) = default;
        static Click fromJson(const QJsonValue& json);
        QJsonValue toJson() const;
    };
    // A zoom box chosen during the take; `end` is absent while the box is still open.
    struct ManualZoom {
        double start = 0;
        std::optional<double> end;
        QRectF box;
        friend bool operator==(const ManualZoom& a, const ManualZoom& b);
        // "end" is left out while the box is open; missing or null reads as open.
        static ManualZoom fromJson(const QJsonValue& json);
        QJsonValue toJson() const;
    };

    // How long a click zoom stays after the last click that feeds it.
    static constexpr double clickHold = 2.0;

    std::int64_t version = 2;
    double duration = 0;
    QSizeF outputSize;
    QSizeF screenSize;
    QSizeF cameraSize;
    std::optional<double> clickZoomLevel;
    std::vector<SceneChange> scenes;
    std::vector<BackgroundChange> backgrounds;
    std::vector<Click> clicks;
    std::vector<ManualZoom> manualZooms;
    // The seven per-sample lists: always of equal length, entry i of each belongs to sample i.
    std::vector<double> sampleTimes;
    std::vector<double> cursorX; // -1: no pointer over the captured area
    std::vector<double> cursorY;
    std::vector<double> bubbleX; // width 0: no bubble
    std::vector<double> bubbleY;
    std::vector<double> bubbleW;
    std::vector<double> bubbleH;
    std::optional<std::vector<ZoomSegment>> zooms;
    std::optional<bool> cursorDrawn;
    std::optional<std::vector<CursorShape>> cursorShapes;
    // Shape per sample, for the samples taken after the pointer recording started; may be
    // shorter than sampleTimes, so every reader bounds its index.
    std::optional<std::vector<int>> cursorShapeIDs;
    std::optional<double> pixelsPerPoint;
    std::optional<CursorStyle> cursorStyle;
    std::optional<bool> deviceFrame;

    RecordingTimeline() = default;
    // Version 2, duration 0, empty lists, every other optional field absent.
    RecordingTimeline(QSizeF outputSize, QSizeF screenSize, QSizeF cameraSize,
                      std::optional<double> clickZoomLevel);

    // Index of the last sample at or before t; none before the first sample or for NaN.
    std::optional<std::size_t> sampleIndex(double t) const;
    bool showsScreen(double t) const;
    bool backgroundOn(double t) const;
    // Plain mean of the pointer positions of the samples in [t - smoothing, t].
    std::optional<QPointF> cursor(double t, double smoothing) const;
    std::optional<QRectF> bubble(double t) const;

    // Zooms made from the zoom boxes and, with a click zoom level above 1, from the clicks;
    // computed afresh (with new identifiers) on every call.
    std::vector<ZoomSegment> derivedZooms() const;
    // The editor's own list when it stored one (even empty), else the derived zooms.
    std::vector<ZoomSegment> activeZooms() const;

    // Drops everything after `end` seconds: samples, clicks, switches and zoom boxes that start
    // later go, boxes and zooms that run past it end there, and the duration becomes at most
    // `end`. For a take whose movie was cut short (a crash): the timeline ends with it.
    void cut(double end);

    // Every field equal; doubles and geometry compared exactly.
    friend bool operator==(const RecordingTimeline& a, const RecordingTimeline& b);

    // The timeline file's object. Reading is strict (required keys, exact types) and also
    // refuses per-sample lists of unequal lengths, or more shape numbers than samples, so the
    // lookups never read past a list: json::DecodingError names the offending key. Writing
    // leaves absent optionals out and throws json::EncodingError for a non-finite number.
    static RecordingTimeline fromJson(const QJsonValue& json);
    QJsonValue toJson() const;
};

} // namespace kestrine
