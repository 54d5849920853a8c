/*
 * Exercises the main view, with its rail of rows, its pages, splash, hover label and record dock,
 * over the fixture's model of fakes. Tests either change the model and check what the view shows,
 * or click in the view and check the model. The view gets the library as a raw pointer and works
 * on the model, so it has to go before either of them. Fades are stepped by setting the
 * animation's time, while the splash and the ends of most fades are waited for.
 */
#include "WindowFixture.h"

#include "app/library/LibraryModel.h"
#include "app/looks/SplashView.h"
#include "app/recorder/Feedback.h"
#include "app/window/ContentView.h"
#include "app/shell/MainWindow.h"
#include "app/window/ConnectIPhone.h"
#include "app/window/RecordDock.h"
#include "app/window/RecordPage.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QEnterEvent>
#include <QTest>
#include <QVariantAnimation>

namespace kestrine::test {
namespace {

class Content : public WindowFixture {
protected:
    // The view over the model of fakes (not in its demonstration state) and a demo library.
    ContentView& view(int videos = 0)
    {
        std::vector<LibraryModel::DemoVideo> demo;
        for (int i = 0; i < videos; ++i)
            demo.push_back({ MediaItem(QStringLiteral("/tmp/v%1.mov").arg(i), QDateTime::currentDateTime(), 10), QImage(), 1,
                             QSizeF(16, 9) });
        // Call view() only while `content` is empty: this assignment frees the former library at
        // once, and an earlier view would be left with a pointer to it. Tests that build a second
        // view reset `content` first.
        library = std::make_unique<LibraryModel>(demo, std::vector<LibraryModel::DemoScreenshot>{});
        content = std::make_unique<ContentView>(model(), library.get(), AppPage::record);
        return *content;
    }
    ~Content() override
    {
        // The view goes before the library it points to. The model belongs to the base class and
        // is still there while this body runs.
        content.reset();
        library.reset();
    }

