// Takes of the capture engine on the synthetic and scripted devices: what the recorded movie,
// the source movie and the timeline hold, checked with ffprobe and read back. Gaps between
// frames are judged, not counted, and waits end when the awaited thing happens.
#include "EngineFixture.h"

#include "core/capture/Devices.h"
#include "platform/capture/DeviceDiscovery.h"
#include "platform/capture/SyntheticChoice.h"
#include "platform/capture/synthetic/SyntheticScript.h"
#include "platform/capture/synthetic/TestPattern.h"
#include "platform/capture/x11/X11PointerSource.h"
#include "support/MediaFixtures.h"
#include "support/ScriptedDevice.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace {

using namespace kestrine;
using namespace kestrine::test;
using namespace kestrine::platform;
using namespace kestrine::platform::capture;
using kestrine::platform::image::PixelBuffer;
using kestrine::platform::media::MediaTime;
using Scene = CaptureEngine::Scene;
using Background = CaptureEngine::Composition::Background;

constexpr double kFrame = 1.0 / 30;
const std::array<double, 3> kWhite{255, 255, 255};
const std::array<double, 3> kRed{230, 40, 40}; // the pattern's first field

// Where the pattern's first field shows on a 640 × 360 frame that holds the whole pattern.
constexpr int kFieldX = 80;
constexpr int kFieldY = 216;

// The first times of the runs of frames whose first field is white: one per flash. Frames
// before `from` are passed over.
std::vector<double> flashes(const QString& movie, double from = -INFINITY)
{
    std::vector<double> found;
    double last = -1;
    eachFrame(movie, [&](double t, const PixelBuffer& frame) {
        if (t < from || !near(colourAt(frame, kFieldX, kFieldY), kWhite))
            return;
        if (found.empty() || t - last > 0.2)
            found.push_back(t);
        last = t;
    });
    return found;
}

double nearest(const std::vector<double>& times, double t)
{
    double best = INFINITY;
    for (double u : times)
        if (std::abs(u - t) < std::abs(best - t))
            best = u;
    return best;
}

std::vector<double> clickTimes(const RecordingTimeline& timeline)
{
    std::vector<double> times;
    for (const auto& click : timeline.clicks)
        times.push_back(click.time);
    return times;
}

CardStyle fullFrameCard()
{
    CardStyle card;
    card.padding = 0;
    card.radius = 0;
    card.shadow = 0;
    return card;
}

TEST_F(EngineTest, AStaticScreenGivesAFrameASourceFrameAndASampleEveryThirtiethOfASecond)
{
    stepTheClock();
    running(SyntheticDevices::camera());
    startComposed(composition());
    // One screen frame only: every tick draws it again.
    engine->appendScreenFrame(TestPattern::make(kScreenWidth, kScreenHeight, 7), stepped->now());
    stepFrames(90);
    ASSERT_EQ(engine->stopRecording(), moviePath());
    const auto project = engine->takeFinishedProject();
    ASSERT_TRUE(project);

    const QJsonArray movie = ffprobeStreams(moviePath());
    ASSERT_EQ(movie.size(), 1);
    EXPECT_EQ(movie[0].toObject().value("width").toInt(), 640);
    EXPECT_EQ(movie[0].toObject().value("height").toInt(), 360);
    expectEveryFrame(ffprobePacketTimes(moviePath(), 0), "movie");
    ASSERT_EQ(ffprobeStreams(sourcePath()).size(), 2);
    expectEveryFrame(ffprobePacketTimes(sourcePath(), 0), "source screen");
    expectEveryFrame(project->timeline.sampleTimes, "timeline");
    // Both files end together, a frame after the movie's last frame.
    EXPECT_NEAR(project->timeline.duration, ffprobePacketTimes(moviePath(), 0).back() + kFrame, 0.002);
}

