// The recorder's windows mapped on the X display, their places read back from the X server: the
// recording bar keeps its centre through dock openings and takes, the main window keeps the size
// and place the user gave it while it hides for the dock, windows open centred inside the
// screen's available area, and the connect help stays over its button when it grows.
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

// A window manager's (or the user's) resize and move reach the program only as a configure
// event, as they do here: the window's own size hint never changes.
void configureAsTheUserWould(X11Client& x, QWidget* window, const QRect& frame)
{
    const std::uint32_t values[] = { std::uint32_t(frame.x()), std::uint32_t(frame.y()), std::uint32_t(frame.width()),
                                     std::uint32_t(frame.height()) };
    xcb_configure_window(x.get(), xcb_window_t(window->winId()),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    x.sync();
}

TEST_F(RecorderWindowsOnXRealTime, TheMainWindowOpensCentredAndKeepsTheUsersSizeAndPlaceWhileItHides)
{
    RecorderModel& m = barModel();
    m.setScreenPermission(true);
    MainWindow window;
    m.setMainWindow(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_TRUE(waitForServer([&] { return onServer(&window) == window.geometry(); }));
    const QRect opened = onServer(&window);
    EXPECT_TRUE(area.contains(opened)) << "opened at " << opened.x() << "," << opened.y();
    EXPECT_LE(std::abs(opened.center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(opened.center().y() - area.center().y()), 1);

    // The user makes it larger and puts it elsewhere.
    const QRect users(140, 90, 1300, 900);
    configureAsTheUserWould(*x, &window, users);
    ASSERT_TRUE(waitForServer([&] { return window.geometry() == users; }));

    // The dock hides it and brings it back; so does a take from the dock; so does closing it.
    for (int round = 1; round <= 3; ++round) {
        m.openDock();
        settle();
        ASSERT_TRUE(waitForServer([&] { return !window.isVisible(); }));
        m.closeDock();
        settle();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(waitForFrame(&window, users)) << "dock round " << round << ": back at " << onServer(&window).x()
                                                  << "," << onServer(&window).y() << " "
                                                  << onServer(&window).width() << "×" << onServer(&window).height();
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
    EXPECT_TRUE(waitForFrame(&window, users)) << "after a take";
    window.close();
    settle();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(waitForFrame(&window, users)) << "after closing and opening";
    // Shown again, it is drawn: the page's canvas, not an empty window.
    QTest::qWait(100);
    const QImage shown = screenPicture(users);
    EXPECT_TRUE(near(shown.pixelColor(users.width() / 2, users.height() / 2), Theme::canvas(), 3))
        << shown.pixelColor(users.width() / 2, users.height() / 2).name().toStdString();
    m.setMainWindow(nullptr);
}

TEST_F(RecorderWindowsOnXRealTime, AnEditorWindowOpensCentredWhollyInsideTheAvailableArea)
{
    EditorWindow window(QStringLiteral("/nonexistent/Take.mov"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitForServer([&] { return onServer(&window) == window.geometry(); }));
    const QRect frame = onServer(&window);
    const QRect area = window.screen()->availableGeometry();
    EXPECT_EQ(frame.size(), QSize(EditorWindow::defaultWidth, EditorWindow::defaultHeight));
    EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y();
    EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(frame.center().y() - area.center().y()), 1);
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