    std::unique_ptr<LibraryModel> library;
    std::unique_ptr<ContentView> content;
};

TEST_F(Content, RailEnablingAndSelectionByTakeAndSource)
{
    // Selection follows the source alone, enabling follows the source and the take. During a take
    // of a display the record row stays enabled; during a take of a device both source rows are
    // disabled, though the iPhone row stays selected.
    const struct {
        bool recording;
        bool device;
        bool record, iPhone, library, looks; // enabled
        bool recordSelected, iPhoneSelected;
    } table[] = {
        { false, false, true, true, true, true, true, false },
        { true, false, true, false, false, false, true, false },
        { false, true, true, true, true, true, false, true },
        { true, true, false, false, false, false, false, true },
    };
    ContentView& v = view();
    for (const auto& row : table) {
        model().assignScreenSource(row.device ? ScreenSource::device(QStringLiteral("pad")) : ScreenSource::display(1));
        model().setIsRecording(row.recording);
        const auto at = ::testing::Message() << "recording " << row.recording << " device " << row.device;
        EXPECT_EQ(v.row(AppPage::record)->isEnabled(), row.record) << at;
        EXPECT_EQ(v.iPhoneRow()->isEnabled(), row.iPhone) << at;
        EXPECT_EQ(v.row(AppPage::library)->isEnabled(), row.library) << at;
        EXPECT_EQ(v.row(AppPage::looks)->isEnabled(), row.looks) << at;
        EXPECT_TRUE(v.row(AppPage::shortcuts)->isEnabled()) << at;
        EXPECT_TRUE(v.soundsRow()->isEnabled()) << at;
        EXPECT_TRUE(v.folderRow()->isEnabled()) << at;
        EXPECT_EQ(v.row(AppPage::record)->selected(), row.recordSelected) << at;
        EXPECT_EQ(v.iPhoneRow()->selected(), row.iPhoneSelected) << at;
        // The indicator only while recording.
        EXPECT_EQ(v.recordingIndicator()->isHidden(), !row.recording) << at;
    }
}

TEST_F(Content, ATakeKeepsThePageAndTheRecordRowSwitchesBackToTheDisplay)
{
    ContentView& v = view();
    v.row(AppPage::library)->click();
    ASSERT_EQ(v.page(), AppPage::library);
    // A take locks the library row but neither leaves the page nor clears the selection, so the
    // row is selected and disabled at once.
    model().setIsRecording(true);
    EXPECT_EQ(v.page(), AppPage::library);
    EXPECT_TRUE(v.row(AppPage::library)->selected());
    EXPECT_FALSE(v.row(AppPage::library)->isEnabled());
    model().setIsRecording(false);

    // A device as source: "Record" goes back to the main display.
    model().assignScreenSource(ScreenSource::device(QStringLiteral("pad")));
    v.row(AppPage::record)->click();
    EXPECT_EQ(v.page(), AppPage::record);
    EXPECT_EQ(model().screenSource(), ScreenSource::display(screens->mainDisplayID()));
    ASSERT_TRUE(v.recordPage());
    // With a display as source it only shows the page.
    model().assignScreenSource(ScreenSource::window(7));
    v.row(AppPage::shortcuts)->click();
    v.row(AppPage::record)->click();
    // A window counts as a display here: the click keeps it, whereas the device above was replaced
    // by the main display.
    EXPECT_EQ(model().screenSource(), ScreenSource::window(7));
    EXPECT_EQ(v.page(), AppPage::record);
}

TEST_F(Content, LibraryBadgeCountsVideosAndScreenshots)
{
    const struct {
        std::optional<int> count;
        const char* text;
    } table[] = { { std::nullopt, "" }, { 0, "" }, { 1, "1" }, { 99, "99" }, { 100, "99+" }, { 12345, "99+" } };
    // No count and 0 both give an empty text, and from 100 on the text stays at "99+". In a
    // failure message -1 stands for no count.
    for (const auto& row : table)
        EXPECT_EQ(SidebarRow::badgeText(row.count), QString::fromUtf8(row.text)) << row.count.value_or(-1);
    ContentView& v = view(3);
    EXPECT_EQ(SidebarRow::badgeText(3), "3");
    const QImage withBadge = v.row(AppPage::library)->grab().toImage();
    // Ends the life of `v`, so its picture had to be taken before. It must also come before
    // view(0), which replaces the library.
    content.reset();
    ContentView& none = view(0);
    const QImage without = none.row(AppPage::library)->grab().toImage();
    // The badge's accent capsule sits at the top-trailing corner.
    EXPECT_NE(withBadge.pixelColor(withBadge.width() - 6, 5), without.pixelColor(without.width() - 6, 5));
}

TEST_F(Content, AlertSoundsRowWritesTheSettingAndSaysNothingFalse)
{
    ContentView& v = view();
    EXPECT_EQ(v.soundsRow()->title(), "Alert sounds: on");
    EXPECT_EQ(v.soundsRow()->symbol(), "bell.fill");
    EXPECT_TRUE(v.soundsRow()->toolTip().endsWith("Click to turn off."));
    v.soundsRow()->click();
    EXPECT_EQ(platform::UserDefaults::standard().boolValue(Feedback::enabledKey), false);
    EXPECT_FALSE(Feedback::enabled());
    EXPECT_EQ(v.soundsRow()->title(), "Alert sounds: off");
    EXPECT_EQ(v.soundsRow()->symbol(), "bell.slash");
    EXPECT_TRUE(v.soundsRow()->toolTip().endsWith("Click to turn on."));
    // Computer audio records every program's sound: no claim that the beeps are never recorded.
    EXPECT_FALSE(v.soundsRow()->toolTip().contains("Never recorded"));
    v.soundsRow()->click();
    EXPECT_EQ(platform::UserDefaults::standard().boolValue(Feedback::enabledKey), true);
}

TEST_F(Content, LooksRequestAndRecentChanges)
{
    ContentView& v = view();
    model().setShowLooksPage(true);
    EXPECT_EQ(v.page(), AppPage::looks);
    // The request is used up by serving it: the flag is down again by the time the setter has
    // returned.
    EXPECT_FALSE(model().showLooksPage());
    // Until the looks page is registered, the slot shows an empty page with the row's title.
    EXPECT_TRUE(v.pageWidget()->findChildren<QLabel*>().front()->text() == "Looks: background, cursor, motion");

    EXPECT_EQ(v.recentReloads(), 0);
    model().setRecent({ QStringLiteral("/tmp/a.mov") });
    model().setRecent({ QStringLiteral("/tmp/b.mov"), QStringLiteral("/tmp/a.mov") });
    // Two changes, two reloads, with no event loop served in between: the view reloads within each
    // setter call and does not merge them.
    EXPECT_EQ(v.recentReloads(), 2);
}

TEST_F(Content, RecordingIndicatorTimes)
{
    ContentView& v = view();
    model().setIsRecording(true);
    // Seconds are cut, not rounded, so 7.9 gives "00:07". An hour part appears at 3600, and a time
    // that is not a number reads as zero.
    const struct {
        double seconds;
        const char* text;
    } table[] = { { 7.9, "00:07" }, { 3600, "1:00:00" }, { std::nan(""), "00:00" } };
    for (const auto& row : table) {
        model().setElapsed(row.seconds);
        EXPECT_EQ(v.indicatorText(), row.text) << row.seconds;
    }
}

TEST_F(Content, SplashOnlyOutsideTheDemonstrationStateAndStartUp)
{
    {
        ContentView& v = view();
        // The splash is there from construction, before the view is first shown.
        EXPECT_TRUE(v.showSplash());
        ASSERT_TRUE(v.splash());
        v.resize(1000, 740);
        v.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
        settle();
        // Showing hands the window to the model and starts it.
        EXPECT_TRUE(model().started());
        EXPECT_TRUE(v.splash()->isVisible());
        EXPECT_EQ(v.splash()->geometry(), v.rect());
        // Gone 1.4 s after it was first shown.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !v.showSplash(); }, 3000));
    }
    // The view must go before the model it works on. The next view is then built over a model in
    // the demonstration state.
    content.reset();
    model_.reset();
    demoModel(true);
    ContentView& demo = view();
    EXPECT_FALSE(demo.showSplash());
    EXPECT_FALSE(demo.splash());
}

// The hover label fades in over 0.1 s on an ease-out curve and fades out before it goes.
TEST_F(Content, HoverLabelFadesInAndOut)
{
    ContentView& v = view();
    v.resize(1000, 760);
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    const AnimationsOn on;
    SidebarRow* row = v.row(AppPage::looks);
    // Enter and leave are sent by hand, so the result does not hang on where the real pointer
    // stands.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(row, &enter);
    QWidget* label = v.hoverLabel();
    ASSERT_TRUE(label->isVisible());
    // The label counts as visible from the start and is merely drawn with opacity 0; visibility
    // alone would not show the fade.
    EXPECT_EQ(drawnOpacity(label), 0);
    QVariantAnimation* fade = v.hoverFade()->animation();
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->duration(), 100);
    // Half of the 100 ms has passed, yet more than half of the opacity is reached, because an
    // ease-out curve runs fastest at its start. For the same reason the fade out below is already
    // under 0.5 at 50 ms.
    fade->setCurrentTime(50);
    EXPECT_GT(drawnOpacity(label), 0.5);
    EXPECT_LT(drawnOpacity(label), 1);
    // animation() becomes null when a fade has ended. Fetch it anew for each fade and do not use
    // `fade` after this point.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !v.hoverFade()->animation(); }));
    EXPECT_EQ(drawnOpacity(label), 1);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    ASSERT_TRUE(v.hoverFade()->animation());
    EXPECT_TRUE(label->isVisible());
    v.hoverFade()->animation()->setCurrentTime(50);
    EXPECT_LT(drawnOpacity(label), 0.5);
    EXPECT_GT(drawnOpacity(label), 0);
    // The label is hidden only when the fade out has run to its end; until then it stays visible.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !label->isVisible(); }));
    EXPECT_EQ(drawnOpacity(label), 0);

