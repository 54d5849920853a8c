/*
 * Turns mouse, wheel, pinch and tooltip events over a timeline lane into calls of the lane's
 * callbacks. A press runs the hit test and stores the grab with its snap times; moves with the
 * left button down feed both to the drag maths, and the release clears them. Pixels and seconds
 * are converted through the lane's current width, so the slops keep their size on screen at any
 * zoom. The configuration may be replaced in mid-drag, while the grab and snap times stay as the
 * press made them.
 */
#include "app/editor/LaneMouse.h"

#include "core/project/Snap.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kestrine {

double LaneMouse::position(double t, double duration, double width)
{
    return duration > 0 ? t / duration * width : 0;
}

double LaneMouse::time(double x, double duration, double width)
{
    // std::clamp needs an upper bound that is not below the lower one, so a width of 0 or less has
    // to leave first.
    if (!(width > 0))
        return 0;
    return std::clamp(x, 0.0, width) / width * duration;
}

double LaneMouse::tolerance(double duration, double width)
{
    // In a lane 400 points wide showing 60 s this gives 8 / 400 * 60 = 1.2 s.
    return width > 0 ? snapSlop / width * duration : 0;
}

LaneMouse::Grab LaneMouse::target(double x, double width) const
{
    const auto pos = [&](double t) { return position(t, duration, width); };
    if (trim) {
        // The trim ends are tested before the blocks, so a handle lying over a block wins; where
        // both handles are in reach, the start does.
        if (std::abs(x - pos(trim->first)) <= trimSlop)
            return Grab::of(Grab::Kind::trimStart);
        if (std::abs(x - pos(trim->second)) <= trimSlop)
            return Grab::of(Grab::Kind::trimEnd);
    }
    // The edges of all blocks come before any body, so a neighbour's edge can be grabbed from
    // inside a block. Between overlapping edges the earlier item wins.
    for (const Item& item : items) {
        const double xs = pos(item.start);
        const double xe = pos(item.end);
        // On a block of 12 points or less both edges are in reach, so the start gives way right of
        // the block. With edges at 100 and 104, a press at 105 takes the end although the start is
        // only 5 away.
        if (std::abs(x - xs) <= edgeSlop && (xe - xs > 2 * edgeSlop || x <= xe))
            return Grab::resize(item.id, true, item.end);
        if (std::abs(x - xe) <= edgeSlop)
            return Grab::resize(item.id, false, item.start);
    }
    const double t = time(x, duration, width);
    for (const Item& item : items)
        if (item.start <= t && t <= item.end)
            return Grab::move(item.id, t - item.start, item.end - item.start);
    return Grab::of(Grab::Kind::seek);
}

std::vector<double> LaneMouse::snapsFor(const Grab& grab) const
{
    if (!snapPoints)
        return {};
    switch (grab.kind) {
    case Grab::Kind::move:
    case Grab::Kind::resize:
        // The id goes along so that the callback can tell which block is being dragged; the trim
        // ends have none to give.
        return snapPoints(grab.id);
    case Grab::Kind::trimStart:
    case Grab::Kind::trimEnd:
        return snapPoints(std::nullopt);
    case Grab::Kind::seek:
        break;
    }
    return {};
}

void LaneMouse::drag(const Grab& grab, double x, double width, const std::vector<double>& snaps) const
{
    const double t = time(x, duration, width);
    const double tol = tolerance(duration, width);
    const auto snap = [&](double v) { return Snap::snap(v, snaps, tol); };
    switch (grab.kind) {
    case Grab::Kind::seek:
        if (seek)
            seek(t);
        return;
    case Grab::Kind::trimStart:
        if (changeTrim)
            changeTrim(snap(t), std::nullopt);
        return;
    case Grab::Kind::trimEnd:
        if (changeTrim)
            changeTrim(std::nullopt, snap(t));
        return;
    case Grab::Kind::resize: {
        if (!change)
            return;
        const double s = snap(t);
        // The minimum length is applied after snapping, so a snap point cannot shrink the block
        // below it: with the fixed end at 5 s and a minimum of 0.5 s, the start stops at 4.5 s.
        if (grab.isStart)
            change(grab.id, std::min(s, grab.other - minimumLength), grab.other);
        else
            change(grab.id, grab.other, std::max(s, grab.other + minimumLength));
        return;
    }
    case Grab::Kind::move: {
        if (!change)
            return;
        const double maxStart = duration - grab.length;
        // A block longer than the movie makes maxStart negative; the outer max then puts it at 0.
        const double s0 = std::max(0.0, std::min(maxStart, t - grab.offset));
        const double a = snap(s0);
        const double b = snap(s0 + grab.length) - grab.length;
        // Either end of the block may snap. When both do, the smaller shift wins and a tie goes to
        // the start: from 2.0 s with length 3, snaps to 2.3 and 5.1 give a = 2.3 and b = 2.1, so
        // the block moves to 2.1.
        const double taken = (a != s0 && (b == s0 || std::abs(a - s0) <= std::abs(b - s0))) ? a : b;
        // Snapping can push the block past either end of the movie, so the limits are applied
        // again.
        const double start = std::max(0.0, std::min(maxStart, taken));
        change(grab.id, start, start + grab.length);
        return;
    }
    }
}

