/*
 * Keeps unmanaged X11 windows above other programs' windows in level order, drags them, and
 * converts between Qt's coordinates and root pixels. `prepare` records each widget in one
 * process-wide map sorted by level and stores the level on the widget; `orderFront` and the native
 * event filter both restack from that map. `prepare` has to come first, because `orderFront` reads
 * the stored level and an unprepared widget would count as level 0. The first `prepare` also makes
 * the one attempt to install the filter.
 */
#include "app/bar/FloatingPanel.h"

#include "platform/capture/x11/XcbConnection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <map>

namespace kestrine::FloatingPanel {

namespace {

// The shown panels by level, so a panel shown later at a lower level stays beneath.
std::multimap<int, QPointer<QWidget>>& panels()
{
    // Several panels may share a level, and iteration runs in ascending key order, which is what
    // makes raising them one after another produce the right stack. An entry turns null when its
    // widget is destroyed and stays until the next `prepare` sweeps it out, so every walk tests
    // for null.
    static std::multimap<int, QPointer<QWidget>> all;
    return all;
}

const char* levelProperty = "kestrineFloatingLevel";

// The X screen number the display name chose (":0.1" is screen 1); 0 without one.
int screenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    const int dot = display.lastIndexOf('.');
    // A dot before the last colon belongs to the host part: "a.b:0" gives 0, as does ":0" with no
    // dot at all. For ":0.1" the colon is at 0 and the dot at 2, so the text from 3 on, "1", is
    // parsed.
    if (colon < 0 || dot < colon)
        return 0;
    bool ok = false;
    const int n = display.mid(dot + 1).toInt(&ok);
    return ok ? n : 0;
}

// Raises the shown panels, lowest level first, so each level stays above the ones beneath.
void raiseAll()
{
    for (auto& [level, widget] : panels())
        if (widget && widget->isVisible())
            widget->raise();
}

// Another program's window mapped or restacked on the root goes above the panels (the server
// stacks it there, and a window manager raises its frames above unmanaged windows too): the
// panels are raised again on the next turn of the event loop. Unmanaged windows (menus,
// tooltips, other programs' panels) are left where they are, so a menu opened from the bar stays
// above it.
class KeepOnTop : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit only marks an event sent by another client; clearing it lets such an event
        // match the same kinds.
        const int kind = event->response_type & ~0x80;
        xcb_window_t window = XCB_WINDOW_NONE;
        if (kind == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            // The root's substructure selection reports children with `event` set to the root. A
            // copy delivered through a window's own selection carries that window instead and is
            // dropped here.
            if (map->override_redirect || map->event != root_)
                return false;
            window = map->window;
        } else if (kind == XCB_CONFIGURE_NOTIFY) {
            const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            if (configure->override_redirect || configure->event != root_)
                return false;
            window = configure->window;
        } else {
            return false;
        }
        // Raising a panel causes a configure event itself, so reacting to the panels' own windows
        // could keep the raising going forever. `internalWinId` is used because `winId` would
        // create a native window as a side effect.
        for (auto& [level, widget] : panels())
            if (widget && widget->internalWinId() == window)
                return false;
        // A burst of events leads to a single raise. The flag is cleared before raising, so an
        // event that arrives later can queue the next one.
        if (!pending_) {
            pending_ = true;
            QTimer::singleShot(0, [this] {
                pending_ = false;
                raiseAll();
            });
        }
        return false;
    }

    // Watches the root's children on Qt's own connection; false off X11.
    static void installOnce()
    {
        static bool tried = false;
        if (tried)
            return;
        // Set before the checks below, so a first call without an application or an X11 connection
        // is final: later calls do not try again.
        tried = true;
        auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->connection())
            return;
        xcb_connection_t* c = x11->connection();
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        if (!screen)
            return;
        using platform::capture::XcbReply;
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, screen->root), nullptr));
        if (!attributes)
            return;
        // Changing the event mask replaces this client's whole selection on the root. Qt shares
        // the connection and has its own selection there, so the new bit is added to the current
        // mask; writing it alone would cut Qt off from its root events.
        const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
        static KeepOnTop filter;
        filter.root_ = screen->root;
        QCoreApplication::instance()->installNativeEventFilter(&filter);
    }

private:
    xcb_window_t root_ = XCB_WINDOW_NONE;
    bool pending_ = false;
};

} // namespace