    // Back on a row midway through a fade out: it turns back from where it stands.
    QApplication::sendEvent(row, &enter);
    // Setting the full duration completes the fade in at once, so the fade out that follows starts
    // from opacity 1.
    v.hoverFade()->animation()->setCurrentTime(100);
    EXPECT_EQ(drawnOpacity(label), 1);
    QApplication::sendEvent(row, &leave);
    v.hoverFade()->animation()->setCurrentTime(50);
    const double midway = drawnOpacity(label);
    QApplication::sendEvent(row, &enter);
    // Checked straight after the turn, before any time passes: a fade in that started over from 0
    // would show here as a jump.
    EXPECT_EQ(drawnOpacity(label), midway);
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !v.hoverFade()->animation(); }));
    EXPECT_EQ(drawnOpacity(label), 1);
}

TEST_F(Content, WindowKeepsItsMinimum)
{
    ContentView& v = view();
    EXPECT_EQ(v.minimumSize(), QSize(970, 720));
    const QString freeTitle = v.folderRow()->title();
    EXPECT_TRUE(freeTitle.startsWith("Videos › Kestrine · ")) << freeTitle.toStdString();
}

TEST_F(Content, RecordFromDockHidesTheWindowAndClosingTheDockBringsItBack)
{
    // Listed before the window is shown, because showing it starts the model and the dock button
    // needs to be enabled afterwards.
    devices->cameraList = { camera("cam", "Desk camera", CameraKind::external) };
    devices->microphoneList = { MicrophoneInfo{ "mic", "Desk mic" } };
    MainWindow window;
    library = std::make_unique<LibraryModel>(std::vector<LibraryModel::DemoVideo>{}, std::vector<LibraryModel::DemoScreenshot>{});
    // The window holds this view, so `content` stays empty and the fixture does not delete it. The
    // library stays with the fixture and outlives the window.
    auto* v = new ContentView(model(), library.get(), AppPage::record);
    window.setContent(v);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Shown: the model got the window and started.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().permission() == PermissionState::granted; }, 5000));
    settle();
    FilledButton* dock = v->recordPage()->dock()->dockButton();
    ASSERT_TRUE(dock->isEnabled());
    dock->click();
    EXPECT_TRUE(model().dockOpen());
    // Window and dock take turns: opening the dock hides the one and shows the other, and
    // closeDock() reverses both.
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(model().hud().isVisible());
    model().closeDock();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(model().hud().isVisible());
    window.setContent(nullptr);
}