LaneMouseView::LaneMouseView(QWidget* parent)
    : QWidget(parent)
{
    // Without tracking, moves arrive only while a button is down and hover() could not set the
    // pointer shape.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    setObjectName(QStringLiteral("LaneMouseView"));
}

void LaneMouseView::setConfig(LaneMouse config)
{
    config_ = std::move(config);
}

void LaneMouseView::hover(double x)
{
    const LaneMouse::Grab g = config_ ? config_->target(x, width()) : LaneMouse::Grab{};
    switch (g.kind) {
    case LaneMouse::Grab::Kind::move:
        setCursor(Qt::OpenHandCursor);
        break;
    case LaneMouse::Grab::Kind::resize:
    case LaneMouse::Grab::Kind::trimStart:
    case LaneMouse::Grab::Kind::trimEnd:
        setCursor(Qt::SizeHorCursor);
        break;
    case LaneMouse::Grab::Kind::seek:
        setCursor(Qt::ArrowCursor);
        break;
    }
}

bool LaneMouseView::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture && config_ && config_->zoomBy) {
            // Qt reports a pinch step as a change around 0, so 0.02 becomes the factor 1.02.
            config_->zoomBy(gesture->value() + 1);
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = help_ ? help_(help->pos().x()) : QString();
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, this);
        }
        return true;
    }
    return QWidget::event(event);
}

void LaneMouseView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    const double x = event->position().x();
    const double w = width();
    grab_ = config_ ? config_->target(x, w) : LaneMouse::Grab{};
    // The snap times are fetched once per press, so the changes a drag makes do not shift the
    // points it snaps to.
    snaps_ = config_ ? config_->snapsFor(*grab_) : std::vector<double>{};
    if (!config_)
        return;
    // The callbacks may rebuild the lane, which replaces the configuration: work on a copy.
    const LaneMouse config = *config_;
    switch (grab_->kind) {
    case LaneMouse::Grab::Kind::move:
        setCursor(Qt::ClosedHandCursor);
        [[fallthrough]];
    case LaneMouse::Grab::Kind::resize:
        if (config.select)
            config.select(grab_->id);
        break;
    case LaneMouse::Grab::Kind::seek:
        if (config.seek)
            config.seek(LaneMouse::time(x, config.duration, w));
        break;
    // A press on a trim end changes nothing yet; the first move does.
    case LaneMouse::Grab::Kind::trimStart:
    case LaneMouse::Grab::Kind::trimEnd:
        break;
    }
}

void LaneMouseView::mouseMoveEvent(QMouseEvent* event)
{
    const double x = event->position().x();
    if (!(event->buttons() & Qt::LeftButton) || !grab_) {
        // With a grab held, the pointer keeps the shape it had at the press.
        if (!grab_)
            hover(x);
        return;
    }
    if (!config_)
        return;
    const LaneMouse config = *config_;
    const LaneMouse::Grab grab = *grab_;
    config.drag(grab, x, width(), snaps_);
}

void LaneMouseView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (grab_ && grab_->kind == LaneMouse::Grab::Kind::move)
        setCursor(Qt::OpenHandCursor);
    grab_.reset();
    snaps_.clear();
}

void LaneMouseView::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    // The axis with the larger turn counts, so a sideways wheel zooms too.
    const int along = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    if ((event->modifiers() & Qt::ControlModifier) && config_ && config_->zoomBy && along != 0) {
        // A notch is 120 units: one gives 1.1, two give 1.21, and one back gives 1 / 1.1, which
        // undoes the first.
        config_->zoomBy(std::pow(1.1, along / 120.0));
        event->accept();
        return;
    }
    event->ignore();
}

void LaneMouseView::leaveEvent(QEvent* event)
{
    // A drag may run outside the lane, so its pointer shape has to survive the leave.
    if (!grab_)
        setCursor(Qt::ArrowCursor);
    QWidget::leaveEvent(event);
}

} // namespace kestrine
