// The recorder's windows mapped on the X display, their places read back from the X server: the
// recording bar keeps its centre through dock openings and takes, the main window keeps the size
// and place the user gave it while it hides for the dock, it is drawn when Face brings it back
// during a take (read from the root, through the compositor when one runs), windows open centred
// inside the screen's available area, and the connect help stays over its button when it grows.
// They run on the display CI starts (no window manager), and again under openbox, with and
// without xcompmgr (RecorderWindowsUnderAManagerTest).
#include "app/bar/HUDView.h"
#include "app/bar/RecordingHUDPanel.h"
#include "app/kit/Kit.h"
#include "app/kit/Theme.h"
#include "app/shell/EditorWindow.h"
#include "app/shell/MainWindow.h"
#include "app/window/ConnectIPhone.h"
#include "support/MainLoop.h"
#include "support/PrivatePulse.h"
#include "support/SharedDisplayLock.h"
#include "support/TestPictures.h"
#include "support/X11Fixtures.h"

#include "../app/bar/BarFixture.h"
#include "XDisplay.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace kestrine::test {
namespace {

class RecorderWindowsOnXRealTime : public BarFixture {
protected:
    void SetUp() override
    {
        if (!onXDisplay()) {
            if (missingComponentFails())
                FAIL() << "no X display reachable";
            GTEST_SKIP() << "no X display reachable (DISPLAY unset or not connectable)";
        }
        lock = std::make_unique<SharedDisplayLock>(qEnvironmentVariable("DISPLAY"));
        x = std::make_unique<X11Client>(qEnvironmentVariable("DISPLAY").toStdString());
        ASSERT_TRUE(x->isConnected());
    }

    // The window's frame as the X server has it (without a window manager, the window itself).
    QRect onServer(QWidget* window)
    {
        x->sync();
        return x->onRoot(xcb_window_t(window->winId()));
    }
    // Turns the event loop until the server shows the window at `frame`, for at most 10 s.
    bool waitForFrame(QWidget* window, const QRect& frame)
    {
        return runMainLoop(10, [&] { return onServer(window) == frame; });
    }
    bool waitForServer(const std::function<bool()>& done)
    {
        return runMainLoop(10, [&] {
            x->sync();
            return done();
        });
    }
    // Shows `window` as the recorder's main window, the screen allowed, and waits until the server
    // has it where Qt put it. The test hands it back with setMainWindow(nullptr) before it goes.
    void showMainWindow(RecorderModel& m, MainWindow& window)
    {
        m.setScreenPermission(true);
        m.setMainWindow(&window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(waitForServer([&] { return onServer(&window) == window.geometry(); }));
    }
    // Whether a window manager runs on the display: it frames and places the windows.
    // Waits until the window's frame is centred on `area` and wholly inside it; where the desk
    // starts its window manager only once the window shows, until the manager has framed it too.
    bool waitForCentredFrame(QWidget* window, const QRect& area, QRect& frame)
    {
        const bool managerComes = qEnvironmentVariableIsSet("KESTRINE_TEST_MANAGER_COMES");
        return runMainLoop(20, [&] {
            frame = frameOnServer(window);
            return (!managerComes || frame != onServer(window)) && area.contains(frame)
                   && std::abs(frame.center().x() - area.center().x()) <= 1
                   && std::abs(frame.center().y() - area.center().y()) <= 1;
        });
    }
    bool managed() { return waitForRoot(*x, "_NET_SUPPORTING_WM_CHECK", nullptr, 0); }
    // The window's frame as the X server has it: the window manager's frame around it, or the
    // window itself without one.
    QRect frameOnServer(QWidget* window)
    {
        x->sync();
        xcb_window_t w = xcb_window_t(window->winId());
        for (;;) {
            platform::capture::XcbReply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(x->get(), xcb_query_tree(x->get(), w), nullptr));
            if (!tree || tree->parent == x->root() || tree->parent == XCB_WINDOW_NONE)
                break;
            w = tree->parent;
        }
        return x->onRoot(w);
    }
    // Moves and resizes the window as its user would: through the window manager when one runs
    // (the program hears of it only from the server), else on the server directly. `client` is
    // the window's own area, without the frame.
    void moveAsTheUserWould(QWidget* window, const QRect& client)
    {
        if (!managed()) {
            const std::uint32_t values[] = { std::uint32_t(client.x()), std::uint32_t(client.y()),
                                             std::uint32_t(client.width()), std::uint32_t(client.height()) };
            xcb_configure_window(x->get(), xcb_window_t(window->winId()),
                                 XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                                     | XCB_CONFIG_WINDOW_HEIGHT,
                                 values);
            x->sync();
            return;
        }
        // _NET_MOVERESIZE_WINDOW from a pager or the user (source 2), x, y, width and height
        // given, static gravity: the place is the window's own, not its frame's.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = xcb_window_t(window->winId());
        event.type = x->atom("_NET_MOVERESIZE_WINDOW");
        event.data.data32[0] = XCB_GRAVITY_STATIC | (0xFu << 8) | (2u << 12);
        event.data.data32[1] = std::uint32_t(client.x());
        event.data.data32[2] = std::uint32_t(client.y());
        event.data.data32[3] = std::uint32_t(client.width());
        event.data.data32[4] = std::uint32_t(client.height());
        xcb_send_event(x->get(), 0, x->root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        x->sync();
    }
    // What the screen shows, as a person would see it.
    static QImage screenPicture(const QRect& area = {})
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect r = area.isNull() ? screen->geometry() : area;
        return screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
    }