// Drawing that takes 100 ms a frame: at most one tick in three gives a frame, and the ticks in
// between find the renderer busy and draw nothing. Those frames are missing from the movie, not
// refused by its writer: the statistics count them as lacking against 30 a second.
TEST_F(EngineTest, FramesTheDrawingWasTooSlowForAreCountedAsLacking)
{
    beforeDrawing = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
    running(SyntheticDevices::camera());
    startComposed(composition());
    feedScreen();
    ASSERT_TRUE(waitForFrames(12));
    // Paused, the take writes nothing more: its statistics are the movie's.
    engine->setPaused(true);
    const auto p = engine->progress();
    ASSERT_TRUE(p);
    ASSERT_EQ(engine->stopRecording(), moviePath());

    const auto times = ffprobePacketTimes(moviePath(), 0);
    ASSERT_EQ(int(times.size()), p->frames);
    const double length = times.back() - times.front() + kFrame;
    EXPECT_NEAR(p->seconds + kFrame, length, 0.002);
    EXPECT_NEAR(p->lackingFrames, 30 * length - p->frames, 1.0)
        << p->frames << " frames in " << length << " s, " << p->lackingFrames << " lacking";
    EXPECT_GE(p->lackingFrames, p->frames);
    EXPECT_LT(p->droppedFrames, p->lackingFrames);
}

TEST_F(EngineTest, TheScreensFlashesMeetThePointersClicksWithinTwoFramesInAComposedTake)
{
    stepTheClock();
    running(SyntheticDevices::camera());
    auto c = composition();
    c.card = fullFrameCard(); // the screen fills the frame, so its fields can be read
    startComposed(c);
    // A screen of 15 frames a second, flashing at whole seconds as the synthetic screen does:
    // each of its frames shows for two ticks, so no flash is passed over.
    int number = 0;
    const auto screenFrame = [&] {
        const MediaTime now = stepped->now();
        if (now.value % 2 != 0)
            return;
        const int n = number++;
        const auto frame = TestPattern::make(kScreenWidth, kScreenHeight, n);
        if (SyntheticScript::isFlash(now))
            TestPattern::drawSolid(*frame, n, TestPattern::white);
        engine->appendScreenFrame(frame, now);
    };
    stepFrames(105, screenFrame);
    ASSERT_EQ(engine->stopRecording(), moviePath());
    const auto project = engine->takeFinishedProject();
    ASSERT_TRUE(project);
    const auto clicks = clickTimes(project->timeline);
    ASSERT_GE(clicks.size(), 3u);
    // Until the screen's first frame the camera fills the movie, and the camera flashes too: its
    // frame at the clock's first whole second, where the clock starts, is in the take whenever
    // the take is under way before that frame comes (more often so once the process has made a
    // take before). Only the frames drawn from the screen are judged, from the timeline's first
    // sample on: the screen's first frame comes at the second step and is drawn then, or at the
    // next when the camera's frame of that step came first.
    const double screenFrom = project->timeline.sampleTimes.front();
    EXPECT_LE(screenFrom, 3 * kFrame + 0.002);

    for (const QString& file : {moviePath(), sourcePath()}) {
        SCOPED_TRACE(file.toStdString());
        const auto flashed = flashes(file, screenFrom);
        ASSERT_GE(flashed.size(), clicks.size() - 1);
        for (double f : flashed)
            EXPECT_LE(std::abs(nearest(clicks, f) - f), 2 * kFrame + 0.002) << "flash at " << f;
        for (double click : clicks) {
            if (click > 0.2 && click < project->timeline.duration - 0.2)
                EXPECT_LE(std::abs(nearest(flashed, click) - click), 2 * kFrame + 0.002) << "click at " << click;
        }
    }
}

