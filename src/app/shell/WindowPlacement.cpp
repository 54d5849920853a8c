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
// holds the window with margins it did not have at the last centring. A user's move keeps the
// margins and is left alone. Without a manager the margins stay empty and nothing moves.
class FrameWatch : public QObject {
public:
    FrameWatch(QWidget* widget, QWindow* window) : QObject(window), widget_(widget) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::Expose || type == QEvent::Move || type == QEvent::Resize) && !pending_) {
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
        if (!widget || !widget->isVisible())
            return;
        const QRect frame = widget->frameGeometry();
        const QRect inner = widget->geometry();
        // A frame that does not hold the window is not known yet.
        if (!frame.contains(inner))
            return;
        const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                               frame.bottom() - inner.bottom());
        if (margins == centredWith_)
            return;
        centredWith_ = margins;
        const QRect fitted = centred(frame.size(), availableArea(widget));
        if (fitted != frame)
            widget->move(fitted.topLeft());
        if (!margins.isNull())
            deleteLater();
    }

    QPointer<QWidget> widget_;
    QMargins centredWith_;
    bool pending_ = false;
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
