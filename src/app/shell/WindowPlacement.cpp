#include "app/shell/WindowPlacement.h"

#include <QEvent>
#include <QMargins>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace kestrine::WindowPlacement {

namespace {

int placed(int start, int length, int areaStart, int areaLength)
{
    if (length >= areaLength)
        return areaStart;
    return std::clamp(start, areaStart, areaStart + areaLength - length);
}

// The window was centred before the window manager framed it, by its own size. Once its frame is
// known it is centred again by the frame. On a busy machine the manager's reparenting can arrive
// well after the first exposure, so every move, resize and exposure is looked at until the frame
// has margins it did not have at the last centring. A user's move keeps the
// margins and is left alone. Without a manager the margins stay empty and nothing moves.
class FrameWatch : public QObject {
public:
    FrameWatch(QWidget* widget, QWindow* window) : QObject(window), widget_(widget) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // Nothing before the first exposure: the window may not have its size yet.
        exposed_ = exposed_ || type == QEvent::Expose;
        if (exposed_ && (type == QEvent::Expose || type == QEvent::Move || type == QEvent::Resize) && !pending_) {
            pending_ = true;
            // After the events already queued, so that the frame Qt reports is the latest.
            QTimer::singleShot(0, this, [this] {
                pending_ = false;
                look();
            });
        }
        return false;
    }

private:
    void look()
    {
        QWidget* widget = widget_;
        QWindow* handle = widget ? widget->windowHandle() : nullptr;
        if (!handle || !widget->isVisible())
            return;
        // The window's own margins: the widget's frame is worked out once and not again when a
        // manager that starts later frames the window.
        const QMargins margins = handle->frameMargins();
        if (margins == centredWith_)
            return;
        centredWith_ = margins;
        const QRect frame = widget->geometry().marginsAdded(margins);
        const QRect fitted = centred(frame.size(), availableArea(widget));
        // The widget places a window by its own idea of its frame, which is worked out once and
        // stays empty when a manager frames the window later: moved so that the window itself lands
        // inside the frame its manager gave it.
        const QPoint widgetStrut = widget->geometry().topLeft() - widget->frameGeometry().topLeft();
        if (fitted != frame)
            widget->move(fitted.topLeft() + QPoint(margins.left(), margins.top()) - widgetStrut);
        if (!margins.isNull())
            deleteLater();
    }

    QPointer<QWidget> widget_;
    QMargins centredWith_;
    bool pending_ = false;
    bool exposed_ = false;
};

} // namespace

QRect centred(QSize size, const QRect& area)
{
    const QRect frame(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2,
                      size.width(), size.height());
    return inside(frame, area);
}

QRect inside(const QRect& frame, const QRect& area)
{
    return QRect(placed(frame.left(), frame.width(), area.left(), area.width()),
                 placed(frame.top(), frame.height(), area.top(), area.height()), frame.width(), frame.height());
}

QRect availableArea(const QWidget* window)
{
    QScreen* screen = window ? window->screen() : nullptr;
    if (!screen || screen->geometry().isEmpty())
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void openCentred(QWidget* window)
{
    const QRect area = availableArea(window);
    if (area.isEmpty())
        return;
    window->move(centred(window->frameGeometry().size(), area).topLeft());
    window->winId();
    if (QWindow* handle = window->windowHandle())
        new FrameWatch(window, handle);
}

} // namespace kestrine::WindowPlacement