TEST_F(EngineTest, ACamerasFlashesLandASecondApartWithinOneFrameInAPlainTake)
{
    stepTheClock();
    composedSteps = false;
    running(SyntheticDevices::camera());
    engine->startRecording(moviePath(), false, false, QSizeF(640, 360), std::nullopt);
    stepFrames(105);
    ASSERT_EQ(engine->stopRecording(), moviePath());
    const auto flashed = flashes(moviePath());
    ASSERT_GE(flashed.size(), 3u);
    for (double gap : gaps(flashed))
        EXPECT_NEAR(gap, 1.0, kFrame + 0.001);
    expectEveryFrame(ffprobePacketTimes(moviePath(), 0), "movie");
}

TEST_F(EngineTest, CameraFramesFillTheMovieInTheCameraSceneAndUntilTheFirstScreenFrame)
{
    stepTheClock();
    running(SyntheticDevices::camera());
    startComposed(composition());
    stepFrames(10);
    EXPECT_EQ(engine->currentFrame(), nullptr); // the screen scene without a screen frame yet
    int number = 0;
    const auto screenFrame = [&] {
        engine->appendScreenFrame(TestPattern::make(kScreenWidth, kScreenHeight, number++), stepped->now());
    };
    stepFrames(1, screenFrame);
    ASSERT_TRUE(waitUntil([&] {
        const auto frame = engine->currentFrame();
        return frame && frame->width() == kScreenWidth;
    }));
    stepFrames(29, screenFrame);
    engine->setScene(Scene::camera);
    stepFrames(30, screenFrame);
    const auto frame = engine->currentFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 1920); // the camera, in the best format
    engine->setScene(Scene::screen);
    stepFrames(30, screenFrame);
    ASSERT_EQ(engine->stopRecording(), moviePath());
    const auto project = engine->takeFinishedProject();
    ASSERT_TRUE(project);
    const auto& scenes = project->timeline.scenes;
    ASSERT_EQ(scenes.size(), 3u);
    EXPECT_TRUE(scenes[0].screen);
    EXPECT_EQ(scenes[0].time, 0);
    EXPECT_FALSE(scenes[1].screen);
    EXPECT_TRUE(scenes[2].screen);
    const double cameraFrom = scenes[1].time, cameraTo = scenes[2].time;
    // The thirty frames of the camera scene, give or take the frame each switch waits for.
    EXPECT_NEAR(cameraTo - cameraFrom, 1, kFrame + 0.002);

    // The camera drawn full frame has the pattern's first field (or its flash) in the lower
    // left corner; the screen as a card has the background there.
    int early = 0, inCamera = 0, cameraInCamera = 0, inScreen = 0, cameraInScreen = 0;
    eachFrame(moviePath(), [&](double t, const PixelBuffer& frame) {
        const auto corner = colourAt(frame, 8, 352);
        const bool camera = near(corner, kRed) || near(corner, kWhite);
        if (t < 0.1) {
            ++early;
            EXPECT_TRUE(camera) << "frame at " << t;
        } else if (t > cameraFrom + 0.15 && t < cameraTo - 0.15) {
            ++inCamera;
            cameraInCamera += camera;
        } else if (t > cameraTo + 0.15) {
            ++inScreen;
            cameraInScreen += camera;
        }
    });
    EXPECT_GE(early, 1);
    EXPECT_GE(inCamera, 15);
    EXPECT_EQ(cameraInCamera, inCamera);
    EXPECT_GE(inScreen, 15);
    EXPECT_EQ(cameraInScreen, 0);
    expectEveryFrame(ffprobePacketTimes(moviePath(), 0), "movie");
}

