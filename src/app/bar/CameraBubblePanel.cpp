/*
 * Runs the floating camera bubble: pure geometry functions work out its frames, and the panel
 * object applies them to a single window. The window is made on the first show and reused by later
 * ones, so hiding keeps its place. Showing, dragging and losing the screen beneath it all lead to
 * report(), which hands the bubble's centre to onMove as fractions of its screen. Widget frames
 * count y downwards, while those fractions count it upwards from the bottom.
 */
#include "app/bar/CameraBubblePanel.h"

#include "app/bar/FloatingPanel.h"
#include "app/window/RecordControls.h"

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace kestrine {

// ---- BubbleGeometry ----

QRectF BubbleGeometry::firstFrame(double side, const QRectF& visible)
{
    // The lower left corner with a margin of 40: a side of 240 in a visible area of 1440 × 900 at
    // the origin starts at (40, 620).
    return QRectF(visible.left() + 40, visible.top() + visible.height() - 40 - side, side, side);
}

QRectF BubbleGeometry::resized(const QRectF& frame, double side)
{
    // The centre stays put: a 240 bubble at (40, 620) made 160 wide moves to (80, 660).
    const QPointF c = frame.center();
    return QRectF(c.x() - side / 2, c.y() - side / 2, side, side);
}

// A sixtieth of the side, but at least 3: sides of 160, 240 and 340 give 3, 4 and about 5.7.
double BubbleGeometry::borderWidth(double side) { return std::max(side / 60, 3.0); }

QPointF BubbleGeometry::normalizedCenter(const QRectF& frame, const std::optional<QRectF>& screen)
{
    // Without a screen of some extent there is nothing to divide by, so a fixed place near the
    // lower left stands in.
    if (!screen || screen->width() <= 0 || screen->height() <= 0)
        return {0.1, 0.15};
    // A centre at (160, 740) on a 1440 × 900 screen gives about (0.11, 0.18), with y measured from
    // the bottom edge.
    const QPointF c = frame.center();
    return {(c.x() - screen->left()) / screen->width(),
            (screen->top() + screen->height() - c.y()) / screen->height()};
}

QRectF BubbleGeometry::rehomed(const QRectF& frame, const QRectF& oldScreen, const QRectF& mainFrame,
                               const QRectF& mainVisible)
{
    // The centre keeps its fractions, the size its points. A 240 bubble centred at x = 1820 of
    // 1920 lands at 1365 of 1440, so its left edge would be 1245; with the whole width visible it
    // is pulled back to 1200.
    const QPointF n = normalizedCenter(frame, oldScreen);
    QRectF moved(0, 0, frame.width(), frame.height());
    moved.moveCenter(QPointF(mainFrame.left() + n.x() * mainFrame.width(),
                             mainFrame.top() + (1 - n.y()) * mainFrame.height()));
    // Inside the visible area where it fits; its top left stays reachable where it does not.
    moved.moveLeft(std::max(std::min(moved.left(), mainVisible.right() - moved.width()), mainVisible.left()));
    moved.moveTop(std::max(std::min(moved.top(), mainVisible.bottom() - moved.height()), mainVisible.top()));
    return moved;
}

// ---- CameraBubblePanel ----

namespace {

// Qt's screen of the panel: the one holding its centre, else none.
QScreen* screenHolding(QPointF center)
{
    QScreen* screen = QGuiApplication::screenAt(center.toPoint());
    return FloatingPanel::usable(screen) ? screen : nullptr;
}

} // namespace

CameraBubblePanel::CameraBubblePanel(std::shared_ptr<CaptureEngine> engine)
    : engine_(std::move(engine))
{
}

CameraBubblePanel::~CameraBubblePanel()
{
    // The connected lambda holds this object's pointer, so it is cut before the window goes.
    QObject::disconnect(screenRemoval_);
    delete panel_.data();
}

bool CameraBubblePanel::isVisible() const { return panel_ && panel_->isVisible(); }

QWidget* CameraBubblePanel::panel() const { return panel_.data(); }

void CameraBubblePanel::show(BubbleSize size)
{
    const double s = points(size);
    // A later show resizes the existing window around its present centre instead of sending it
    // back to the first place.
    if (panel_) {
        panel_->setGeometry(BubbleGeometry::resized(QRectF(panel_->geometry()), s).toRect());
        // After the new geometry, because both the picture's frame and the mask are taken from the
        // panel's current size.
        layout(s);
        applyShape();
        FloatingPanel::orderFront(panel_);
        report();
        return;
    }
    auto* panel = new QWidget(nullptr);
    panel->setWindowTitle(QStringLiteral("Camera"));
    FloatingPanel::prepare(panel, FloatingPanel::bubbleLevel);
    panel->setGeometry(BubbleGeometry::firstFrame(s, FloatingPanel::mainVisibleFrame()).toRect());
    preview_ = new CameraPreviewView(engine_, CameraPreviewView::Gravity::resizeAspectFill,
                                     CameraPreviewView::Clip::circle, panel);
    if (preview_->supportsMirroring())
        preview_->setMirrored(true);
    preview_->setUnderColor(Qt::transparent);
    // A press anywhere on the picture drags the bubble (the picture lets the mouse through).
    new FloatingPanel::Drag(panel, panel, [this] { report(); });
    // Set before the calls below: layout() does nothing without it, and report() would give the
    // fixed fallback place.
    panel_ = panel;
    // The panel is the connection's context, so the connection ends with it, and it is made only
    // along with a new panel, never a second time on a repeated show.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        screenRemoval_ = QObject::connect(app, &QGuiApplication::screenRemoved, panel,
                                          [this](QScreen* screen) { screenRemoved(screen); });
    layout(s);
    applyShape();
    FloatingPanel::orderFront(panel_);
    report();
}

