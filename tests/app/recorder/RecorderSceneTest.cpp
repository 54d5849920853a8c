// A take's scene switches, the zoom into a picked area, screenshots, the dock and the live
// picture of an attached device's screen, over the fakes and the real panels.
#include "RecorderFakes.h"

#include "app/bar/SelectorView.h"
#include "app/bar/ZoomSelectorPanel.h"

#include "core/project/RecordingLibrary.h"
#include "platform/foundation/FileNames.h"
#include "platform/foundation/Workspace.h"
#include "platform/image/PixelBuffer.h"
#include "support/TestFiles.h"

#include <QFileInfo>
#include <QImageReader>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace kestrine::test {
namespace {

using Scene = CaptureEngine::Scene;

// Makes a picture of one flat colour. The tests check whether a picture is there and how large it
// is, so the colour itself carries no meaning.
std::shared_ptr<platform::image::PixelBuffer> picture(int width, int height)
{
    auto buffer = platform::image::PixelBuffer::create(platform::image::PixelFormat::BGRA, width, height);
    buffer->fill(40, 120, 200, 255);
    return buffer;
}

// Drives the model over the fakes: a test asks the model for something, lets queued work run with
// `settle()` or moves time with `clock->advance()`, then reads what the fakes noted, such as
// `engine->scenes`, `engine->manualZooms` and `screens->captures`. The zoom picker, the bar and
// the window are real widgets.
class RecorderSceneTest : public RecorderFixture {
protected:
    // The free space of the test's disk plays no part.
    RecorderSceneTest() { RecordingLibrary::setFreeSpaceProbe([](const QString&) { return std::nullopt; }); }
    // The probe is set through a static call and would outlive this object, so it is taken out
    // again for whatever test runs next in the process.
    ~RecorderSceneTest() override { RecordingLibrary::setFreeSpaceProbe(nullptr); }

    void SetUp() override
    {
        // The camera and the microphone are in the lists before the model starts, so it finds them
        // at its first look.
        devices->cameraList = {camera(QStringLiteral("cam"), QStringLiteral("Cam"), CameraKind::builtIn)};
        devices->microphoneList = {{QStringLiteral("mic"), QStringLiteral("Mic")}};
        startModel();
        model().setMainWindow(&window);
        window.show();
    }

    // The bar's camera/screen button, with what the switch runs.
    void toggleScene()
    {
        // Tests that need a second request to arrive before the switch has run call the model
        // directly instead, because `settle()` here lets the switch finish.
        model().toggleScene();
        settle();
    }

    // A take of an attached device's screen of `size`, with its live picture.
    void startDeviceTake(QSize size)
    {
        // The device is put both in the fake's list and in the model's, so that `recordDevice()`
        // has something to choose and a later listing still names it.
        screens->devices = {option(ScreenSource::device(QStringLiteral("phone")), QStringLiteral("iPhone"))};
        model().setScreenDevices(screens->devices);
        model().recordDevice();
        settle();
        ASSERT_TRUE(model().screenSource().asDevice());
        // The outcome has to be set before the take starts its capture. The empty rectangle means
        // there is no region on a display, and such a take reports no `captureRegion()` and opens
        // no zoom picker.
        screens->captureOutcome = RecorderScreenCapture::Started{size, QRectF()};
        startTake(RecordingMode::screen);
    }

    // The cast is to a reference, so a selector that is not the real panel throws here instead of
    // giving a null to follow.
    ZoomSelectorPanel& picker() { return dynamic_cast<ZoomSelectorPanel&>(model().zoomSelector()); }
    RecordingHUD& bar() { return model().hud(); }