// A drawing that is stuck (a busy machine) leaves the camera frames waiting to be scaled for
// the source movie on the render queue. Only a few of them wait, each holding one of the
// camera's frames: the others are lost to the source movie rather than kept, so the camera
// does not run out of buffers and the take's memory does not grow with how late the drawing is.
// Once the take ends, the engine holds none of the camera's frames.
TEST_F(EngineTest, AStuckDrawingHoldsOnlyAFewCameraFramesAndTheTakeGivesThemAllBack)
{
    stepTheClock();
    const auto gate = gatedDrawing();
    running(SyntheticDevices::camera());
    startComposed(composition(Scene::camera));
    stepFrames(10);
    gate->close();
    // Every camera frame the engine is handed while the drawing is stuck, by its buffer.
    std::vector<std::weak_ptr<const PixelBuffer>> seen;
    std::shared_ptr<const PixelBuffer> last = engine->currentFrame();
    for (int i = 0; i < 40; ++i) {
        stepped->step();
        std::shared_ptr<const PixelBuffer> frame;
        ASSERT_TRUE(waitUntil([&] {
            frame = engine->currentFrame();
            return frame && frame != last;
        })) << "no camera frame at step " << i;
        if (std::none_of(seen.begin(), seen.end(), [&](const auto& s) { return s.lock() == frame; }))
            seen.emplace_back(frame);
        last = std::move(frame);
    }
    last.reset();
    // The camera's pool keeps a reference to each of its buffers; any other is a holder's.
    const auto held = [&] {
        return std::count_if(seen.begin(), seen.end(), [](const auto& s) { return s.use_count() > 1; });
    };
    // The newest frame, the two drawings it waits on, the frames waiting to be scaled and the
    // one the camera hands over.
    EXPECT_LE(held(), 8);
    // The camera's own pool went round no more buffers than those, for forty frames.
    EXPECT_LE(seen.size(), 8u);
    // Scaling a camera frame for the source movie does not wait for the stuck drawing: once
    // the frames handed over are scaled, only the newest and the two drawings' are held.
    EXPECT_TRUE(waitUntil([&] { return held() <= 3; })) << held() << " camera frames held";

    gate->open();
    ASSERT_EQ(engine->stopRecording(), moviePath());
    engine->stopRunning();
    EXPECT_EQ(held(), 0);
    const auto pools = engine->poolBuffersMade();
    EXPECT_EQ(pools.output + pools.sourceScreen + pools.sourceCamera, 0);
    // The frames scaled before and while the drawing was stuck are in the source movie: on a
    // busy machine the camera may hand over frames faster than they are scaled, and those past
    // the few that may wait are dropped, but never those that waited.
    const auto streams = ffprobeStreams(sourcePath());
    ASSERT_EQ(streams.size(), 2u);
    std::size_t cameraFrames = 0;
    for (int s = 0; s < 2; ++s)
        cameraFrames = std::max(cameraFrames, ffprobePacketTimes(sourcePath(), s).size());
    EXPECT_GE(cameraFrames, 4u);
}

TEST_F(EngineTest, AStillScreensOnePictureOutlivesTheRegionGivenAfterItButNotAnotherRegion)
{
    running(SyntheticDevices::camera());
    engine->startRecording(moviePath(), false, false, QSizeF(640, 360), composition());
    // A still display: the capture's one picture arrives before the capture reports its region.
    feedScreen();
    ASSERT_TRUE(waitUntil([&] { return engine->currentFrame() != nullptr; }));
    screen.reset();
    const auto picture = engine->currentFrame();
    engine->setScreenRegion(QRectF(0, 0, kScreenWidth, kScreenHeight));
    run(0.3);
    EXPECT_EQ(engine->currentFrame(), picture);
    engine->setScreenRegion(QRectF(0, 0, kScreenWidth, kScreenHeight)); // the same region again
    run(0.3);
    EXPECT_EQ(engine->currentFrame(), picture);
    // Another display: its picture has yet to come, the old one must not be drawn in its place.
    engine->setScreenRegion(QRectF(kScreenWidth, 0, kScreenWidth, kScreenHeight));
    EXPECT_TRUE(waitUntil([&] { return engine->currentFrame() == nullptr; }));
    ASSERT_EQ(engine->stopRecording(), moviePath());
}

