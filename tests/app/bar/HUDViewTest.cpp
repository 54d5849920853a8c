// The recording bar's recording controls over the model's fakes.
#include "BarFixture.h"

#include "app/bar/RecordingHUDPanel.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalBlocker>

namespace kestrine::test {
namespace {

// Runs the bar's recording contents through a take: recording() starts one on the fixture's model,
// then a test changes single values and reads the controls, mostly without settling because they
// follow the model at once. Requests for a new window size are the exception and arrive on a later
// turn of the loop. The geometry tests check the placing of the bar as plain arithmetic, and the
// last test opens the real panel and holds it to the same arithmetic.
class HUDViewTest : public BarFixture {
protected:
    // A take that records in `mode` and can switch scenes, as the bar sees it.
    void recording(RecordingMode mode, bool canSwitch = true)
    {
        RecorderModel& m = barModel();
        m.setMode(mode);
        m.setIsRecording(true);
        m.setCanSwitchScene(canSwitch);
        // Settled so that callers can read the size hint of the recording contents and not of what
        // was shown before.
        settle();
    }
};

TEST_F(HUDViewTest, TheSetupBarShowsOnlyWhileTheDockIsOpenAndNoTakeRuns)
{
    struct Case {
        bool recording, dockOpen, setup;
    };
    // These are the four combinations of the two flags, and in each of them exactly one of the two
    // bars is shown. With neither a take nor an open dock it is the recording bar.
    for (const Case& c : {Case{false, false, false}, Case{false, true, true}, Case{true, false, false},
                          Case{true, true, false}}) {
        barModel().setIsRecording(c.recording);
        barModel().setDockOpen(c.dockOpen);
        EXPECT_EQ(shown(view().setupBar()), c.setup) << c.recording << c.dockOpen;
        EXPECT_EQ(shown(view().recordingBar()), !c.setup) << c.recording << c.dockOpen;
    }
}

TEST_F(HUDViewTest, ControlsAreEnabledAsTheSceneAndSourceAllowAndDimmedOtherwise)
{
    // The four flags after cameraOn are the expected enabled states; the texts after them are what
    // the scene button shows.
    struct Case {
        const char* name;
        RecordingMode mode;
        ScreenSource source;
        bool boxZoomed, cameraOn;
        bool zoomIn, zoomOut, level, scene;
        const char* sceneCaption;
        const char* sceneSymbol;
        const char* sceneHelp;
    };
    const QString camHelp = QStringLiteral("Switch to full camera; the recording continues");
    // Zoom in needs the screen mode and a source that is not a device, and Zoom out needs a zoomed
    // box on top of that. The camera and device rows are marked as zoomed to show that this alone
    // does not enable it. The level menu needs only the screen mode, and the scene button only the
    // camera.
    for (const Case& c : {
             Case{"screen", RecordingMode::screen, ScreenSource::display(1), false, true, true, false, true, true,
                  "Face", "person.crop.square.fill", "Switch to full camera; the recording continues"},
             Case{"zoomed", RecordingMode::screen, ScreenSource::window(7), true, true, true, true, true, true,
                  "Face", "person.crop.square.fill", "Switch to full camera; the recording continues"},
             Case{"camera", RecordingMode::camera, ScreenSource::display(1), true, true, false, false, false, true,
                  "Screen", "display", "Back to your screen with the bubble; the recording continues"},
             Case{"device", RecordingMode::screen, ScreenSource::device("phone"), true, true, false, false, true, true,
                  "Face", "person.crop.square.fill", "Switch to full camera; the recording continues"},
             Case{"camera off", RecordingMode::screen, ScreenSource::display(1), false, false, true, false, true, false,
                  "Face", "person.crop.square.fill", "The camera is off"},
         }) {
        SCOPED_TRACE(c.name);
        RecorderModel& m = barModel();
        // The model carries over from case to case, so the previous take is ended before the
        // camera switch is touched.
        m.setIsRecording(false);
        m.setCameraEnabled(c.cameraOn);
        settle();
        // The camera switch must have taken effect before the take starts, or the expectations
        // below would be read for the wrong state.
        ASSERT_EQ(m.cameraEnabled(), c.cameraOn);
        recording(c.mode);
        m.assignScreenSource(c.source);
        m.setIsBoxZoomed(c.boxZoomed);
        auto* zoomIn = control<HUDButton>("zoomIn");
        auto* zoomOut = control<HUDButton>("zoomOut");
        auto* level = control<HUDMenuButton>("levelMenu");
        auto* scene = control<HUDButton>("scene");
        EXPECT_EQ(zoomIn->isEnabled(), c.zoomIn);
        EXPECT_EQ(zoomIn->shownOpacity(), c.zoomIn ? 1.0 : 0.35);
        EXPECT_EQ(zoomOut->isEnabled(), c.zoomOut);
        EXPECT_EQ(zoomOut->shownOpacity(), c.zoomOut ? 1.0 : 0.35);
        EXPECT_EQ(level->isEnabled(), c.level);
        EXPECT_EQ(level->shownOpacity(), c.level ? 1.0 : 0.35);
        EXPECT_EQ(scene->isEnabled(), c.scene);
        EXPECT_EQ(scene->caption(), QLatin1String(c.sceneCaption));
        EXPECT_EQ(scene->symbol(), QLatin1String(c.sceneSymbol));
        EXPECT_EQ(scene->toolTip(), QString::fromUtf8(c.sceneHelp));
        // Always there and enabled.
        for (const char* name : {"pause", "stop", "screenshot"})
            EXPECT_TRUE(control<HUDButton>(name)->isEnabled()) << name;
        EXPECT_EQ(zoomOut->toolTip(), QStringLiteral("Back to the whole screen"));
        EXPECT_EQ(control<HUDButton>("stop")->toolTip(), QStringLiteral("Stop and save the recording"));
    }
}

TEST_F(HUDViewTest, ATakeWithoutSceneSwitchingShowsOnlyTheStatusPauseAndStop)
{
    recording(RecordingMode::screen, true);
    // Measured while all the controls are shown, to have something to compare the shorter bar
    // with.
    const int full = view().sizeHint().width();
    barModel().setCanSwitchScene(false);
    for (const char* name : {"zoomIn", "zoomOut", "levelMenu", "screenshot", "scene"})
        EXPECT_FALSE(shown(control(name))) << name;
    for (const char* name : {"status", "pause", "stop"})
        EXPECT_TRUE(shown(control(name))) << name;
    // Five controls at 58 points make 290. The bar must shrink by more than that, so hiding the
    // controls may not leave holes or the gaps beside them.
    EXPECT_LT(view().sizeHint().width(), full - 5 * 58);
    EXPECT_EQ(view().sizeHint().height(), 94);
}

TEST_F(HUDViewTest, PausingSwapsThePauseButtonAndTheStatusDot)
{
    recording(RecordingMode::screen);
    // One pointer serves before and after the pause: the button is changed in place and not
    // swapped for another.
    auto* pause = control<HUDButton>("pause");
    EXPECT_EQ(pause->symbol(), QStringLiteral("pause.fill"));
    EXPECT_EQ(pause->caption(), QStringLiteral("Pause"));
    EXPECT_EQ(pause->toolTip(), QStringLiteral("Pause recording"));
    EXPECT_TRUE(shown(control("recordingDot")));
    EXPECT_FALSE(shown(control("pausedSymbol")));
    // Sets the flag directly and not through a click, so that only the bar's answer to the model
    // is tested.
    RecorderModelAccess::setIsPaused(barModel(), true);
    EXPECT_EQ(pause->symbol(), QStringLiteral("play.fill"));
    EXPECT_EQ(pause->caption(), QStringLiteral("Resume"));
    EXPECT_EQ(pause->toolTip(), QStringLiteral("Resume recording"));
    EXPECT_FALSE(shown(control("recordingDot")));
    EXPECT_TRUE(shown(control("pausedSymbol")));
}

TEST_F(HUDViewTest, TheStatusShowsTheElapsedTimeOrTheBarsMessageLiterally)
{
    recording(RecordingMode::screen);
    struct Case {
        double seconds;
        const char* shown;
    };
    // 3725 seconds are 3600 + 120 + 5, shown with the hour unpadded. The times under an hour have
    // two-digit minutes and no hour.
    for (const Case& c : {Case{3725, "1:02:05"}, Case{59, "00:59"}, Case{0, "00:00"}}) {
        barModel().setElapsed(c.seconds);
        EXPECT_EQ(control<QLabel>("elapsed")->text(), QLatin1String(c.shown));
    }
    const QString message = QStringLiteral("Saved <b>shot</b> & more");
    barModel().setBarMessage(message);
    auto* button = control<QAbstractButton>("barMessage");
    EXPECT_TRUE(shown(button));
    EXPECT_FALSE(shown(control("elapsed")));
    // The message reaches the button unchanged: its & is not doubled, as it is in the source
    // menus, and the tags stay in the text.
    EXPECT_EQ(button->text(), message);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Show in Files"));
    // Taking the message away must bring the time back in its place.
    barModel().setBarMessage(std::nullopt);
    EXPECT_FALSE(shown(button));
    EXPECT_TRUE(shown(control("elapsed")));
}

TEST_F(HUDViewTest, TheLevelMenuShowsTheLevelAndItsChoiceIsStoredAndOneZoomsOut)
{
    recording(RecordingMode::screen);
    RecorderModel& m = barModel();
    m.setZoomLevel(1.5);
    EXPECT_EQ(control<HUDMenuButton>("levelMenu")->value(), QStringLiteral("1.5×"));
    EXPECT_EQ(control<HUDButton>("zoomIn")->toolTip(),
              QStringLiteral("Zoom in: click a spot (1.5×) or drag over an area"));
    EXPECT_EQ(items("levelMenu"), QStringList({"1×", "[x] 1.5×", "2×", "3×"}));

    // Marked as zoomed first, so that the choice of 1× has a zoom to undo.
    m.setIsBoxZoomed(true);
    choose("levelMenu", QStringLiteral("1×"));
    EXPECT_EQ(m.zoomLevel(), 1.0);
    EXPECT_EQ(defaults->doubleValue(QStringLiteral("zoomAreaLevel")), 1.0);
    EXPECT_FALSE(m.isBoxZoomed());
    // An empty value is how the engine is told to go back to the whole screen.
    EXPECT_EQ(engine->manualZooms.back(), std::nullopt);

    m.setIsBoxZoomed(true);
    choose("levelMenu", QStringLiteral("3×"));
    EXPECT_EQ(defaults->doubleValue(QStringLiteral("zoomAreaLevel")), 3.0);
    EXPECT_TRUE(m.isBoxZoomed()); // only 1× zooms out
}

TEST_F(HUDViewTest, InTheDemonstrationStateTheLevelMenuStoresNothing)
{
    RecorderModel& m = demoModel(true);
    // Replaces the fixture's view with one over the demonstration model, so that the menu picked
    // from below belongs to that model.
    view_ = std::make_unique<HUDView>(m);
    m.setIsRecording(true);
    m.setCanSwitchScene(true);
    // Cleared first, so that a value already there cannot be taken for one stored by the choice.
    defaults->remove(QStringLiteral("zoomAreaLevel"));
    choose("levelMenu", QStringLiteral("2×"));
    EXPECT_EQ(m.zoomLevel(), 2.0);
    EXPECT_FALSE(defaults->contains(QStringLiteral("zoomAreaLevel")));
}

TEST_F(HUDViewTest, RefitIsAskedForAfterTheContentChangesOnALaterTurn)
{
    int asked = 0;
    QObject::connect(&view(), &HUDView::refitWanted, [&] { ++asked; });
    settle();
    // Requests from building the view and from its first layout are not counted.
    asked = 0;
    barModel().setIsRecording(true);
    EXPECT_EQ(asked, 0); // not inside the change
    settle();
    // Several requests are allowed for this change, while the mode change below must give exactly
    // one.
    EXPECT_GE(asked, 1);
    // A change of mode asks even when the bar keeps its width.
    barModel().setCanSwitchScene(false);
    settle();
    asked = 0;
    // Taken from the current mode, because assigning the mode it already has would be no change.
    const RecordingMode other = barModel().mode() == RecordingMode::camera ? RecordingMode::screen : RecordingMode::camera;
    barModel().assignMode(other);
    ASSERT_EQ(barModel().mode(), other);
    EXPECT_EQ(asked, 0);
    settle();
    EXPECT_EQ(asked, 1);
}

// ---- The panel ----

TEST(BarGeometryTest, TheBarIsCentredTenPointsAboveTheBottomAndItsLeftEdgeStaysReachable)
{
    // The centre 960 less half of 613 is 653.5, which rounds to 654. The top is 25 + 1055 - 10 -
    // 94 = 976, so the origin of the visible area counts too.
    const QRectF visible(0, 25, 1920, 1055);
    EXPECT_EQ(BarGeometry::firstFrame(QSizeF(613, 94), visible),
              QRectF(std::round(960 - 306.5), 25 + 1055 - 10 - 94, 613, 94));
    // A screen narrower than the bar: the left edge stays on it, the drag handle with it.
    EXPECT_EQ(BarGeometry::firstFrame(QSizeF(900, 94), QRectF(0, 0, 640, 480)).left(), 0);
    // The old centre is -50 + 350 = 300. Keeping it with a width of 900 would put the left edge at
    // 300 - 450 = -150, so here the screen's edge wins over the centre.
    EXPECT_EQ(BarGeometry::refitted(QRectF(-50, 300, 700, 94), QSizeF(900, 94), QRectF(0, 0, 640, 480)).left(), 0);
    // The 1440 × 900 fallback without a screen.
    EXPECT_EQ(BarGeometry::firstFrame(QSizeF(600, 94), QRectF(0, 0, 1440, 900)), QRectF(420, 796, 600, 94));
}

TEST(BarGeometryTest, ARefitKeepsTheCentreAndTheBottomEdge)
{
    const QRectF frame(300, 500, 613, 94);
    // The centre stays at 300 + 306.5 = 606.5, which puts the left edge at 606.5 - 200.5 = 406.
    // The tolerance of half a point leaves room for a left edge on whole points.
    const QRectF narrower = BarGeometry::refitted(frame, QSizeF(401, 94), QRectF(0, 0, 1920, 1080));
    EXPECT_NEAR(narrower.center().x(), frame.center().x(), 0.5);
    EXPECT_EQ(narrower.bottom(), frame.bottom());
    EXPECT_EQ(narrower.width(), 401);
}

TEST_F(HUDViewTest, ThePanelShowsOnTheMainScreenAndRefitsAroundWhereTheUserLeftIt)
{
    RecorderModel& m = barModel();
    m.openDock();
    settle();
    // The cast proves that the model works with the real panel and gives the test its widget.
    auto* hud = dynamic_cast<RecordingHUDPanel*>(&m.hud());
    ASSERT_NE(hud, nullptr);
    QWidget* panel = hud->panel();
    ASSERT_TRUE(panel && panel->isVisible());
    // Without a window manager the bar stays where it is put. This and the next flags also keep it
    // on top and leave the keyboard focus with the program being used.
    EXPECT_TRUE(panel->windowFlags() & Qt::X11BypassWindowManagerHint);
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    // Qt shows no tooltips in an inactive window by default, and this one is never activated.
    EXPECT_TRUE(panel->testAttribute(Qt::WA_AlwaysShowToolTips));
    const QRectF visible(QGuiApplication::primaryScreen()->availableGeometry());
    EXPECT_EQ(QRectF(panel->geometry()), BarGeometry::firstFrame(QSizeF(panel->sizeHint()), visible));
    EXPECT_EQ(panel->height(), 94);

    // The user drags it; then a take starts and the content changes width.
    panel->move(200, 300);
    // Taken after the move, since the refit has to go by the dragged place and not by the first
    // one.
    const QRect before = panel->geometry();
    m.setIsRecording(true);
    m.setCanSwitchScene(false);
    settle();
    const QRect after = panel->geometry();
    EXPECT_NE(after.width(), before.width());
    // Worked out in doubles, because QRect::center() gives whole pixels and would hide half a
    // pixel for even widths.
    EXPECT_LE(std::abs((after.left() + after.width() / 2.0) - (before.left() + before.width() / 2.0)), 1.0);
    EXPECT_EQ(after.bottom(), before.bottom());
    // The take is ended before the dock is closed, so that nothing is left for the panel to show.
    m.setIsRecording(false);
    m.closeDock();
    EXPECT_FALSE(panel->isVisible());
}

} // namespace
} // namespace kestrine::test
