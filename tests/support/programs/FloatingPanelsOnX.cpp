// The camera bubble and the recording bar as real windows on the X display named by DISPLAY
// (with whatever window manager and compositor the test started there), driven as a person and
// another program would: another program's window takes the focus, then a full-screen window is
// raised over the panels; the pointer (XTest) drags the bubble, clicks the bar and rests on one
// of its buttons. Pixels are read from the root window. Prints one "name: value" line per
// finding, then "done". Run with KESTRINE_SYNTHETIC_DEVICES=1 and QT_QPA_PLATFORM=xcb.
#include "app/bar/BarPanels.h"
#include "app/bar/CameraBubblePanel.h"
#include "app/bar/FloatingPanel.h"
#include "app/bar/HUDView.h"
#include "app/bar/RecordingHUDPanel.h"
#include "app/recorder/RecorderModel.h"
#include "support/MainLoop.h"
#include "support/X11Fixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QStyleFactory>

#include <xcb/xtest.h>

#include <cmath>
#include <cstdio>

using namespace kestrine;
using platform::capture::XcbReply;

namespace {

void print(const char* name, const QString& value)
{
    std::printf("%s: %s\n", name, value.toUtf8().constData());
    std::fflush(stdout);
}

QString rect(const QRect& r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

void button(test::X11Client& x, bool down)
{
    xcb_test_fake_input(x.get(), down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, x.root(), 0, 0, 0);
    x.sync();
}

bool isRed(const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const std::string display = qEnvironmentVariable("DISPLAY").toStdString();
    test::X11Client x(display);
    if (!x.isConnected()) {
        print("error", QStringLiteral("no display"));
        return 1;
    }
    const double dpr = QGuiApplication::primaryScreen()->devicePixelRatio();
    auto px = [dpr](QPointF points) { return QPoint(int(std::lround(points.x() * dpr)), int(std::lround(points.y() * dpr))); };

    // Another program's window has the focus.
    const xcb_window_t other = x.window(QRect(600, 100, 400, 300));
    x.map(other);
    test::runMainLoop(1.0);
    const xcb_window_t activeBefore = x.activeWindow();

    RecorderServices services = RecorderServices::system();
    services.panels = BarPanels::make(nullptr);
    RecorderModel model(std::move(services));
    model.setMode(RecordingMode::screen);
    CameraBubblePanel bubble(nullptr);
    QPointF reported(-1, -1);
    bubble.onMove = [&](QPointF c) { reported = c; };
    bubble.show(BubbleSize::medium);
    model.openDock();
    auto* hud = dynamic_cast<RecordingHUDPanel*>(&model.hud());
    test::runMainLoop(5.0, [&] { return hud && hud->panel() && hud->panel()->isVisible() && bubble.panel()->isVisible(); });
    test::runMainLoop(1.0);
    print("showing activates nothing", x.activeWindow() == activeBefore ? QStringLiteral("yes") : QStringLiteral("no"));
    print("composited", FloatingPanel::compositorRunning() ? QStringLiteral("yes") : QStringLiteral("no"));

    // A full-screen window of another program, red, raised after the panels.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size() * dpr;
    const xcb_window_t full = xcb_generate_id(x.get());
    const uint32_t values[] = {0xff0000u};
    xcb_create_window(x.get(), XCB_COPY_FROM_PARENT, full, x.root(), 0, 0, std::uint16_t(screen.width()),
                      std::uint16_t(screen.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL, values);
    const xcb_atom_t fullscreen = x.atom("_NET_WM_STATE_FULLSCREEN");
    x.property(full, "_NET_WM_STATE", "ATOM", 32, &fullscreen, 1);
    x.map(full);
    const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(x.get(), full, XCB_CONFIG_WINDOW_STACK_MODE, above);
    x.sync();
    test::runMainLoop(2.0);

    // The bubble's global frame is in the root's pixels already; the bar's geometry is Qt's.
    const QRectF bubbleFrame = *bubble.globalFrame();
    auto root = [](QPointF pixels) { return QPoint(int(std::lround(pixels.x())), int(std::lround(pixels.y()))); };
    const QRect barFrame = hud->panel()->geometry();
    const HUDView* view = hud->view();
    const QPointF barInside = QPointF(barFrame.topLeft()) + view->barRect().center() + QPointF(0, -25);
    print("bubble centre", x.rootPixel(root(bubbleFrame.center())).name());
    print("bubble corner", x.rootPixel(root(bubbleFrame.topLeft() + QPointF(4, 4) * dpr)).name());
    print("bar inside", x.rootPixel(px(barInside)).name());
    // The bar's top right margin (its top left may lie over the bubble).
    const QPointF barMargin = QPointF(barFrame.x() + barFrame.width(), barFrame.y()) + QPointF(-4, 4);
    print("bar margin", x.rootPixel(px(barMargin)).name());
    print("bar clear around", isRed(x.rootPixel(px(barMargin))) ? QStringLiteral("yes") : QStringLiteral("no"));
    print("bubble on top", !isRed(x.rootPixel(root(bubbleFrame.center()))) ? QStringLiteral("yes") : QStringLiteral("no"));
    print("bubble round", isRed(x.rootPixel(root(bubbleFrame.topLeft() + QPointF(4, 4) * dpr))) ? QStringLiteral("yes") : QStringLiteral("no"));
    print("bar on top", !isRed(x.rootPixel(px(barInside))) ? QStringLiteral("yes") : QStringLiteral("no"));

    // Drag the bubble by (200, -150) points.
    const QPointF from = bubbleFrame.center();
    const QPointF before = bubble.normalizedCenter();
    x.movePointer(root(from).x(), root(from).y());
    test::runMainLoop(3.0, [&] { return bubble.panel()->underMouse(); });
    button(x, true);
    test::runMainLoop(0.3);
    for (int step = 1; step <= 10; ++step) {
        const QPoint at = root(from) + px(QPointF(20 * step, -15 * step));
        x.movePointer(at.x(), at.y());
        test::runMainLoop(0.05);
    }
    button(x, false);
    test::runMainLoop(1.0);
    const QRectF moved = *bubble.globalFrame();
    print("bubble moved", QStringLiteral("%1,%2").arg((moved.center().x() - from.x()) / dpr).arg((moved.center().y() - from.y()) / dpr));
    print("centre reported", reported == bubble.normalizedCenter() && reported.x() > before.x() && reported.y() > before.y()
                                 ? QStringLiteral("yes") : QStringLiteral("no"));
    const QRect xFrame = x.onRoot(xcb_window_t(bubble.panel()->winId()));
    // What the engine is given is where the window is on the root, at any scale.
    const QRect qtFrame = moved.toRect();
    print("bubble frame", rect(qtFrame) + QStringLiteral(" xwininfo ") + rect(xFrame));
    print("frame matches", xFrame.topLeft() == qtFrame.topLeft() && std::abs(xFrame.width() - qtFrame.width()) <= 1
                               ? QStringLiteral("yes") : QStringLiteral("no"));

    // Click the bar's Camera mode button: it works on the first press and activates nothing.
    const xcb_window_t activeBeforeClick = x.activeWindow();
    auto* cameraButton = view->findChild<QAbstractButton*>(QStringLiteral("modeCamera"));
    const QPointF cameraAt = cameraButton->mapToGlobal(QPointF(cameraButton->rect().center()));
    x.movePointer(px(cameraAt).x(), px(cameraAt).y());
    test::runMainLoop(3.0, [&] { return cameraButton->underMouse(); });
    button(x, true);
    test::runMainLoop(0.1);
    button(x, false);
    test::runMainLoop(1.0);
    XcbReply<xcb_query_pointer_reply_t> under(xcb_query_pointer_reply(x.get(), xcb_query_pointer(x.get(), x.root()), nullptr));
    print("clicked", model.mode() == RecordingMode::camera
                         ? QStringLiteral("yes")
                         : QStringLiteral("no (under mouse %1, pointer over %2, bar %3)")
                               .arg(cameraButton->underMouse())
                               .arg(under ? under->child : 0)
                               .arg(hud->panel()->winId()));
    const xcb_window_t activeAfter = x.activeWindow();
    print("clicking activates nothing", activeAfter == activeBeforeClick
                                            ? QStringLiteral("yes")
                                            : QStringLiteral("no (%1 then %2)").arg(activeBeforeClick).arg(activeAfter));

    // Rest on the sound button: its help shows.
    auto* audio = view->findChild<QAbstractButton*>(QStringLiteral("audio"));
    const QPointF audioAt = audio->mapToGlobal(QPointF(audio->rect().center()));
    x.movePointer(px(audioAt).x() + 1, px(audioAt).y());
    x.movePointer(px(audioAt).x(), px(audioAt).y());
    test::runMainLoop(3.0, [&] { return audio->underMouse(); });
    const bool tip = test::runMainLoop(4.0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible())
                return true;
        return false;
    });
    print("tooltip", tip ? QStringLiteral("yes") : QStringLiteral("no"));
    print("done", QStringLiteral("yes"));
    return 0;
}
