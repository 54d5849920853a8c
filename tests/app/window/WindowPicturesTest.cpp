/*
 * Draws the recorder window, the connection help and the splash, keeps their pictures, and checks
 * the look by sampling pixels and comparing widget positions. For the whole window, shownContent()
 * builds a view on a fresh demonstration model, a grab or render turns it into an image, and
 * near() compares samples with Theme colours. The sample points are fixed numbers for a content of
 * 1200 × 800, so a change of layout can move what they hit. A change to the model or palette is
 * followed by settle() before the next grab.
 */
#include "WindowFixture.h"

#include "app/looks/SplashView.h"
#include "app/window/ConnectIPhone.h"
#include "app/window/ContentView.h"
#include "app/window/RecordControls.h"
#include "app/window/RecordDock.h"
#include "app/window/RecordPage.h"
#include "app/window/ScreenStage.h"
#include "app/kit/Theme.h"

#include <QApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QTest>

namespace kestrine::test {
namespace {

class WindowPictures : public WindowFixture {
protected:
    // The content in the demonstration state, shown at 1200 × 800.
    std::unique_ptr<ContentView> shownContent(bool screen)
    {
        // Drops the state an earlier call left behind, so a view built on the old model has to be
        // gone by now.
        model_.reset();
        RecorderModel& m = demoModel(screen);
        auto content = std::make_unique<ContentView>(m, nullptr, AppPage::record);
        content->resize(1200, 800);
        content->show();
        // EXPECT, not ASSERT: the fatal form returns without a value and does not compile in a
        // function that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(content.get()));
        settle();
        return content;
    }
};

TEST_F(WindowPictures, TheWindowInBothModes)
{
    for (bool screen : { false, true }) {
        auto content = shownContent(screen);
        const QImage picture = content->grab().toImage();
        keep(picture, screen ? QStringLiteral("window-screen") : QStringLiteral("window-camera"));
        // grab() gives device pixels, so this holds at a device pixel ratio of 1, which the sample
        // points below rely on too.
        EXPECT_EQ(picture.size(), QSize(1200, 800));
        // The rail and the canvas beside it.
        EXPECT_TRUE(near(picture.pixelColor(10, 400), Theme::sidebar())) << picture.pixelColor(10, 400).name().toStdString();
        EXPECT_TRUE(near(picture.pixelColor(80, 400), Theme::canvas())) << picture.pixelColor(80, 400).name().toStdString();
        // The record button: gray while the demonstration take records; red once it stops.
        RecordButton* button = content->recordPage()->dock()->recordButton();
        // Four points in from the button's left edge at half its height, mapped to the content
        // because the picture has the content's origin.
        const QPoint inButton = button->mapTo(content.get(), QPoint(4, button->height() / 2));
        EXPECT_TRUE(near(picture.pixelColor(inButton), Theme::gray(), 12)) << picture.pixelColor(inButton).name().toStdString();
        model().setIsRecording(false);
        settle();
        const QImage idle = content->grab().toImage();
        keep(idle, screen ? QStringLiteral("window-screen-idle") : QStringLiteral("window-camera-idle"));
        // Mapped afresh, so the sample follows the button if stopping the recording moved it.
        const QPoint idleButton = button->mapTo(content.get(), QPoint(4, button->height() / 2));
        EXPECT_TRUE(near(idle.pixelColor(idleButton), Theme::red(), 12)) << idle.pixelColor(idleButton).name().toStdString();
        // White text: the title's glyphs reach pure white.
        int brightest = 0;
        // One bright pixel in this strip is enough, since the smoothed edges of glyphs are darker
        // than their cores.
        for (int x = 92; x < 260; ++x)
            for (int y = 14; y < 36; ++y)
                brightest = std::max(brightest, idle.pixelColor(x, y).lightness());
        EXPECT_GE(brightest, 250);
        // The view goes before the next pass, where shownContent() resets the model it was built
        // on.
        content.reset();
    }
}

TEST_F(WindowPictures, TheSameUnderALightAndADarkApplicationPalette)
{
    auto content = shownContent(true);
    // Taken first, while the fixture's dark palette is still in force, as the reference for the
    // second picture.
    const QImage dark = content->grab().toImage();
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, Qt::black);
    light.setColor(QPalette::Button, QColor(230, 230, 230));
    light.setColor(QPalette::ButtonText, Qt::black);
    light.setColor(QPalette::Highlight, QColor(200, 0, 0));
    // Set while the window is already showing, so this covers a palette change reaching live
    // widgets. The next fixture's constructor puts the dark palette back.
    QApplication::setPalette(light);
    settle();
    const QImage underLight = content->grab().toImage();
    keep(underLight, QStringLiteral("window-light-palette"));
    // Compared on a grid of points (the pickers are platform drawn but keep the dark palette too).
    int differing = 0;
    // Every seventh pixel each way: 172 columns by 115 rows, 19780 points at 1200 × 800. A single
    // one off by more than 4 in a channel fails the test.
    for (int x = 0; x < dark.width(); x += 7)
        for (int y = 0; y < dark.height(); y += 7)
            if (!near(dark.pixelColor(x, y), underLight.pixelColor(x, y), 4))
                ++differing;
    EXPECT_EQ(differing, 0);
}

TEST_F(WindowPictures, TwiceTheSizeAtScaleTwo)
{
    auto content = shownContent(false);
    const QImage one = render(*content, 1);
    const QImage two = render(*content, 2);
    keep(two, QStringLiteral("window-scale-2"));
    EXPECT_EQ(two.size(), one.size() * 2);
    // Device pixels: (20, 800) here is the point (10, 400) of the window, and (160, 800) is (80,
    // 400).
    EXPECT_TRUE(near(two.pixelColor(20, 800), Theme::sidebar()));
    EXPECT_TRUE(near(two.pixelColor(160, 800), Theme::canvas()));
    // Symbols are drawn at the device pixels: the selected record row's symbol is sharp and accent.
    SidebarRow* record = content->row(AppPage::record);
    const QPoint centre = record->mapTo(content.get(), record->rect().center());
    // The centre is in points, so it is doubled to find the same spot in the picture of scale two.
    EXPECT_TRUE(near(two.pixelColor(centre * 2), Theme::accent(), 30)) << two.pixelColor(centre * 2).name().toStdString();
}

TEST_F(WindowPictures, ConnectHelpAndSplash)
{
    // Comes first because the clock given to the second help below reads waitingSince(), which has
    // to hold a time by then.
    model().startConnectingIPhone();
    ConnectIPhoneHelp help(model(), false);
    help.adjustSize();
    help.setPalette(Theme::darkPalette());
    help.setAutoFillBackground(true);
    help.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&help));
    const QImage picture = help.grab().toImage();
    keep(picture, QStringLiteral("connect-help"));
    EXPECT_EQ(picture.width(), 360);
    EXPECT_GT(picture.height(), 200);

    // The last argument stands in for the clock: it reports 20 seconds after the waiting began, so
    // the system check is due without the test waiting for it.
    ConnectIPhoneHelp paused(model(), true, nullptr, [&] { return model().waitingSince()->addSecs(20); });
    paused.adjustSize();
    paused.setPalette(Theme::darkPalette());
    paused.setAutoFillBackground(true);
    paused.show();
    paused.adjustSize();
    ASSERT_TRUE(paused.systemCheckShown());
    keep(paused.grab().toImage(), QStringLiteral("connect-help-check"));

    SplashView splash;
    splash.resize(1000, 720);
    splash.show();
    // grab() draws the widget directly, so the splash needs no wait for exposure; its picture is
    // kept without a check.
    keep(splash.grab().toImage(), QStringLiteral("splash"));
}

