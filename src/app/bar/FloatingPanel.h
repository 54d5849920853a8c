#pragma once
// What the floating panels (the camera bubble, the recording bar, the zoom picker) share on X11:
// frameless top-level widgets that bypass the window manager and never take focus, raised among
// themselves by level and raised again when another program's window is mapped or restacked
// above them; the compositor check that decides between translucent edges and a window
// mask; the main screen's visible area with its fallback; and dragging by the pointer's global
// position, since the window manager moves no unmanaged window. Main thread only.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <optional>

class QScreen;
class QWidget;

namespace kestrine::FloatingPanel {

// The levels the panels are raised in, lowest first.
inline constexpr int bubbleLevel = 3;
inline constexpr int barLevel = 25;
inline constexpr int pickerLevel = 1000;

// Makes `panel` (a top-level widget not yet shown) a floating panel of `level`: unmanaged,
// frameless, on top, never activating, with a translucent background and tooltips although it is
// never active.
void prepare(QWidget* panel, int level);
// Shows the panel without activating anything and raises it, then raises the shown panels of a
// higher level above it.
void orderFront(QWidget* panel);

// Whether a compositing manager runs on the panels' X screen (the `_NET_WM_CM_S<n>` selection
// has an owner); false off X11.
bool compositorRunning();

// A screen of zero width or height is Qt's placeholder when no monitor is connected: no screen.
bool usable(const QScreen* screen);
// The main screen when it is usable.
QScreen* mainScreen();
// The main screen's visible area; the 1440 × 900 rectangle at the origin without one.
QRectF mainVisibleFrame();

// Between Qt's global coordinates and the X root's pixels, which the capture and the engine work
// in. Qt keeps each screen's top left where the root has it and divides distances from there by
// the screen's device pixel ratio, so the two agree only at a ratio of 1. `screen` is the one the
// rectangle lies on; none leaves the rectangle as it is.
QRectF rootPixels(const QRectF& global, const QScreen* screen);
QRectF fromRootPixels(const QRectF& pixels, const QScreen* screen);
// The same with the screen's top left and device pixel ratio given.
QRectF rootPixels(const QRectF& global, QPointF screenOrigin, double ratio);
QRectF fromRootPixels(const QRectF& pixels, QPointF screenOrigin, double ratio);
// A screen's frame in the root's pixels.
QRectF pixelFrame(const QScreen* screen);

// Follows the pointer from a press on `handle` to the release, moving `panel` (none: the
// handle's window) by as much as the pointer moved; `moved` runs after each move. The first press counts; the open-hand cursor
// shows over the handle.
class Drag : public QObject {
    Q_OBJECT
public:
    Drag(QWidget* handle, QWidget* panel, std::function<void()> moved = {});
    bool dragging() const { return pressed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The panel, or the handle's window when none was given.
    QWidget* target() const;

    QPointer<QWidget> handle_;
    QPointer<QWidget> panel_;
    std::function<void()> moved_;
    bool pressed_ = false;
    QPoint grabOffset_; // the pointer's global position minus the panel's at the press
};

} // namespace kestrine::FloatingPanel
