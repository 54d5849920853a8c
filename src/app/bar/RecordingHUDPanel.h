#pragma once
// The recording bar's panel: made on the first show around the model's bar view, centred at the
// bottom of the main screen's visible area, kept for the life of the owner, and refitted around
// its horizontal centre with its bottom edge kept when the bar changes width. Its left edge
// stays inside the available area so the drag handle can always be reached. Main thread only.
#include "app/bar/HUDView.h"
#include "app/recorder/RecorderPanels.h"

#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace kestrine {

class HUDView;

// The bar's geometry, apart from any window: frames in global points, y downwards.
namespace BarGeometry {
// Centred on the visible area (rounded to whole points, halves away from zero), 10 points above
// its bottom; the left edge no further left than the area's.
QRectF firstFrame(QSizeF fit, const QRectF& visible);
// The same horizontal centre (rounded as above) and bottom edge at the new size; the left edge
// no further left than the area's, when there is one.
QRectF refitted(const QRectF& frame, QSizeF fit, const std::optional<QRectF>& visible);
} // namespace BarGeometry

class RecordingHUDPanel : public RecordingHUD {
public:
    RecordingHUDPanel() = default;
    ~RecordingHUDPanel() override;

    bool hasPanel() const override { return view_ != nullptr; }
    bool isVisible() const override;
    void show(RecorderModel& model) override;
    void hide() override;
    void refit() override;
    QWidget* panel() const override;
    HUDView* view() const { return view_; }

private:
    void applyShape();
    // Keeps the bar's present bottom centre as the one to refit around. The window's own layout
    // never resizes it, so its frame is the bar's as last fitted.
    void keepAnchor();

    QPointer<HUDView> view_;
    // The bottom centre the bar was placed at or the user dragged it to, in global points. Refits
    // start from it rather than from the window's frame, which a change of content may already
    // have moved, and which rounding would move by half a point at a time.
    QPointF anchor_;
    QRect placed_; // the frame the last refit set: reports of it moving there are not the user's
};

} // namespace kestrine
