/*
 * Places the recording bar's window and holds it in place while its content changes size. The
 * first show builds the view, positions it on the main screen and records its bottom centre as the
 * anchor; later shows only reshape it and bring it to the front. A refit works out the new frame
 * from the anchor, and a report of movement changes the anchor only if the window is not where the
 * refit put it.
 */
#include "app/bar/RecordingHUDPanel.h"

#include "app/bar/FloatingPanel.h"
#include "app/bar/HUDView.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace kestrine {

QRectF BarGeometry::firstFrame(QSizeF fit, const QRectF& visible)
{
    // An area from 0 to 1920 and a bar 401 wide give 960 - 200.5 = 759.5, rounded to 760. A bar
    // wider than the area starts at its left edge and runs over the right.
    const double x = std::max(std::round(visible.center().x() - fit.width() / 2), visible.left());
    return QRectF(x, visible.top() + visible.height() - 10 - fit.height(), fit.width(), fit.height());
}

QRectF BarGeometry::refitted(const QRectF& frame, QSizeF fit, const std::optional<QRectF>& visible)
{
    double x = std::round(frame.center().x() - fit.width() / 2);
    if (visible)
        x = std::max(x, visible->left());
    return QRectF(x, frame.top() + frame.height() - fit.height(), fit.width(), fit.height());
}

QWidget* RecordingHUD::preview(RecorderModel& model)
{
    auto* view = new HUDView(model);
    view->resize(view->sizeHint());
    return view;
}

RecordingHUDPanel::~RecordingHUDPanel() { delete view_.data(); }

bool RecordingHUDPanel::isVisible() const { return view_ && view_->isVisible(); }

QWidget* RecordingHUDPanel::panel() const { return view_.data(); }

void RecordingHUDPanel::show(RecorderModel& model)
{
    // `model` is used only when there is no view yet; later calls keep the one already built.
    if (!view_) {
        auto* view = new HUDView(model);
        FloatingPanel::prepare(view, FloatingPanel::barLevel);
        view->setGeometry(BarGeometry::firstFrame(QSizeF(view->sizeHint()), FloatingPanel::mainVisibleFrame()).toRect());
        QObject::connect(view, &HUDView::refitWanted, view, [this] { refit(); });
        QObject::connect(view, &HUDView::moved, view, [this] {
            if (view_ && view_->geometry() != placed_)
                keepAnchor();
        });
        view_ = view;
        keepAnchor();
    }
    // Done on every show, as a compositor may have started or quit since the last one.
    applyShape();
    FloatingPanel::orderFront(view_);
}

void RecordingHUDPanel::hide()
{
    if (view_)
        view_->hide();
}

void RecordingHUDPanel::refit()
{
    if (!view_)
        return;
    const QSizeF size(view_->size());
    // The current size set around the anchor: anchor (960, 1070) and size 400 by 60 give a frame
    // at (760, 1010). Widening to 500 then moves x to 710 and leaves the bottom at 1070.
    const QRectF frame(anchor_.x() - size.width() / 2, anchor_.y() - size.height(), size.width(), size.height());
    // The area of the screen the bar is on, else the main screen's.
    std::optional<QRectF> visible;
    QScreen* screen = QGuiApplication::screenAt(frame.center().toPoint());
    if (!FloatingPanel::usable(screen))
        screen = FloatingPanel::mainScreen();
    if (screen)
        visible = QRectF(screen->availableGeometry());
    // Stored before the window moves, so that a move reported during setGeometry() already matches
    // it.
    placed_ = BarGeometry::refitted(frame, QSizeF(view_->sizeHint()), visible).toRect();
    view_->setGeometry(placed_);
    applyShape();
    view_->update();
}

void RecordingHUDPanel::keepAnchor()
{
    const QRectF frame(view_->geometry());
    // QRectF's bottom is top plus height, one more than QRect::bottom(); taking it from the QRect
    // would lift the bar a point at each refit.
    anchor_ = QPointF(frame.center().x(), frame.bottom());
}

void RecordingHUDPanel::applyShape()
{
    // Without a compositor the clear margin would show black: the window is cut to the bar.
    const bool composited = FloatingPanel::compositorRunning();
    view_->setComposited(composited);
    if (composited) {
        // Removes a mask left from a time without a compositor.
        view_->clearMask();
        return;
    }
    QPainterPath shape;
    shape.addRoundedRect(view_->barRect(), 16, 16);
    view_->setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

} // namespace kestrine
