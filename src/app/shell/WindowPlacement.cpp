#include "app/shell/WindowPlacement.h"

#include <QEvent>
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

// Watches a window's first exposure: the window manager's frame is known by then. The window was
// centred before it had one, by its own size: it is centred again by its frame.
class FirstExposure : public QObject {
public:
    FirstExposure(QWidget* widget, QWindow* window) : QObject(window), widget_(widget) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && widget_ && widget_->isVisible()) {
            // After the events already queued: on a busy machine the manager's reparenting may
            // still be on its way, and the frame not yet known.
            QTimer::singleShot(0, widget_, [widget = widget_] {
                if (!widget || !widget->isVisible())
                    return;
                const QRect frame = widget->frameGeometry();
                // A frame that does not hold the window is not known yet: the first centring stands.
                if (!frame.contains(widget->geometry()))
                    return;
                const QRect fitted = centred(frame.size(), availableArea(widget));
                if (fitted != frame)
                    widget->move(fitted.topLeft());
            });
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> widget_;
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
        new FirstExposure(window, handle);
}

} // namespace kestrine::WindowPlacement
