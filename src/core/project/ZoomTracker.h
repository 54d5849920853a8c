#pragma once
// The live zoom camera of a composed screen recording. A click zooms to `level` and the
// camera follows the pointer, falling back to the full frame `hold` seconds after the last
// click; a zoom area picked by the user overrides both until cleared. Positions and crops
// are normalised to the captured region (the unit square, origin at the top left); a crop is
// a square of side 1 / zoom. Used only on the capture engine's media queue: no lock.
#include <QPointF>
#include <QRectF>

#include <limits>
#include <optional>

namespace kestrine {

class ZoomTracker {
public:
    struct Manual {
        QPointF center;
        double zoom = 1;
        friend bool operator==(const Manual&, const Manual&) = default;
    };

    static constexpr QRectF fullFrame{0, 0, 1, 1};
    static constexpr double maxZoom = 4;

    // `level` below 1 (or not a number) becomes 1: such a tracker never zooms on clicks.
    ZoomTracker(double level, double hold);

    // Advances the camera to `time` (seconds, increasing from call to call) and gives the crop
    // to draw. `cursor` is absent while the pointer is outside the captured region.
    QRectF update(double time, std::optional<QPointF> cursor, bool mouseDown);

    // A box of positive width and height fixes the zoom on its centre; anything else clears
    // the manual area and also ends a click zoom under way.
    void setManual(std::optional<QRectF> box);
    bool isManual() const { return manual_.has_value(); }

    double level() const { return level_; }
    double hold() const { return hold_; }
    double zoom() const { return zoom_; }
    double zoomVelocity() const { return zoomVelocity_; }
    QPointF center() const { return center_; }
    QPointF centerVelocity() const { return centerVelocity_; }
    QPointF targetCenter() const { return targetCenter_; }
    const std::optional<Manual>& manual() const { return manual_; }

    // The square of side 1 / max(zoom, 1) centred on `center`, slid inwards to stay inside
    // the unit square.
    static QRectF crop(double zoom, QPointF center);

private:
    double level_;
    double hold_;
    double zoom_ = 1;
    double zoomVelocity_ = 0;
    QPointF center_{0.5, 0.5};
    QPointF centerVelocity_{0, 0};
    QPointF targetCenter_{0.5, 0.5};
    double lastClick_ = -std::numeric_limits<double>::infinity();
    std::optional<double> lastTime_;
    std::optional<Manual> manual_;
    double zoomOmega_ = 9;
    double panOmega_ = 7;
};

} // namespace kestrine