    std::unique_ptr<SharedDisplayLock> lock;
    std::unique_ptr<X11Client> x;
};

// The bar's horizontal centre on the screen: the drawn bar, not the window around it.
double barCentre(const QRect& frame, const HUDView& view) { return frame.left() + view.barRect().center().x(); }

TEST_F(RecorderWindowsOnXRealTime, TheRecordingBarKeepsItsCentreThroughTenDockOpeningsAndTwoTakes)
{
    RecorderModel& m = barModel();
    m.setScreenPermission(true);
    m.openDock();
    auto* hud = dynamic_cast<RecordingHUDPanel*>(&m.hud());
    ASSERT_NE(hud, nullptr);
    HUDView* view = hud->view();
    ASSERT_TRUE(view && QTest::qWaitForWindowExposed(view));
    ASSERT_TRUE(waitForServer([&] { return onServer(view) == view->geometry(); }));
    const QRect first = onServer(view);
    const double centre = barCentre(first, *view);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_NEAR(centre, area.center().x() + 0.5, 1.0) << "the dock opens centred";

    const auto checkCentre = [&](const char* after, int round) {
        ASSERT_TRUE(waitForServer([&] { return onServer(view) == view->geometry(); })) << after << " " << round;
        const QRect frame = onServer(view);
        EXPECT_LE(std::abs(barCentre(frame, *view) - centre), 1.0)
            << after << " " << round << ": the bar's centre at " << barCentre(frame, *view) << ", first " << centre;
        EXPECT_EQ(frame.bottom(), first.bottom()) << after << " " << round;
        // The whole bar stays on the screen.
        EXPECT_TRUE(area.contains(frame.adjusted(HUDView::margin, HUDView::margin, -HUDView::margin, -HUDView::margin)))
            << after << " " << round;
    };
    for (int round = 1; round <= 10; ++round) {
        m.closeDock();
        settle();
        ASSERT_TRUE(waitForServer([&] { return !view->isVisible(); }));
        m.openDock();
        settle();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        checkCentre("dock reopened", round);
    }
    QTest::qWait(100);
    keepPicture(screenPicture(), QStringLiteral("bar-dock-reopened-ten-times"));

    // Two takes from the dock: the bar changes to the recording bar and back, around the same centre.
    for (int take = 1; take <= 2; ++take) {
        startTake(RecordingMode::screen);
        settle();
        checkCentre("take started", take);
        if (take == 1)
            keepPicture(screenPicture(), QStringLiteral("bar-recording"));
        stopTake();
        settle();
        if (view->isVisible())
            checkCentre("take stopped", take);
        m.openDock();
        settle();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        checkCentre("dock reopened after the take", take);
    }

    // Dragged by the user, the bar refits around where it was left.
    const QRect before = onServer(view);
    QWidget* handle = nullptr;
    for (QWidget* w : view->setupBar()->findChildren<QWidget*>())
        if (w->toolTip() == QStringLiteral("Drag to move the dock"))
            handle = w;
    ASSERT_NE(handle, nullptr);
    // Pressed, moved and let go through the X server, as a person's pointer does.
    const QPoint grab = handle->mapToGlobal(handle->rect().center());
    x->movePointer(grab.x(), grab.y());
    runMainLoop(0.2);
    xcb_test_fake_input(x->get(), XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    x->sync();
    runMainLoop(0.2);
    for (int step = 1; step <= 10; ++step) {
        x->movePointer(grab.x() - 30 * step, grab.y() - 20 * step);
        runMainLoop(0.05);
    }
    xcb_test_fake_input(x->get(), XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    x->sync();
    runMainLoop(0.2);
    ASSERT_TRUE(waitForServer([&] { return onServer(view) == view->geometry(); }));
    const double dragged = barCentre(onServer(view), *view);
    m.closeDock();
    settle();
    m.openDock();
    settle();
    ASSERT_TRUE(waitForServer([&] { return onServer(view) == view->geometry(); }));
    EXPECT_LE(std::abs(barCentre(onServer(view), *view) - dragged), 1.0)
        << "before the drag " << barCentre(before, *view) << " at " << before.x() << "," << before.y() << ", dragged "
        << dragged << ", reopened at " << onServer(view).x() << "," << onServer(view).y() << " " << onServer(view).width();
    EXPECT_EQ(onServer(view).bottom(), before.bottom() - 200);
    m.closeDock();
    settle();
}

TEST_F(RecorderWindowsOnXRealTime, TheMainWindowOpensCentredAndKeepsTheUsersSizeAndPlaceWhileItHides)
{
    RecorderModel& m = barModel();
    MainWindow window;
    ASSERT_NO_FATAL_FAILURE(showMainWindow(m, window));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Centred with its frame, once the window manager (if any) has framed and placed it.
    QRect opened;
    const bool centred = waitForCentredFrame(&window, area, opened);
    EXPECT_TRUE(centred) << "opened at " << opened.x() << "," << opened.y() << " " << opened.width() << "×"
                         << opened.height() << " in " << area.width() << "×" << area.height();

    // The user makes it larger and puts it elsewhere.
    moveAsTheUserWould(&window, QRect(140, 90, 1300, 900));
    ASSERT_TRUE(waitForServer([&] {
        return window.size() == QSize(1300, 900) && onServer(&window) == window.geometry();
    })) << window.width() << "×" << window.height();
    const QRect users = onServer(&window);
    const auto where = [&] {
        const QRect r = onServer(&window);
        return QStringLiteral("%1,%2 %3×%4 (the user's %5,%6 %7×%8)")
            .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
            .arg(users.x()).arg(users.y()).arg(users.width()).arg(users.height()).toStdString();
    };

    // The dock hides it and brings it back; so does a take from the dock; so does closing it.
    for (int round = 1; round <= 3; ++round) {
        m.openDock();
        settle();
        ASSERT_TRUE(waitForServer([&] { return !window.isVisible(); }));
        m.closeDock();
        settle();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(waitForFrame(&window, users)) << "dock round " << round << ": back at " << where();
    }
    m.openDock();
    settle();
    startTake(RecordingMode::screen);
    settle();
    EXPECT_FALSE(window.isVisible());
    stopTake();
    settle();
    if (!window.isVisible())
        m.closeDock();
    settle();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(waitForFrame(&window, users)) << "after a take: back at " << where();
    window.close();
    settle();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(waitForFrame(&window, users)) << "after closing and opening: back at " << where();
    // Shown again, it is drawn: the page's canvas, not an empty window.
    QTest::qWait(100);
    const QImage shown = screenPicture(users);
    EXPECT_TRUE(near(shown.pixelColor(users.width() / 2, users.height() / 2), Theme::canvas(), 3))
        << shown.pixelColor(users.width() / 2, users.height() / 2).name().toStdString();
    m.setMainWindow(nullptr);
}

TEST_F(RecorderWindowsOnXRealTime, TheMainWindowBroughtBackByFaceDuringATakeIsDrawnWithoutAClick)
{
    RecorderModel& m = barModel();
    MainWindow window;
    ASSERT_NO_FATAL_FAILURE(showMainWindow(m, window));

    // A take of the screen from the dock hides the window; Face brings it back while the take goes on.
    m.openDock();
    settle();
    startTake(RecordingMode::screen);
    settle();
    ASSERT_TRUE(waitForServer([&] { return !window.isVisible(); }));
    QTest::qWait(300);
    ASSERT_TRUE(m.canSwitchScene());
    m.toggleScene();
    ASSERT_TRUE(runMainLoop(10, [&] { return m.mode() == RecordingMode::camera && window.isVisible(); }));

    // What the screen shows in the middle of the window (through the compositor when one runs):
    // the page's canvas, with no click or key to wake it.
    QColor shown;
    const bool drawn = runMainLoop(10, [&] {
        const QRect frame = onServer(&window);
        shown = x->rootPixel(frame.center());
        return window.isVisible() && near(shown, Theme::canvas(), 3);
    });
    keepPicture(screenPicture(), QStringLiteral("main-window-back-during-take"));
    EXPECT_TRUE(drawn) << "the middle of the window shows " << shown.name().toStdString() << ", not the canvas "
                       << Theme::canvas().name().toStdString();
    stopTake();
    settle();
    m.setMainWindow(nullptr);
}

TEST_F(RecorderWindowsOnXRealTime, AnEditorWindowOpensCentredWhollyInsideTheAvailableArea)
{
    EditorWindow window(QStringLiteral("/nonexistent/Take.mov"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitForServer([&] { return onServer(&window) == window.geometry(); }));
    EXPECT_EQ(onServer(&window).size(), QSize(EditorWindow::defaultWidth, EditorWindow::defaultHeight));
    const QRect area = window.screen()->availableGeometry();
    // Its frame, once the window manager (if any) has framed and placed it.
    QRect frame;
    const bool centred = waitForCentredFrame(&window, area, frame);
    EXPECT_TRUE(centred) << "opened at " << frame.x() << "," << frame.y() << " " << frame.width() << "×"
                         << frame.height() << " in " << area.width() << "×" << area.height();
}

TEST_F(RecorderWindowsOnXRealTime, TheConnectHelpGrowsUpwardsAndKeepsItsArrowOnTheButton)
{
    model().setReconnectWish(std::nullopt);
    model().setPermission(PermissionState::granted);
    QWidget host;
    // Low on the screen, as in the record page's dock: room above for the whole help.
    auto* button = new ConnectIPhoneButton(model(), true, &host);
    button->move(40, 940);
    host.resize(400, 1000);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QTest::mouseClick(button->button(), Qt::LeftButton);
    settle();
    Popover* popover = button->popover();
    ASSERT_TRUE(popover && popover->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    QWidget* anchor = button->button();

    const auto checkOverTheButton = [&](const char* when) {
        ASSERT_TRUE(waitForServer([&] { return onServer(popover) == popover->geometry(); })) << when;
        const QRect frame = onServer(popover);
        const QPoint top = anchor->mapToGlobal(QPoint(anchor->width() / 2, 0));
        EXPECT_EQ(frame.bottom() + 1, top.y()) << when << ": the popover ends at " << frame.bottom() + 1
                                               << ", the button starts at " << top.y();
        EXPECT_NEAR(popover->arrowTip().x(), top.x(), 1) << when;
        EXPECT_EQ(popover->arrowTip().y(), top.y()) << when;
    };
    checkOverTheButton("opened");
    const int closedHeight = popover->height();

    // "Still not showing up?" opens its list.
    QToolButton* disclosure = nullptr;
    for (QToolButton* b : popover->findChildren<QToolButton*>())
        if (b->text() == QStringLiteral("Still not showing up?"))
            disclosure = b;
    ASSERT_NE(disclosure, nullptr);
    QTest::mouseClick(disclosure, Qt::LeftButton);
    settle();
    EXPECT_GT(popover->height(), closedHeight);
    checkOverTheButton("list opened");

    // The wait passes 15 s: the system check is added.
    model().setWaitingSince(QDateTime::currentDateTime().addSecs(-20));
    auto* help = popover->findChild<ConnectIPhoneHelp*>();
    ASSERT_NE(help, nullptr);
    const int listHeight = popover->height();
    help->tick();
    settle();
    ASSERT_TRUE(help->systemCheckShown());
    EXPECT_GT(popover->height(), listHeight);
    checkOverTheButton("system check shown");
    QTest::qWait(100);
    keepPicture(screenPicture(popover->geometry().united(host.frameGeometry())), QStringLiteral("connect-help-grown"));

    // Closed again: it shrinks towards the button.
    QTest::mouseClick(disclosure, Qt::LeftButton);
    settle();
    checkOverTheButton("list closed");
    popover->hide();
}

} // namespace
} // namespace kestrine::test
