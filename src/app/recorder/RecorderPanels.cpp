#include "app/recorder/RecorderPanels.h"

#include <QGuiApplication>
#include <QScreen>

namespace kestrine {

RecorderPanels RecorderPanels::standIns()
{
    RecorderPanels panels;
    panels.makeBubble = [] { return std::make_unique<StandInBubble>(); };
    panels.makeHUD = [] { return std::make_unique<StandInHUD>(); };
    panels.makeZoomSelector = [] { return std::make_unique<StandInZoomSelector>(); };
    return panels;
}

std::optional<PanelScreen> PanelScreen::main()
{
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        ? QGuiApplication::primaryScreen() : nullptr;
    if (!screen)
        return std::nullopt;
    return PanelScreen{QRectF(screen->geometry()), QRectF(screen->availableGeometry())};
}

// ---- Bubble ----

void StandInBubble::show(BubbleSize size)
{
    const double side = points(size);
    if (!frame_) {
        const QRectF visible = PanelScreen::main() ? PanelScreen::main()->visible : QRectF(0, 0, 1920, 1080);
        frame_ = QRectF(visible.left() + 40, visible.bottom() - 40 - side, side, side);
    } else if (frame_->width() != side) {
        const QPointF center = frame_->center();
        frame_ = QRectF(center.x() - side / 2, center.y() - side / 2, side, side);
    }
    visible_ = true;
}

std::optional<QRectF> StandInBubble::globalFrame() const
{
    if (!frame_ || !visible_)
        return std::nullopt;
    return frame_;
}

QPointF StandInBubble::normalizedCenter() const
{
    const auto screen = PanelScreen::main();
    if (!frame_ || !screen || screen->frame.isEmpty())
        return {0.1, 0.15};
    const QPointF center = frame_->center();
    return {(center.x() - screen->frame.left()) / screen->frame.width(),
            1 - (center.y() - screen->frame.top()) / screen->frame.height()};
}

std::optional<int> StandInBubble::windowNumber() const
{
    // A stand-in has no window of its own to keep in a picture.
    return std::nullopt;
}

void StandInBubble::moveCenter(QPointF center)
{
    if (!frame_)
        return;
    frame_->moveCenter(center);
    if (onMove)
        onMove(normalizedCenter());
}

// ---- Recording bar ----

void StandInHUD::show(RecorderModel&)
{
    if (!frame_) {
        const QRectF visible = PanelScreen::main() ? PanelScreen::main()->visible : QRectF(0, 0, 1920, 1080);
        frame_ = QRectF(visible.center().x() - width / 2, visible.bottom() - height, width, height);
    }
    visible_ = true;
}

void StandInHUD::refit()
{
    if (!frame_)
        return;
    const double centerX = frame_->center().x();
    const double bottom = frame_->bottom();
    frame_ = QRectF(centerX - width / 2, bottom - height, width, height);
}

// ---- Zoom picker ----

void StandInZoomSelector::show(QRectF region, double level, std::function<void(double)> onLevel,
                               std::function<void(std::optional<QRectF>)> done)
{
    open_ = true;
    region_ = region;
    level_ = level;
    onLevel_ = std::move(onLevel);
    done_ = std::move(done);
}

void StandInZoomSelector::pickLevel(double level)
{
    level_ = level;
    if (open_ && onLevel_)
        onLevel_(level);
}

void StandInZoomSelector::finish(std::optional<QRectF> box)
{
    if (!open_)
        return;
    open_ = false;
    auto done = std::move(done_);
    onLevel_ = nullptr;
    if (done)
        done(box);
}

} // namespace kestrine