TEST_F(Content, AttachedDeviceControlsOnlyWhereSuchDevicesCanAppear)
{
    // As on the real backends: no such device can appear, the controls are not offered.
    AttachedDevices::setOffered(false);
    {
        ContentView& v = view();
        EXPECT_TRUE(v.iPhoneRow()->isHidden());
        // The row exists and is hidden, but the dock has no connect button at all. The second half
        // therefore needs a view built after the switch.
        EXPECT_FALSE(v.recordPage()->dock()->connectButton());
        content.reset();
    }
    AttachedDevices::setOffered(true);
    ContentView& v = view();
    EXPECT_FALSE(v.iPhoneRow()->isHidden());
    ConnectIPhoneButton* connect = v.recordPage()->dock()->connectButton();
    ASSERT_TRUE(connect);
    // Shown while no ready iPhone camera is listed, gone once one is.
    model().setCameras({ camera("builtin", "Computer camera", CameraKind::builtIn) });
    EXPECT_FALSE(connect->isHidden());
    // Without the fourth argument camera() gives an iPhone that is not paused, so it counts as
    // ready and the button goes.
    model().setCameras({ camera("builtin", "Computer camera", CameraKind::builtIn), camera("ip", "iPhone", CameraKind::iPhone) });
    EXPECT_TRUE(connect->isHidden());
    // "iPhone & iPad" switches to the device screen: a notice asks for it while none is attached.
    v.iPhoneRow()->click();
    EXPECT_EQ(model().mode(), RecordingMode::screen);
    EXPECT_TRUE(model().notice().has_value());
    // Withdraws the override. It is set through a static call and belongs to no view, so it would
    // otherwise outlast this test.
    AttachedDevices::setOffered(std::nullopt);
}

} // namespace
} // namespace kestrine::test
