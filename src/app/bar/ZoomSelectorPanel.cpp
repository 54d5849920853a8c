/*
 * Opens the zoom picker on the screen that overlaps the recorded region most and hands the chosen
 * box back in the region's own coordinates. show() converts the region for the view, remembers
 * which window had the keyboard, then shows the panel and grabs the keyboard. A pick, a cancel,
 * the removal of the screen and a change of its geometry all end in finish(), which undoes this
 * and then calls the caller's callback. A set panel_ marks a picking in progress and keeps a
 * second one from opening.
 */
#include "app/bar/ZoomSelectorPanel.h"

#include "app/bar/FloatingPanel.h"
#include "app/bar/SelectorView.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <vector>

namespace kestrine {

namespace {

// Whether `window` is one of this program's own.
bool ours(KeyboardHandover::Window window)
{
    // The handle is tested first because winId() would create a native window for a QWindow that
    // has none.
    for (QWindow* w : QGuiApplication::allWindows())
        if (w->handle() && KeyboardHandover::Window(w->winId()) == window)
            return true;
    return false;
}

} // namespace

// ---- SelectorPanel ----

SelectorPanel::SelectorPanel()
{
    FloatingPanel::prepare(this, FloatingPanel::pickerLevel);
    // The one floating panel that takes the keyboard.
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
}

// ---- ZoomSelectorPanel ----

ZoomSelectorPanel::ZoomSelectorPanel(std::unique_ptr<KeyboardHandover> keyboard)
    : keyboard_(std::move(keyboard))
{
}

// Ends an open picking silently: unlike finish(), it neither calls done_ nor activates the
// previous window.
ZoomSelectorPanel::~ZoomSelectorPanel()
{
    QObject::disconnect(screenRemoval_);
    QObject::disconnect(screenChange_);
    if (grabbed_)
        keyboard_->releaseKeyboard();
    delete panel_.data();
}

void ZoomSelectorPanel::show(QRectF region, double level, std::function<void(double)> onLevel,
                             std::function<void(std::optional<QRectF>)> done)
{
    // 1.
    if (panel_)
        return;
    // A picker that cannot open returns without calling `done`.
    if (!SelectorGeometry::pickable(region) || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    // 2. The screens, the primary one first.
    std::vector<QScreen*> screens;
    // The order settles ties in chosenScreen(): a region split equally between two screens, or
    // touching none, goes to the primary one if it is usable.
    for (QScreen* screen : QGuiApplication::screens())
        if (FloatingPanel::usable(screen))
            screens.insert(screen == QGuiApplication::primaryScreen() ? screens.begin() : screens.end(), screen);
    // Measured in the same pixels as `region`, and index for index with `screens`, so the chosen
    // index serves both.
    std::vector<QRectF> frames;
    for (QScreen* screen : screens)
        frames.push_back(FloatingPanel::pixelFrame(screen));
    // 4.
    const std::optional<int> chosen = SelectorGeometry::chosenScreen(region, frames);
    if (!chosen)
        return;
    QScreen* screen = screens[std::size_t(*chosen)];
    const QRect frame = screen->geometry();
    const QPointF origin = frame.topLeft();
    const double scale = screen->devicePixelRatio();

    // Without a compositor the panel's clear pixels would show black: it draws the screen as it
    // is now beneath the dimming instead.
    QPixmap still;
    // Grabbed before the panel exists, so the picker is not in its own picture. A still 3840
    // pixels wide for a frame of 1920 gets a ratio of 2 and is drawn at the frame's size.
    if (!FloatingPanel::compositorRunning()) {
        still = screen->grabWindow(0);
        if (!still.isNull() && still.width() != frame.width())
            still.setDevicePixelRatio(double(still.width()) / frame.width());
    }

    // 5.-7.
    auto* panel = new SelectorPanel;
    panel->setWindowTitle(QStringLiteral("Zoom"));
    panel->setScreen(screen);
    panel->setGeometry(frame);
    auto* view = new SelectorView(panel);
    view->setGeometry(panel->rect());
    view->setLevel(level);
    // The view's coordinates are Qt's global ones less the screen's top left.
    view->setRegion(FloatingPanel::fromRootPixels(region, origin, scale).translated(-origin));
    view->setBackdrop(still);
    view->onLevel = std::move(onLevel);
    // Origin and scale are captured by value, so the box goes back through the same conversion the
    // region came in by. With the origin at (1920, 0), a box at (100, 50) becomes (2020, 50)
    // before scaling.
    view->finish = [this, origin, scale](std::optional<QRectF> box) {
        finish(box ? std::optional<QRectF>(FloatingPanel::rootPixels(box->translated(origin), origin, scale)) : std::nullopt);
    };
    panel_ = panel;
    view_ = view;
    done_ = std::move(done);

    // 8.
    previous_ = keyboard_->activeWindow();
    // 9.
    FloatingPanel::orderFront(panel);
    // The previous window has to be read before this, or it could be the picker itself.
    panel->activateWindow();
    view->setFocus(Qt::OtherFocusReason);
    // X refuses a grab for a window that is not viewable, so the panel is shown first. After a
    // refusal the picking goes on with ordinary focus.
    grabbed_ = keyboard_->grabKeyboard(KeyboardHandover::Window(panel->winId()));
    watchScreen(screen);
}

void ZoomSelectorPanel::finish(std::optional<QRectF> box)
{
    // Later calls for a picking that has already ended stop here.
    if (!panel_)
        return;
    // 2.
    QObject::disconnect(screenRemoval_);
    // The panel outlives this call until its deferred deletion, so its connections are cut by
    // hand; otherwise they could end a picking opened in the meantime.
    QObject::disconnect(screenChange_);
    if (grabbed_)
        keyboard_->releaseKeyboard();
    grabbed_ = false;
    // The view may be finishing from one of its own events: the panel goes once they are done.
    panel_->hide();
    panel_->deleteLater();
    panel_ = nullptr;
    view_ = nullptr;
    if (previous_ && !ours(*previous_))
        keyboard_->activate(*previous_);
    previous_.reset();
    // 3.
    auto done = std::move(done_);
    // Cleared before the call, and no member is touched after it, so the callback may open a new
    // picker at once.
    done_ = nullptr;
    if (done)
        done(box);
}

void ZoomSelectorPanel::watchScreen(QScreen* screen)
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    screenRemoval_ = QObject::connect(app, &QGuiApplication::screenRemoved, panel_, [this, screen](QScreen* removed) {
        if (removed == screen)
            finish(std::nullopt);
    });
    // The panel's frame and the coordinate conversion were fixed when it opened, so a change of
    // geometry cancels the picking.
    screenChange_ = QObject::connect(screen, &QScreen::geometryChanged, panel_, [this] { finish(std::nullopt); });
}

} // namespace kestrine