TEST_F(EngineTest, AManualZoomUsesTheBoxInsideTheRegionAndIgnoresOneOutsideIt)
{
    stepTheClock();
    running(SyntheticDevices::camera());
    startComposed(composition());
    engine->setScreenRegion(QRectF(100, 50, 400, 200));
    engine->appendScreenFrame(TestPattern::make(kScreenWidth, kScreenHeight, 0), stepped->now());
    stepFrames(5);
    engine->setManualZoom(QRectF(600, 300, 50, 50));     // outside the region
    engine->setManualZoom(QRectF(NAN, 60, 10, 10));      // not a box
    engine->setManualZoom(QRectF(200, 100, 0, 50));      // no width
    stepFrames(9);
    engine->setManualZoom(QRectF(400, 100, 200, 100));   // half inside
    stepFrames(15);
    engine->setManualZoom(std::nullopt);
    stepFrames(9);
    ASSERT_EQ(engine->stopRecording(), moviePath());
    const auto project = engine->takeFinishedProject();
    ASSERT_TRUE(project);
    const auto& zooms = project->timeline.manualZooms;
    ASSERT_EQ(zooms.size(), 1u);
    EXPECT_EQ(zooms[0].box, QRectF(0.75, 0.25, 0.25, 0.5));
    ASSERT_TRUE(zooms[0].end);
    EXPECT_NEAR(*zooms[0].end - zooms[0].start, 0.5, kFrame + 0.002); // its fifteen frames
}

TEST_F(EngineTest, TheBubbleIsNormalisedToTheRegionOrSitsInTheDeviceFramesCorner)
{
    struct Case {
        const char* name;
        std::optional<QRectF> region;
        bool device;
        QRectF expected;
    };
    const double across = 0.26 * 360 / 640;
    const Case cases[] = {
        {"display", QRectF(0, 0, kScreenWidth, kScreenHeight), false,
         QRectF(480.0 / 640, 200.0 / 360, 100.0 / 640, 100.0 / 360)},
        {"attached device", std::nullopt, true, QRectF(0.965 - across, 0.68, across, 0.26)},
    };
    stepTheClock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        running(SyntheticDevices::camera());
        auto comp = composition();
        comp.card.device = c.device;
        QFile::remove(moviePath());
        startComposed(comp);
        engine->setScreenRegion(c.region);
        engine->setBubbleFrame(QRectF(480, 200, 100, 100));
        engine->appendScreenFrame(TestPattern::make(kScreenWidth, kScreenHeight, 0), stepped->now());
        stepFrames(30);
        ASSERT_EQ(engine->stopRecording(), moviePath());
        const auto project = engine->takeFinishedProject();
        ASSERT_TRUE(project);
        const auto& t = project->timeline;
        EXPECT_EQ(t.deviceFrame.value_or(false), c.device);
        int withBubble = 0;
        for (std::size_t i = 0; i < t.sampleTimes.size(); ++i) {
            if (t.bubbleW[i] == 0)
                continue;
            ++withBubble;
            EXPECT_NEAR(t.bubbleX[i], c.expected.x(), 1e-9);
            EXPECT_NEAR(t.bubbleY[i], c.expected.y(), 1e-9);
            EXPECT_NEAR(t.bubbleW[i], c.expected.width(), 1e-9);
            EXPECT_NEAR(t.bubbleH[i], c.expected.height(), 1e-9);
        }
        // A second's take of thirty samples: the bubble is in every one once the camera's first
        // frame of the take has come, a step or a few after its start.
        EXPECT_EQ(t.sampleTimes.size(), 30u);
        EXPECT_GE(withBubble, 20);
    }
}

TEST_F(EngineTest, ABackgroundSwitchedOffAndOnAgainLeavesTheLastPictureShown)
{
    running(SyntheticDevices::camera());
    auto c = composition();
    c.background = Background::look(BackgroundKind::color({1, 0, 0}));
    startComposed(c);
    feedScreen();
    ASSERT_TRUE(waitForFrames(5));
    engine->setBackground(Background::none());
    run(0.5);
    engine->setBackground(Background::look(BackgroundKind::color({0, 0, 1})));
    run(1);
    ASSERT_EQ(engine->stopRecording(), moviePath());
    const auto project = engine->takeFinishedProject();
    ASSERT_TRUE(project);
    ASSERT_TRUE(project->backdrop);
    const std::uint8_t* p = project->backdrop->pixel(2, 2);
    EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{0, 0, 255}));
    const auto& backgrounds = project->timeline.backgrounds;
    ASSERT_EQ(backgrounds.size(), 3u);
    EXPECT_TRUE(backgrounds[0].on);
    EXPECT_FALSE(backgrounds[1].on);
    EXPECT_TRUE(backgrounds[2].on);
}