// Only hides: the window, its place and its number remain, while globalFrame() gives none until
// the next show.
void CameraBubblePanel::hide()
{
    if (panel_)
        panel_->hide();
}

void CameraBubblePanel::layout(double side)
{
    if (!panel_ || !preview_)
        return;
    preview_->setGeometry(0, 0, panel_->width(), panel_->height());
    border_ = BubbleGeometry::borderWidth(side);
    preview_->setRing(border_);
}

void CameraBubblePanel::applyShape()
{
    // Without a compositor the window's clear corners would show black: cut them off.
    composited_ = FloatingPanel::compositorRunning();
    // Decided anew at each show, since a compositor may have started or stopped; a mask left from
    // an earlier show must then be cleared, and an elliptical one must match the new size.
    if (composited_)
        panel_->clearMask();
    else
        panel_->setMask(QRegion(panel_->rect(), QRegion::Ellipse));
}

void CameraBubblePanel::report()
{
    if (onMove)
        onMove(normalizedCenter());
}

std::optional<QRectF> CameraBubblePanel::globalFrame() const
{
    if (!panel_ || !panel_->isVisible() || QGuiApplication::screens().isEmpty() || !FloatingPanel::mainScreen())
        return std::nullopt;
    // The engine places the bubble within the captured region, which is in the root's pixels.
    const QRectF frame(panel_->geometry());
    // A centre dragged off every screen has none holding it; the screen Qt assigns to the window
    // then serves for the conversion.
    const QScreen* screen = screenHolding(frame.center());
    return FloatingPanel::rootPixels(frame, screen ? screen : panel_->screen());
}

QPointF CameraBubblePanel::normalizedCenter() const
{
    if (!panel_)
        return {0.1, 0.15};
    // Measured against the screen's whole geometry, not its available area, and answered for a
    // hidden panel too.
    const QRectF frame(panel_->geometry());
    QScreen* screen = screenHolding(frame.center());
    if (!screen)
        screen = FloatingPanel::mainScreen();
    return BubbleGeometry::normalizedCenter(frame, screen ? std::optional<QRectF>(QRectF(screen->geometry()))
                                                          : std::nullopt);
}

std::optional<int> CameraBubblePanel::windowNumber() const
{
    if (!panel_)
        return std::nullopt;
    // Exists from the first show on, hidden or not.
    return int(panel_->winId());
}

void CameraBubblePanel::screenRemoved(QScreen* screen)
{
    if (!panel_ || !screen)
        return;
    const QRectF frame(panel_->geometry());
    const QRectF old(screen->geometry());
    // A bubble centred on another screen is left where it is.
    if (!old.contains(frame.center()))
        return;
    QScreen* main = QGuiApplication::primaryScreen();
    // The primary screen may still be the one being removed, so it is ruled out by comparison
    // before it is used.
    if (main == screen || !FloatingPanel::usable(main)) {
        // The main screen itself went: the next main screen, when there is one.
        main = nullptr;
        for (QScreen* other : QGuiApplication::screens())
            if (other != screen && FloatingPanel::usable(other)) {
                main = other;
                break;
            }
    }
    // With no usable screen left, a nominal 1440 × 900 area keeps the arithmetic going.
    const QRectF mainFrame = main ? QRectF(main->geometry()) : QRectF(0, 0, 1440, 900);
    const QRectF mainVisible = main ? QRectF(main->availableGeometry()) : mainFrame;
    // The size is unchanged, so the ring and mask still fit and only the new place needs
    // reporting.
    panel_->setGeometry(BubbleGeometry::rehomed(frame, old, mainFrame, mainVisible).toRect());
    report();
}

} // namespace kestrine