TEST_F(WindowPictures, RightToLeftSwapsLeadingAndTrailingWithoutOverlaps)
{
    // Set before the content is built, so its widgets are laid out from right to left from the
    // start.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    auto content = shownContent(true);
    const QImage picture = content->grab().toImage();
    keep(picture, QStringLiteral("window-reverse"));
    // The rail on the right.
    EXPECT_TRUE(near(picture.pixelColor(picture.width() - 10, 400), Theme::sidebar()));
    RecordPage* page = content->recordPage();
    ScreenStage* stage = page->screenStage();
    ASSERT_TRUE(stage);
    // The source menu at the trailing (right) top corner, the options at the left; apart.
    EXPECT_GT(stage->sourceMenu()->x(), stage->optionsBar()->x());
    EXPECT_FALSE(stage->sourceMenu()->geometry().intersects(stage->optionsBar()->geometry()));
    // The badge starts right of the stage's middle, its trailing half in this direction.
    EXPECT_GT(page->badge()->x(), page->stage()->stageRect().center().x());
    // The hover label stays beside the rail, on the page's side.
    SidebarRow* row = content->row(AppPage::shortcuts);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // sendEvent() delivers at once and leaves the event with the caller, so it can live on the
    // stack and the label can be checked on the next line.
    QApplication::sendEvent(row, &enter);
    ASSERT_TRUE(content->hoverLabel()->isVisible());
    // The rail is on the right here, so the label has to end before the row's left edge.
    EXPECT_LT(content->hoverLabel()->geometry().right(), row->mapTo(content.get(), QPoint(0, 0)).x());
    // Put back by hand: WindowFixture sets style, palette and animations, but not the layout
    // direction.
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

} // namespace
} // namespace kestrine::test