TEST_F(EngineTest, ThePictureUnderTheCardIsMadeBeforeTheFirstFrameAndBeforeANewBackgroundShows)
{
    // Made by a frame, it would hold up the drawing of that frame and of those behind it. At
    // the start, no screen frame has come yet; for a new background, the drawing is held up.
    const auto gate = gatedDrawing();
    running(SyntheticDevices::camera());
    auto c = composition();
    c.background = Background::look(BackgroundKind::color({1, 0, 0}));
    startComposed(c);
    const std::size_t atStart = engine->cardPicturesMade();
    EXPECT_EQ(atStart, 1u);
    feedScreen();
    ASSERT_TRUE(waitForFrames(5));
    EXPECT_EQ(engine->cardPicturesMade(), atStart) << "a frame made the picture under the card again";

    gate->close();
    engine->setBackground(Background::look(BackgroundKind::color({0, 0, 1})));
    EXPECT_TRUE(waitUntil([&] { return engine->cardPicturesMade() == atStart + 1; }))
        << "the new background's picture under the card waited for a frame";
    gate->open();
    const int written = engine->progress()->frames;
    ASSERT_TRUE(waitForFrames(written + 5));
    EXPECT_EQ(engine->cardPicturesMade(), atStart + 1);
    ASSERT_EQ(engine->stopRecording(), moviePath());
}