    QWidget window;
};

// ---- Zoom ----

TEST_F(RecorderSceneTest, APickedAreaZoomsAboveTheSmallestLevelAndZoomsOutOtherwise)
{
    RecorderModel& m = model();
    startTake(RecordingMode::screen);
    ASSERT_EQ(m.captureRegion(), QRectF(0, 0, 1920, 1080));
    // The log stamps whole seconds: 3.2 s into the take reads 00:03 in the lines expected below.
    clock->advance(3.2);

    struct Pick {
        const char* what;
        QRectF box;
        // There are two levels of "none". An empty outer optional means that the engine hears
        // nothing; an outer one holding an empty inner one means that it is told to clear its
        // zoom. The last row therefore spells out `std::optional<QRectF>()`, as a plain `nullopt`
        // would empty the outer one.
        std::optional<std::optional<QRectF>> zoom; // what the engine is told; none: nothing
        bool zoomed;
        QString line;
    };
    // The level is the region's width over the box's: 1920 / 960 = 2, logged as 2×.
    const QRectF half(480, 270, 960, 540);
    // The box is about 1882 by 1059, which is level 1.02. The log rounds it to 1.0×, yet it still
    // counts as a zoom; only the whole region means none.
    const QRectF nearlyWhole(10, 10, 1920 / 1.02, 1080 / 1.02);
    const QRectF whole(0, 0, 1920, 1080);
    // The order matters, since all picks share one take. The first whole region finds no zoom and
    // changes nothing; the last finds the zoom left by the row before it and clears it.
    const Pick picks[] = {
        {"the whole region, unzoomed", whole, std::nullopt, false, {}},
        {"half the region", half, half, true, QStringLiteral("zoom 2× at 00:03")},
        {"level 1.02", nearlyWhole, nearlyWhole, true, QStringLiteral("zoom 1.0× at 00:03")},
        {"the whole region, zoomed", whole, std::optional<QRectF>(), false, QStringLiteral("zoom out at 00:03")},
    };
    for (const Pick& pick : picks) {
        SCOPED_TRACE(pick.what);
        // Both the engine's list and the log grow from pick to pick, so each pass compares with
        // the counts taken just before it.
        const std::size_t told = engine->manualZooms.size();
        const int lines = pick.line.isEmpty() ? 0 : int(logLinesWith(pick.line).size());
        m.zoomIn();
        ASSERT_TRUE(picker().hasPanel());
        // The test's only screen lies at the origin: its view's coordinates are global ones.
        EXPECT_EQ(picker().view()->region(), whole);
        // The picker opens at level 2 on every pass, also after a box of level 1.02 was picked:
        // drawing a box does not change the level it starts from.
        EXPECT_EQ(picker().view()->level(), 2.0);
        picker().finish(pick.box);
        EXPECT_FALSE(picker().hasPanel());
        // This asks only whether the engine should hear something. The value compared below may
        // itself be empty, which is the zoom out.
        if (pick.zoom) {
            ASSERT_EQ(engine->manualZooms.size(), told + 1);
            EXPECT_EQ(engine->manualZooms.back(), *pick.zoom);
            EXPECT_EQ(logLinesWith(pick.line).size(), lines + 1);
        } else {
            EXPECT_EQ(engine->manualZooms.size(), told);
        }
        EXPECT_EQ(m.isBoxZoomed(), pick.zoomed);
    }
}

TEST_F(RecorderSceneTest, ZoomInTwiceOpensAndClosesThePickerAndItsLevelIsSaved)
{
    RecorderModel& m = model();
    startTake(RecordingMode::screen);
    m.zoomIn();
    ASSERT_TRUE(picker().hasPanel());
    // The keys count the levels on offer and do not name them: key 4 chooses level 3. The choice
    // is saved at once, without an area having been picked.
    QTest::keyClick(picker().view(), Qt::Key_4);
    EXPECT_EQ(m.zoomLevel(), 3.0);
    EXPECT_EQ(defaults->doubleValue(QStringLiteral("zoomAreaLevel")), 3.0);
    // With the picker open, the same request closes it, and the engine is told nothing.
    m.zoomIn();
    EXPECT_FALSE(picker().hasPanel());
    EXPECT_TRUE(engine->manualZooms.empty());
    EXPECT_FALSE(m.isBoxZoomed());

    // An area picked after the take has ended changes nothing.
    m.zoomIn();
    stopTake();
    picker().finish(QRectF(0, 0, 100, 100));
    EXPECT_TRUE(engine->manualZooms.empty());
}

// The first zoom out finds only an open picker, so it closes that and leaves the engine alone. The
// second finds an applied zoom and sends the engine an empty one.
TEST_F(RecorderSceneTest, ZoomOutClosesThePickerAndClearsOnlyAnAppliedZoom)
{
    RecorderModel& m = model();
    startTake(RecordingMode::screen);
    m.zoomIn();
    m.zoomOut();
    EXPECT_FALSE(picker().hasPanel());
    EXPECT_TRUE(engine->manualZooms.empty());

    m.zoomIn();
    picker().finish(QRectF(0, 0, 640, 360));
    m.zoomOut();
    EXPECT_EQ(engine->manualZooms.back(), std::nullopt);
    EXPECT_FALSE(m.isBoxZoomed());
}

// ---- Scene ----

TEST_F(RecorderSceneTest, TheSwitchToTheCameraClearsTheZoomAndTheSwitchBackReusesTheCapture)
{
    RecorderModel& m = model();
    startTake(RecordingMode::screen);
    ASSERT_TRUE(m.canSwitchScene());
    EXPECT_FALSE(window.isVisible());
    // The two switches are told apart by their stamps: this one runs at 2.2 s, logged as 00:02,
    // and the one back at 4.2 s, logged as 00:04.
    clock->advance(2.2);
    m.zoomIn();
    picker().finish(QRectF(0, 0, 960, 540));
    // The switch now has two things to undo: a zoom already applied and a picker still waiting for
    // an area.
    m.zoomIn(); // left open

    toggleScene();
    EXPECT_FALSE(picker().hasPanel());
    EXPECT_EQ(engine->manualZooms.back(), std::nullopt);
    EXPECT_FALSE(m.isBoxZoomed());
    ASSERT_FALSE(engine->scenes.empty());
    EXPECT_EQ(engine->scenes.back(), Scene::camera);
    EXPECT_EQ(m.mode(), RecordingMode::camera);
    EXPECT_EQ(defaults->stringValue(QStringLiteral("mode")), QStringLiteral("camera"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(bar().isVisible());
    EXPECT_EQ(logLinesWith(QStringLiteral("scene -> camera at 00:02")).size(), 1);
    // The capture runs on.
    ASSERT_EQ(screens->captures.size(), 1u);
    // The capture has to survive the camera scene, because the switch back counts on it: the
    // number of captures is still one after the second toggle.
    EXPECT_FALSE(screens->captures[0]->stopped);

    // Zoom in does nothing in the camera scene.
    m.zoomIn();
    EXPECT_FALSE(picker().hasPanel());

    clock->advance(2.0);
    // The switch back must hand the engine the bubble's place anew, so the list has to grow, and
    // its last entry has to match where the bubble is now.
    const std::size_t framesGiven = engine->bubbleFrames.size();
    toggleScene();
    EXPECT_EQ(screens->captures.size(), 1u);
    EXPECT_EQ(engine->scenes.back(), Scene::screen);
    EXPECT_EQ(m.mode(), RecordingMode::screen);
    EXPECT_FALSE(m.isBusy());
    EXPECT_FALSE(window.isVisible());
    ASSERT_GT(engine->bubbleFrames.size(), framesGiven);
    EXPECT_EQ(engine->bubbleFrames.back(), m.bubble()->globalFrame());
    EXPECT_TRUE(engine->bubbleFrames.back().has_value());
    EXPECT_EQ(engine->manualZooms.back(), std::nullopt); // the screen comes back unzoomed
    EXPECT_EQ(logLinesWith(QStringLiteral("scene -> screen at 00:04 source=Entire screen")).size(), 1);
}

// This camera take begins with no screen capture at all. The first switch has to start one, which
// takes queued work, so the model is busy until the capture is up.
TEST_F(RecorderSceneTest, ACameraTakeStartsTheCaptureOnItsFirstSwitchToTheScreen)
{
    RecorderModel& m = model();
    startTake(RecordingMode::camera);
    ASSERT_TRUE(m.canSwitchScene());
    EXPECT_TRUE(screens->captures.empty());

    std::vector<bool> busyStates;
    // Connected before the switch, so that both changes are caught. The expected pair, true then
    // false, means one busy spell that has ended by the time `settle()` returns.
    QObject::connect(&m, &RecorderModel::isBusyChanged, &m, [&] { busyStates.push_back(m.isBusy()); });
    toggleScene();
    ASSERT_EQ(screens->captures.size(), 1u);
    EXPECT_EQ(busyStates, (std::vector<bool>{true, false}));
    EXPECT_EQ(m.mode(), RecordingMode::screen);
    EXPECT_EQ(engine->scenes.back(), Scene::screen);
    EXPECT_TRUE(bar().isVisible());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(m.captureRegion(), QRectF(0, 0, 1920, 1080));
}

TEST_F(RecorderSceneTest, ASwitchAskedForTwiceOrJustBeforeTheStopRunsAtMostOnce)
{
    RecorderModel& m = model();
    startTake(RecordingMode::camera);
    // Called on the model and not through the fixture's helper, so that nothing queued runs
    // between the two requests. The first already makes the model busy, and the second is turned
    // away with the log line checked below.
    m.toggleScene();
    m.toggleScene(); // asked again before the first switch ran
    settle();
    EXPECT_EQ(screens->captures.size(), 1u);
    EXPECT_EQ(m.mode(), RecordingMode::screen);
    EXPECT_EQ(engine->scenes, std::vector<Scene>{Scene::screen});
    EXPECT_EQ(logLinesWith(QStringLiteral("scene -> screen at")).size(), 1);
    EXPECT_EQ(logLinesWith(QStringLiteral("mode -> screen ignored: busy")).size(), 1);

    m.toggleScene();
    // The stop is asked for while the switch is still waiting. The stop wins: the engine's scenes
    // stay as they were and no switch to the camera is logged.
    m.stopRecording({});
    settle();
    EXPECT_FALSE(m.isRecording());
    EXPECT_EQ(engine->scenes, std::vector<Scene>{Scene::screen});
    EXPECT_TRUE(logLinesWith(QStringLiteral("scene -> camera")).isEmpty());
}

TEST_F(RecorderSceneTest, ASwitchToAScreenThatCannotBeCapturedReturnsToTheCamera)
{
    RecorderModel& m = model();
    startTake(RecordingMode::camera);
    // A text in place of `Started` makes the capture fail, and the same text is what the notice
    // shows. It is set once the take is running, so only the switch meets it.
    screens->captureOutcome = QStringLiteral("The window is no longer available.");
    toggleScene();
    EXPECT_EQ(m.mode(), RecordingMode::camera);
    EXPECT_EQ(defaults->stringValue(QStringLiteral("mode")), QStringLiteral("camera"));
    EXPECT_FALSE(m.isBusy());
    EXPECT_FALSE(bar().isVisible());
    // The engine is not told of the screen until its capture has started, so after a failure the
    // take simply goes on with the camera.
    EXPECT_TRUE(engine->scenes.empty());
    ASSERT_TRUE(m.notice());
    EXPECT_EQ(m.notice()->text, QStringLiteral("The window is no longer available."));
    EXPECT_TRUE(m.isRecording());
}

TEST_F(RecorderSceneTest, WithTheCameraOffTheTakeKeepsShowingTheScreen)
{
    // The camera goes off before the take starts. The switch to it is then refused with a warning,
    // and the engine hears of no scene change.
    RecorderModel& m = model();
    m.setCameraEnabled(false);
    startTake(RecordingMode::screen);
    toggleScene();
    EXPECT_EQ(m.mode(), RecordingMode::screen);
    EXPECT_TRUE(engine->scenes.empty());
    ASSERT_TRUE(m.notice());
    EXPECT_EQ(m.notice()->kind, Notice::Kind::warning);
    EXPECT_EQ(m.notice()->text, QStringLiteral("The camera is off, so the video can't switch to it."));
    EXPECT_EQ(logLinesWith(QStringLiteral("mode -> camera ignored: camera off")).size(), 1);
}

// ---- Requests refused during a take ----

TEST_F(RecorderSceneTest, RequestsThatATakeRefuses)
{
    RecorderModel& m = model();
    // A device is on offer, so when `recordDevice()` changes nothing below, the reason is the
    // running take and not an empty list.
    m.setScreenDevices({option(ScreenSource::device(QStringLiteral("phone")), QStringLiteral("iPhone"))});
    startTake(RecordingMode::camera);
    const ScreenSource source = m.screenSource();

    m.zoomIn(); // off the screen scene
    EXPECT_FALSE(picker().hasPanel());
    m.openDock();
    EXPECT_FALSE(m.dockOpen());
    EXPECT_TRUE(logLinesWith(QStringLiteral("dock opened")).isEmpty());
    m.recordDevice();
    settle();
    EXPECT_EQ(m.screenSource(), source);
    m.recordMacScreen();
    EXPECT_EQ(m.screenSource(), source);
    // These requests are dropped silently, unlike a refused scene switch, which leaves a notice.
    EXPECT_FALSE(m.notice());
}

TEST_F(RecorderSceneTest, ATakeWithoutACompositionNeitherSwitchesNorZooms)
{
    // Taken away before the take starts, because that is when it is settled whether the take can
    // switch. The model is left with `canSwitchScene()` false for this take.
    permissions->screen = false;
    RecorderModel& m = model();
    startTake(RecordingMode::camera);
    ASSERT_FALSE(m.canSwitchScene());
    toggleScene();
    EXPECT_EQ(m.mode(), RecordingMode::camera);
    EXPECT_TRUE(engine->scenes.empty());
    EXPECT_TRUE(screens->captures.empty());
    ASSERT_TRUE(m.notice());
    EXPECT_EQ(m.notice()->text,
              QStringLiteral("This take can't switch. Allow Screen Recording to switch between camera and screen mid-take."));
    m.zoomIn();
    EXPECT_FALSE(picker().hasPanel());
}

// ---- Dock ----

TEST_F(RecorderSceneTest, TheDockStandsInForTheWindowOutsideATakeAndStaysUpInOne)
{
    RecorderModel& m = model();
    // Opening the dock has to list the screens again, so the count is compared with the one from
    // before.
    const int listings = screens->listings;
    // The log is the process's: count only this test's lines.
    const auto logged = logLinesWith(QStringLiteral("dock opened")).size();
    m.openDock();
    settle();
    EXPECT_TRUE(m.dockOpen());
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(bar().isVisible());
    EXPECT_GT(screens->listings, listings);
    EXPECT_EQ(logLinesWith(QStringLiteral("dock opened")).size(), logged + 1);

    m.closeDock();
    EXPECT_FALSE(m.dockOpen());
    EXPECT_FALSE(bar().isVisible());
    EXPECT_TRUE(window.isVisible());

    startTake(RecordingMode::screen);
    // During a take the bar belongs to the take. Closing the dock clears its flag but neither
    // hides the bar nor brings the window back, as it did above.
    m.closeDock();
    EXPECT_FALSE(m.dockOpen());
    EXPECT_TRUE(bar().isVisible());
    EXPECT_FALSE(window.isVisible());
}

// ---- Screenshots ----

class RecorderScreenshotTest : public RecorderSceneTest {
protected:
    // The model's background work runs on the main loop as the fixture's does, except the work
    // a test holds back with `holdNext`.
    void SetUp() override
    {
        // The services are changed on a copy and the model is built from it before the base
        // `SetUp()` runs, since that is where the model is started.
        RecorderServices s = services();
        s.background = [this](std::function<void()> work) {
            // The exchange clears the flag as it reads it, so exactly one piece of work is held
            // and the next goes to the main loop again.
            if (std::exchange(holdNext, false))
                held.push_back(std::move(work));
            else
                QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
        };
        model_ = std::make_unique<RecorderModel>(s, defaults.get());
        RecorderSceneTest::SetUp();
    }
    QString screenshots() const { return recordingsFolder() + QStringLiteral("/Screenshots"); }

    bool holdNext = false;
    // Work kept here runs only when a test calls it.
    std::vector<std::function<void()>> held;
};

TEST_F(RecorderScreenshotTest, WithoutATakeOrAPictureThereIsNothingToCapture)
{
    RecorderModel& m = model();
    // There is a picture but no take, so the refusal comes from the missing take. The second half
    // turns this round: a take, but no picture.
    engine->frame = picture(64, 48);
    m.takeScreenshot();
    EXPECT_EQ(m.barMessage(), QStringLiteral("Nothing to capture yet"));
    EXPECT_EQ(sounds->played, (std::vector<FeedbackSound>{FeedbackSound::problem}));

    startTake(RecordingMode::screen);
    engine->frame.reset();
    // Starting a take plays a sound of its own; cleared so that only the screenshot's sounds are
    // compared.
    sounds->played.clear();
    m.takeScreenshot();
    settle();
    EXPECT_EQ(m.barMessage(), QStringLiteral("Nothing to capture yet"));
    EXPECT_EQ(sounds->played, (std::vector<FeedbackSound>{FeedbackSound::problem}));
    EXPECT_FALSE(m.lastScreenshot());
    EXPECT_FALSE(QFileInfo::exists(screenshots()));
}

TEST_F(RecorderScreenshotTest, TwoScreenshotsASecondApartKeepTheMessageTillTwoAndAHalfSecondsAfterTheSecond)
{
    RecorderModel& m = model();
    startTake(RecordingMode::screen);
    engine->frame = picture(64, 48);
    sounds->played.clear();

    m.takeScreenshot();
    settle();
    ASSERT_TRUE(m.lastScreenshot());
    const QString first = *m.lastScreenshot();
    EXPECT_EQ(m.barMessage(), QStringLiteral("Screenshot saved"));
    clock->advance(1.0);
    m.takeScreenshot();
    settle();
    ASSERT_TRUE(m.lastScreenshot());
    const QString second = *m.lastScreenshot();
    EXPECT_NE(second, first);
    EXPECT_EQ(QFileInfo(second).absolutePath(), QFileInfo(screenshots()).absoluteFilePath());
    EXPECT_EQ(sounds->played, (std::vector<FeedbackSound>{FeedbackSound::screenshot, FeedbackSound::screenshot}));
    for (const QString& file : {first, second}) {
        QImageReader reader(file);
        EXPECT_EQ(reader.format(), "png");
        EXPECT_EQ(reader.size(), QSize(64, 48));
        EXPECT_EQ(logLinesWith(QStringLiteral("screenshot saved: ") + QFileInfo(file).fileName()).size(), 1);
    }

    // This is 3.4 s after the first screenshot and 2.4 s after the second. The first one's 2.5 s
    // are over, so the message is still there only if the second screenshot started the wait
    // afresh. Another 0.2 s makes 2.6 s, and it goes.
    clock->advance(2.4);
    EXPECT_EQ(m.barMessage(), QStringLiteral("Screenshot saved"));
    clock->advance(0.2);
    EXPECT_FALSE(m.barMessage());
    EXPECT_EQ(m.lastScreenshot(), second);
}

TEST_F(RecorderScreenshotTest, AScreenshotsPathTakenByAFileFails)
{
    RecorderModel& m = model();
    // A plain file where the folder belongs makes the save fail whatever rights the tests run
    // with.
    writeFile(screenshots(), "not a folder");
    startTake(RecordingMode::screen);
    engine->frame = picture(32, 32);
    sounds->played.clear();
    m.takeScreenshot();
    settle();
    EXPECT_EQ(m.barMessage(), QStringLiteral("Screenshot failed"));
    // The screenshot sound comes first, before the outcome of the write is known; the problem
    // sound follows when the write fails.
    EXPECT_EQ(sounds->played, (std::vector<FeedbackSound>{FeedbackSound::screenshot, FeedbackSound::problem}));
    EXPECT_FALSE(m.lastScreenshot());
    EXPECT_EQ(logLinesWith(QStringLiteral("screenshot failed: ")).size(), 1);
    EXPECT_EQ(fileBytes(screenshots()), "not a folder");
}

TEST_F(RecorderScreenshotTest, AScreenshotFinishedAfterTheTakeStillCountsAndIsShownInTheFileManager)
{
    class NotedWorkspace : public platform::Workspace {
    public:
        void reveal(const QList<QUrl>& urls) override { revealed.push_back(urls); }
        bool open(const QUrl&) override { return true; }
        std::vector<QList<QUrl>> revealed;
    };
    // The test keeps its own pointer, to read what was revealed after handing the workspace over.
    auto workspace = std::make_shared<NotedWorkspace>();
    platform::setWorkspace(workspace);
    RecorderModel& m = model();
    m.revealLastScreenshot();
    EXPECT_TRUE(workspace->revealed.empty());

    startTake(RecordingMode::screen);
    engine->frame = picture(16, 16);
    holdNext = true;
    m.takeScreenshot();
    ASSERT_EQ(held.size(), 1u);
    // The take ends while the screenshot's work is still held. Nothing is announced until that
    // work runs, and then the file counts although no take is left.
    stopTake();
    EXPECT_FALSE(m.barMessage());
    held[0]();
    settle();
    ASSERT_TRUE(m.lastScreenshot());
    EXPECT_EQ(m.barMessage(), QStringLiteral("Screenshot saved"));
    m.revealLastScreenshot();
    ASSERT_EQ(workspace->revealed.size(), 1u);
    EXPECT_EQ(workspace->revealed[0], QList<QUrl>{platform::FileNames::url(*m.lastScreenshot())});
    // The workspace was replaced for the whole process, so the replacement is withdrawn before the
    // test ends.
    platform::setWorkspace(nullptr);
}

// ---- Live picture of an attached device's screen ----

TEST_F(RecorderSceneTest, AnAttachedDevicesTakeShowsItsScreenFifteenTimesASecondAtMost900Pixels)
{
    RecorderModel& m = model();
    startDeviceTake(QSize(1179, 2556));
    ASSERT_FALSE(engine->takes.empty());
    // The movie is full HD whatever the device's shape, while `captureSize()` keeps the device's
    // own 1179 by 2556.
    EXPECT_EQ(engine->takes.back().size, QSizeF(1920, 1080));
    EXPECT_EQ(m.captureSize(), QSizeF(1179, 2556));
    EXPECT_FALSE(m.captureRegion());
    EXPECT_FALSE(bar().isVisible());
    m.zoomIn();
    EXPECT_FALSE(picker().hasPanel());

    clock->advance(0.5); // no picture yet: nothing shown
    EXPECT_EQ(m.liveFramesShown(), 0);
    engine->frame = picture(1179, 2556);
    clock->advance(2.0);
    // Fifteen pictures a second for 2 s make 30; one either way allows for where the ticks fall.
    EXPECT_NEAR(m.liveFramesShown(), 30, 1);
    ASSERT_TRUE(m.live().sourcePreview());
    // The longer side goes from 2556 to 900, so the width becomes 1179 × 900 / 2556 = 415.1,
    // rounded to 415.
    EXPECT_EQ(m.live().sourcePreview()->size(), QSize(415, 900));
    EXPECT_EQ(m.sourceSize(), QSizeF(415, 900));

    // Only in the screen mode.
    const int shown = m.liveFramesShown();
    toggleScene();
    ASSERT_EQ(m.mode(), RecordingMode::camera);
    clock->advance(1.0);
    EXPECT_EQ(m.liveFramesShown(), shown);

    stopTake();
    EXPECT_FALSE(RecorderModelAccess::hasLivePreviewTick(m));
    // Neither another toggle nor more time brings the live picture back once the stop has removed
    // its tick.
    toggleScene();
    clock->advance(1.0);
    EXPECT_EQ(m.liveFramesShown(), shown);
}

TEST_F(RecorderSceneTest, TheLivePictureIsAtMost900PixelsOnItsLongerSide)
{
    startDeviceTake(QSize(1179, 2556));
    // Pictures of up to 900 pixels keep their size and are not enlarged. Larger ones shrink in
    // proportion and round to the nearest pixel: 2048 × 900 / 2732 = 674.7 gives 675.
    const struct {
        QSize screen;
        QSize shown;
    } cases[] = {
        {{600, 800}, {600, 800}},
        {{900, 900}, {900, 900}},
        {{2732, 2048}, {900, 675}},
        {{1179, 2556}, {415, 900}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.screen.width()).arg(c.screen.height()).toStdString());
        engine->frame = picture(c.screen.width(), c.screen.height());
        // A tick comes about every 0.067 s, so a step of 0.1 s holds at least one, and the size
        // checked is that of the new picture.
        clock->advance(0.1);
        ASSERT_TRUE(model().live().sourcePreview());
        EXPECT_EQ(model().live().sourcePreview()->size(), c.shown);
    }
}

} // namespace
} // namespace kestrine::test