void prepare(QWidget* panel, int level)
{
    KeepOnTop::installOnce();
    // This replaces all of the widget's window flags and hides a widget that is already visible,
    // one reason to call `prepare` before the first show.
    panel->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint
                          | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setAttribute(Qt::WA_AlwaysShowToolTips);
    // An ARGB window: with a compositor its clear pixels show what lies beneath; without one
    // they would show black, so the owner masks the window to its shape then.
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setAttribute(Qt::WA_NoSystemBackground);
    panel->setFocusPolicy(Qt::NoFocus);
    panel->setProperty(levelProperty, level);
    auto& all = panels();
    // Drops dead entries and any earlier entry of this panel, so preparing it again at another
    // level leaves it in the map once.
    for (auto it = all.begin(); it != all.end();)
        it = (!it->second || it->second == panel) ? all.erase(it) : std::next(it);
    all.emplace(level, panel);
}

void orderFront(QWidget* panel)
{
    // The panel first goes above everything, then the higher levels are put back over it in
    // ascending order. Showing the bubble (3) while the bar (25) and picker (1000) are visible
    // raises the bubble, the bar, then the picker. Panels of the same level are not raised again,
    // so the one shown last is on top of them.
    panel->show();
    panel->raise();
    const int level = panel->property(levelProperty).toInt();
    for (auto& [other, widget] : panels())
        if (other > level && widget && widget->isVisible())
            widget->raise();
}

bool compositorRunning()
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t* c = x11->connection();
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber());
    using platform::capture::XcbReply;
    // The 0 asks the server to create the atom if it does not exist yet, so a missing manager
    // shows up as a selection without an owner. Both requests wait for the server, and nothing is
    // cached: each call gives the state at that moment.
    XcbReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr));
    if (!atom)
        return false;
    XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

bool usable(const QScreen* screen)
{
    return screen && screen->geometry().width() > 0 && screen->geometry().height() > 0;
}

QScreen* mainScreen()
{
    // Screens exist only under a `QGuiApplication`; the cast also yields null when there is no
    // application object.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    QScreen* screen = QGuiApplication::primaryScreen();
    return usable(screen) ? screen : nullptr;
}

QRectF mainVisibleFrame()
{
    const QScreen* screen = mainScreen();
    return screen ? QRectF(screen->availableGeometry()) : QRectF(0, 0, 1440, 900);
}

QRectF rootPixels(const QRectF& global, QPointF screenOrigin, double ratio)
{
    // Only the distance from the screen's corner is scaled. With the origin at (1920, 0) and a
    // ratio of 2, a 200 × 200 rectangle at (2020, 50) becomes 400 × 400 at (2120, 100).
    return QRectF(screenOrigin + (global.topLeft() - screenOrigin) * ratio, global.size() * ratio);
}

QRectF fromRootPixels(const QRectF& pixels, QPointF screenOrigin, double ratio)
{
    return QRectF(screenOrigin + (pixels.topLeft() - screenOrigin) / ratio, pixels.size() / ratio);
}

QRectF rootPixels(const QRectF& global, const QScreen* screen)
{
    if (!screen)
        return global;
    return rootPixels(global, QPointF(screen->geometry().topLeft()), screen->devicePixelRatio());
}

QRectF fromRootPixels(const QRectF& pixels, const QScreen* screen)
{
    if (!screen)
        return pixels;
    return fromRootPixels(pixels, QPointF(screen->geometry().topLeft()), screen->devicePixelRatio());
}

// Unlike the conversions above, this needs a non-null screen. The corner stays put and only the
// size scales: 1440 × 900 at a ratio of 2 gives 2880 × 1800.
QRectF pixelFrame(const QScreen* screen) { return rootPixels(QRectF(screen->geometry()), screen); }

// ---- Drag ----

Drag::Drag(QWidget* handle, QWidget* panel, std::function<void()> moved)
    : QObject(handle)
    , handle_(handle)
    , panel_(panel)
    , moved_(std::move(moved))
{
    handle->setCursor(Qt::OpenHandCursor);
    // The handle is also this object's parent, so the filter lives exactly as long as the handle
    // unless it is deleted earlier.
    handle->installEventFilter(this);
}

QWidget* Drag::target() const
{
    if (panel_)
        return panel_;
    return handle_ ? handle_->window() : nullptr;
}

bool Drag::eventFilter(QObject*, QEvent* event)
{
    QWidget* panel = target();
    if (!panel)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        pressed_ = true;
        // The offset stays fixed for the whole drag, so rounding never adds up. Pressing at (500,
        // 300) on a panel at (450, 280) stores (50, 20); moving the pointer to (520, 310) puts the
        // panel at (470, 290).
        grabOffset_ = mouse->globalPosition().toPoint() - panel->pos();
        return true;
    }
    case QEvent::MouseMove: {
        if (!pressed_)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint to = mouse->globalPosition().toPoint() - grabOffset_;
        // Moves that leave the position unchanged are consumed without calling `moved_`.
        if (to != panel->pos()) {
            panel->move(to);
            if (moved_)
                moved_();
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!pressed_)
            return false;
        pressed_ = false;
        return true;
    default:
        return false;
    }
}

} // namespace kestrine::FloatingPanel