TEST_F(EngineTest, ASourceMovieThatCannotBeMadeLeavesATakeWithoutAProject)
{
    // The project's folder would have to be where a file is.
    QFile blocker(path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    stepTheClock();
    running(SyntheticDevices::camera());
    auto c = composition();
    c.project->sourceURL = path("blocker/source.mov");
    startComposed(c);
    engine->appendScreenFrame(TestPattern::make(kScreenWidth, kScreenHeight, 0), stepped->now());
    stepFrames(20);
    ASSERT_EQ(engine->stopRecording(), moviePath());
    EXPECT_FALSE(engine->takeFinishedProject());
    expectEveryFrame(ffprobePacketTimes(moviePath(), 0), "movie", 15);
}

TEST_F(EngineTest, APlainTakeKeepsNoPictureNorProjectAndASecondStopIsRefused)
{
    running(SyntheticDevices::camera());
    engine->startRecording(moviePath(), false, false, QSizeF(640, 360), std::nullopt);
    ASSERT_TRUE(waitForFrames(3));
    EXPECT_EQ(engine->currentFrame(), nullptr);
    EXPECT_EQ(engine->stopRecording(), moviePath());
    EXPECT_FALSE(engine->takeFinishedProject());
    EXPECT_FALSE(engine->progress());
    try {
        engine->stopRecording();
        FAIL() << "a second stop went through";
    } catch (const CaptureError& e) {
        EXPECT_EQ(e.kind(), CaptureError::Kind::notRecording);
        EXPECT_EQ(e.message(), "Not recording.");
    }
    EXPECT_EQ(ffprobeStreams(moviePath()).size(), 1);
}

// A scripted camera and microphone that the test feeds at chosen session times.
class ScriptedTake : public EngineTest {
protected:
    void start(std::optional<CaptureEngine::Composition> composition, double clockOffset)
    {
        running(camera);
        engine->setMicrophone(microphone);
        engine->session()->setSyntheticClockOffset(clockOffset);
        ASSERT_TRUE(camera->waitUntilRunning());
        ASSERT_TRUE(microphone->waitUntilRunning());
        engine->startRecording(moviePath(), true, false, QSizeF(640, 360), composition);
    }
    void pushSound(const MediaTime& time)
    {
        microphone->audio(std::make_shared<media::AudioBuffer>(
            tone(AudioDataOutput::format, time, 480, 1000, 0.25)));
        ASSERT_TRUE(waitUntil([&] { return engine->progress()->audioBuffersReceived >= 1; }));
    }

    std::shared_ptr<ScriptedDevice> camera =
        ScriptedDevice::camera("Scripted Camera", {{640, 360, {FrameRateRange::between(30, 30)}}});
    std::shared_ptr<ScriptedDevice> microphone = ScriptedDevice::microphone("Scripted Microphone");
};

TEST_F(ScriptedTake, TheAudioOffsetRunsFromTheFirstCameraFrameToTheFirstMicrophoneBuffer)
{
    start(std::nullopt, 0);
    camera->video(TestPattern::make(640, 360, 0), MediaTime(100000, 1000));
    ASSERT_TRUE(waitForFrames(1));
    EXPECT_FALSE(engine->progress()->audioOffset);
    pushSound(MediaTime(100020, 1000));
    ASSERT_TRUE(engine->progress()->audioOffset);
    EXPECT_NEAR(*engine->progress()->audioOffset, 0.020, 1e-9);
}

TEST_F(ScriptedTake, AMicrophoneOffTheHostClockByMoreThanAMillisecondIsMovedInAComposedTakeOnly)
{
    struct Case {
        bool composed;
        double clockOffset;
        double audioOffset; // the sound's first time less the camera's, both from the same instant
    };
    const Case cases[] = {{true, 0.0005, 0}, {true, 0.003, -0.003}, {false, 0.003, 0}, {false, 0.0005, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.composed ? "composed" : "plain") << " take, " << c.clockOffset << " s");
        QFile::remove(moviePath());
        std::optional<CaptureEngine::Composition> comp;
        if (c.composed) {
            comp = composition();
            comp->project.reset();
        }
        start(comp, c.clockOffset);
        const MediaTime now = camera->clock().now();
        camera->video(TestPattern::make(640, 360, 0), now);
        pushSound(now);
        const auto progress = engine->progress();
        ASSERT_TRUE(progress->audioOffset);
        EXPECT_NEAR(*progress->audioOffset, c.audioOffset, 1e-6);
        engine->stopRecording();
        engine.reset();
    }
}

TEST_F(EngineTest, DarkFramesOfACameraSwitchedToMidTakeAreSkippedForFiveSeconds)
{
    running(SyntheticDevices::camera());
    engine->startRecording(moviePath(), false, false, QSizeF(640, 360), std::nullopt);
    ASSERT_TRUE(waitForFrames(5));
    const auto external = SyntheticDevices::externalCamera();
    external->setDarkFrames(true);
    engine->setCamera(external);
    ASSERT_TRUE(waitUntil([&] { return engine->progress()->skippedWarmupFrames >= 5; }));
    const auto before = *engine->progress();
    ASSERT_TRUE(waitUntil([&] { return engine->progress()->skippedWarmupFrames >= before.skippedWarmupFrames + 5; }));
    EXPECT_EQ(engine->progress()->frames, before.frames);

    clock.moveAhead(6);
    ASSERT_TRUE(waitForFrames(before.frames + 5));
    const int skipped = engine->progress()->skippedWarmupFrames;
    ASSERT_TRUE(waitForFrames(before.frames + 10));
    EXPECT_EQ(engine->progress()->skippedWarmupFrames, skipped);
    EXPECT_EQ(engine->stopRecording(), moviePath());
}

TEST_F(EngineTest, ACameraInTheDarkLongAfterItsSwitchIsRecorded)
{
    const auto camera = SyntheticDevices::camera();
    camera->setDarkFrames(true);
    running(camera);
    clock.moveAhead(6);
    engine->startRecording(moviePath(), false, false, QSizeF(640, 360), std::nullopt);
    ASSERT_TRUE(waitForFrames(10));
    EXPECT_EQ(engine->progress()->skippedWarmupFrames, 0);
    EXPECT_EQ(engine->stopRecording(), moviePath());
    eachFrame(moviePath(), [](double, const PixelBuffer& frame) {
        EXPECT_TRUE(near(colourAt(frame, kFieldX, kFieldY), {0, 0, 0}, 12));
    });
}

TEST(CaptureEngineBackend, TheSyntheticDevicesVariableChoosesTheScriptedPointerAndItsArrow)
{
    struct Form {
        const char* value;
        bool screen;
    };
    for (const Form& form : {Form{"1", true}, Form{"camera,microphone,screen", true}, Form{"screen", true},
                             Form{"camera,microphone", false}, Form{"", false}}) {
        SCOPED_TRACE(form.value);
        const auto backend = CaptureEngine::Backend::system(SyntheticChoice::parse(form.value));
        EXPECT_EQ(dynamic_cast<SyntheticPointer*>(backend.pointer.get()) != nullptr, form.screen);
        EXPECT_EQ(dynamic_cast<SyntheticCursorSource*>(backend.cursors.get()) != nullptr, form.screen);
        if (!form.screen) // the display's pointer, or none without a display
            EXPECT_TRUE(!backend.pointer || dynamic_cast<X11PointerSource*>(backend.pointer.get()));
        ASSERT_TRUE(backend.cursors);
        ASSERT_TRUE(backend.hostSeconds);
    }
}

// Everything synthetic, as the variable's "1" gives it: the devices the discovery finds and the
// backend of that choice make a composed take with sound, a pointer and its clicks.
// The system's backend with every synthetic device, running on their own clocks as a script's
// take does: judged in real time.
class RealTimeSyntheticTake : public EngineTest {};

TEST_F(RealTimeSyntheticTake, AllSyntheticDevicesRecordAComposedTakeWithSoundAndClicks)
{
    const auto choice = SyntheticChoice::parse("1");
    const auto cameras = DiscoverySession(DeviceRules::cameraDeviceTypes(), MediaType::video, choice).devices();
    const auto microphones =
        DiscoverySession({DeviceType::builtInMicrophone, DeviceType::external}, MediaType::audio, choice).devices();
    ASSERT_FALSE(cameras.empty());
    ASSERT_FALSE(microphones.empty());
    engine = CaptureEngine::make(CaptureEngine::Backend::system(choice));
    engine->configureOutputs();
    engine->setCamera(cameras.front());
    engine->setMicrophone(microphones.front());
    engine->startRunning();
    auto c = composition();
    c.project->screenSize = QSizeF(1920, 1080);
    engine->startRecording(moviePath(), true, false, QSizeF(640, 360), c);
    engine->setScreenRegion(QRectF(0, 0, 1920, 1080)); // the backend's pointer circles a 1920 × 1080 screen
    feedScreen(30, 1920, 1080);
    ASSERT_TRUE(waitForFrames(1));
    run(2.5);
    ASSERT_EQ(engine->stopRecording(), moviePath());
    const auto project = engine->takeFinishedProject();
    ASSERT_TRUE(project);

    const QJsonArray streams = ffprobeStreams(moviePath());
    ASSERT_EQ(streams.size(), 2);
    EXPECT_EQ(streams[1].toObject().value("codec_type").toString(), "audio");
    EXPECT_GE(readSound(moviePath()).size(), std::size_t(48000));
    const auto& t = project->timeline;
    EXPECT_GE(t.clicks.size(), 2u);
    EXPECT_TRUE(t.cursorDrawn.value_or(false));
    EXPECT_GT(std::count_if(t.cursorX.begin(), t.cursorX.end(), [](double x) { return x >= 0; }), 30);
}

} // namespace
