// The capture engine against faults: a second start over a live take, writers that fail or
// a program that dies mid-take, background changes that race, devices that go away, pictures
// and rectangles that make no sense, and an engine let go on its own queues.
#include "EngineFixture.h"

#include "core/project/RecordingRecovery.h"
#include "platform/capture/synthetic/TestPattern.h"
#include "platform/image/Bitmap.h"
#include "support/MediaFixtures.h"
#include "support/ScriptedDevice.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

#include <csignal>
#include <random>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace kestrine;
using namespace kestrine::test;
using namespace kestrine::platform;
using namespace kestrine::platform::capture;
using kestrine::platform::image::PixelBuffer;
using kestrine::platform::image::PixelFormat;
using kestrine::platform::media::MediaTime;
using Scene = CaptureEngine::Scene;
using Background = CaptureEngine::Composition::Background;

// Every number of the timeline is finite.
void expectFinite(const RecordingTimeline& t)
{
    std::vector<double> all{t.duration};
    for (const auto* values : {&t.sampleTimes, &t.cursorX, &t.cursorY, &t.bubbleX, &t.bubbleY, &t.bubbleW, &t.bubbleH})
        all.insert(all.end(), values->begin(), values->end());
    for (const auto& c : t.clicks)
        all.insert(all.end(), {c.time, c.x, c.y});
    for (const auto& z : t.manualZooms)
        all.insert(all.end(), {z.start, z.end.value_or(0), z.box.x(), z.box.y(), z.box.width(), z.box.height()});
    for (const auto& s : t.scenes)
        all.push_back(s.time);
    for (const auto& b : t.backgrounds)
        all.push_back(b.time);
    all.push_back(t.pixelsPerPoint.value_or(1));
    for (double v : all)
        ASSERT_TRUE(std::isfinite(v));
}

// Frames of random noise, which no encoder can make small.
std::vector<std::shared_ptr<const PixelBuffer>> noiseFrames(int width, int height, int count)
{
    std::mt19937 random(11);
    std::vector<std::shared_ptr<const PixelBuffer>> frames;
    for (int f = 0; f < count; ++f) {
        auto frame = PixelBuffer::create(PixelFormat::BGRA, width, height);
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(frame->mutableData() + std::size_t(y) * frame->bytesPerRow());
            for (int x = 0; x < width; ++x)
                row[x] = random() | 0xff000000u;
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Hands `frames` to the engine in turn, 30 a second, until it is destroyed.
class Feeder {
public:
    Feeder(std::shared_ptr<CaptureEngine> engine, std::vector<std::shared_ptr<const PixelBuffer>> frames)
        : thread_([this, engine, frames = std::move(frames)] {
              for (std::size_t n = 0; !stop_; ++n) {
                  engine->appendScreenFrame(frames[n % frames.size()], HostClock::now());
                  std::this_thread::sleep_for(std::chrono::milliseconds(33));
              }
          })
    {
    }
    ~Feeder()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// ---- A second start ----

TEST_F(EngineTest, ASecondStartOverALiveTakeIsRefusedAndTheTakeGoesOnUntouched)
{
    stepTheClock();
    running(SyntheticDevices::camera());
    startComposed(composition());
    engine->appendScreenFrame(TestPattern::make(kScreenWidth, kScreenHeight, 0), stepped->now());
    stepFrames(5);
    // Another file, and the take's own file: the same project's source movie either way.
    for (const QString& other : {path("second.mov"), moviePath()}) {
        try {
            engine->startRecording(other, true, false, QSizeF(320, 180), composition());
            FAIL() << "a second take started";
        } catch (const RecorderError& e) {
            EXPECT_EQ(e, RecorderError::cannotCreateWriter("a take is already recording"));
            EXPECT_EQ(e.message(), "Could not create the recording file: a take is already recording");
        }
    }
    EXPECT_FALSE(QFile::exists(path("second.mov")));
    stepFrames(40);
    ASSERT_EQ(engine->stopRecording(), moviePath());
    const auto project = engine->takeFinishedProject();
    ASSERT_TRUE(project);
    const QJsonArray movie = ffprobeStreams(moviePath());
    ASSERT_EQ(movie.size(), 1); // no microphone track: the first take's settings
    EXPECT_EQ(movie[0].toObject().value("width").toInt(), 640);
    expectEveryFrame(ffprobePacketTimes(moviePath(), 0), "movie");
    expectEveryFrame(ffprobePacketTimes(sourcePath(), 0), "source screen");
    EXPECT_NEAR(ffprobePacketTimes(sourcePath(), 0).back(), ffprobePacketTimes(moviePath(), 0).back(), 0.1);
}

TEST_F(EngineTest, OfStartsAtTheSameMomentExactlyOneRecords)
{
    running(SyntheticDevices::camera());
    constexpr int starts = 8;
    std::atomic<int> ready{0};
    std::vector<int> outcome(starts, -1); // 1 recorded, 0 refused as a take already recording
    std::vector<std::thread> threads;
    for (int i = 0; i < starts; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (ready < starts) {
            }
            try {
                engine->startRecording(path(QStringLiteral("take%1.mov").arg(i)), false, false, QSizeF(320, 180),
                                       std::nullopt);
                outcome[std::size_t(i)] = 1;
            } catch (const RecorderError& e) {
                outcome[std::size_t(i)] = e == RecorderError::cannotCreateWriter("a take is already recording") ? 0 : 2;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(std::count(outcome.begin(), outcome.end(), 1), 1);
    EXPECT_EQ(std::count(outcome.begin(), outcome.end(), 0), starts - 1);
    ASSERT_TRUE(waitForFrames(5));
    const QString url = engine->stopRecording();
    for (int i = 0; i < starts; ++i) {
        const QString file = path(QStringLiteral("take%1.mov").arg(i));
        EXPECT_EQ(QFile::exists(file), file == url) << file.toStdString();
    }
    EXPECT_EQ(ffprobeStreams(url).size(), 1);
}

// ---- Writers that fail ----

// Exit statuses of a child's take on a disk that fills up.
enum ChildStatus {
    childOK = 0,
    childCannotLimit = 10,
    childCannotStart,
    childNeverFailed,
    childStopDidNotFail,
    childReportedTwice,
    childLostProject,
};

// Takes in a child process: one on a disk that fills up, one killed as a crash would end it.
class RealTimeChildTake : public EngineTest {
protected:
    // A composed take with a project whose movie (noise at 14 Mbit/s) outgrows `limit` bytes
    // after its first fragment, while the source movie's screen track is `screenSize`. The
    // writer's failure is reported once, and stopping throws writerFailed.
    int takeOnAFullDisk(const QString& movie, const QString& source, QSizeF screenSize, rlim_t limit)
    {
        const rlimit small{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &small) != 0 || signal(SIGXFSZ, SIG_IGN) == SIG_ERR)
            return childCannotLimit;
        running(SyntheticDevices::camera());
        auto failures = std::make_shared<std::atomic<int>>(0);
        engine->setOnWriterFailure([failures](const media::MediaError&) { ++*failures; });
        CaptureEngine::Composition composition;
        composition.project = CaptureEngine::Composition::Project{source, screenSize};
        try {
            engine->startRecording(movie, false, false, QSizeF(640, 360), composition);
        } catch (const std::exception&) {
            return childCannotStart;
        }
        engine->setScreenRegion(QRectF(0, 0, 640, 360));
        int status = childOK;
        {
            Feeder feeder(engine, noiseFrames(640, 360, 6));
            if (!waitUntil([&] { return *failures > 0; }) && !waitUntil([&] { return *failures > 0; }))
                return childNeverFailed;
            std::this_thread::sleep_for(std::chrono::milliseconds(500)); // more refused frames
        }
        try {
            engine->stopRecording();
            status = childStopDidNotFail;
        } catch (const RecorderError& e) {
            if (e.kind() != RecorderError::Kind::writerFailed)
                status = childStopDidNotFail;
        }
        if (status == childOK && *failures != 1)
            status = childReportedTwice;
        if (status == childOK && !engine->takeFinishedProject())
            status = childLostProject;
        return status;
    }

    // A composed take with the microphone and the bubble, killed about `seconds` after its
    // first frame.
    void killedTake(double seconds)
    {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            running(SyntheticDevices::camera(), true);
            engine->startRecording(moviePath(), true, false, QSizeF(640, 360), composition());
            engine->setScreenRegion(QRectF(0, 0, kScreenWidth, kScreenHeight));
            engine->setBubbleFrame(QRectF(480, 200, 120, 120));
            feedScreen();
            waitUntil([&] { return engine->progress()->frames > 0; });
            const char one = 1;
            if (write(ready[1], &one, 1) != 1)
                _exit(2);
            for (;;)
                pause(); // the parent ends it
        }
        close(ready[1]);
        char one = 0;
        ASSERT_EQ(read(ready[0], &one, 1), 1) << "the take did not start";
        close(ready[0]);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
};

TEST_F(RealTimeChildTake, AMovieThatFillsTheDiskIsReportedOnceAndRecoveredBesideItsFinishedSourceMovie)
{
    struct Case {
        const char* name;
        QSizeF screenSize;
        bool sourceFits; // the source movie stays within the limit
    };
    const Case cases[] = {{"source fits", QSizeF(64, 36), true}, {"source full too", QSizeF(640, 360), false}};
    const rlim_t limit = 4'000'000;
    std::vector<pid_t> children;
    for (const Case& c : cases) {
        const QString folder = path(c.name);
        ASSERT_TRUE(QDir().mkpath(folder));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            _exit(takeOnAFullDisk(folder + "/take.mov", folder + "/.kestrine/take/source.mov", c.screenSize, limit));
        children.push_back(child);
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        int status = 0;
        ASSERT_EQ(waitpid(children[i], &status, 0), children[i]);
        ASSERT_TRUE(WIFEXITED(status)) << "the take died of signal " << WTERMSIG(status);
        ASSERT_EQ(WEXITSTATUS(status), childOK);

        const QString movie = path(c.name) + "/take.mov";
        const QString source = path(c.name) + "/.kestrine/take/source.mov";
        // Nothing was deleted: the source movie was finished when it fitted, and kept as the
        // crash left it when it did not.
        ASSERT_TRUE(QFile::exists(source));
        if (c.sourceFits) {
            QJsonObject format;
            EXPECT_EQ(ffprobeStreams(source, &format).size(), 2);
            // Finished, it lasts the whole take: past the movie's failure at its second
            // fragment (6 s), where an unfinished one would end at its first (5 s).
            EXPECT_GE(format.value("duration").toString().toDouble(), 6.0);
        }
        ASSERT_TRUE(QFile::exists(movie));
        const auto outcome = RecordingRecovery::recover(movie);
        const auto* recovered = std::get_if<RecordingRecovery::Recovered>(&outcome);
        ASSERT_TRUE(recovered) << outcome.index() << " "
                               << (std::holds_alternative<RecordingRecovery::Failed>(outcome)
                                       ? std::get<RecordingRecovery::Failed>(outcome).reason.toStdString()
                                       : "") << " size " << QFileInfo(movie).size();
        // Its first fragment, up to 1 s (fewer frames when the machine is busy).
        EXPECT_GE(recovered->seconds, 0.5);
        EXPECT_GE(ffprobePacketTimes(movie, 0).size(), 5u);
    }
}

TEST_F(RealTimeChildTake, ATakeKilledAfterSevenSecondsIsRecoveredWithItsTitlesAndItsSourceMovieReadsToFive)
{
    killedTake(7);
    const auto outcome = RecordingRecovery::recover(moviePath());
    const auto* recovered = std::get_if<RecordingRecovery::Recovered>(&outcome);
    ASSERT_TRUE(recovered) << RecordingRecovery::url(outcome).toStdString();
    // The movie's fragments end at 1 s and then every 5 s: the one that ends at 6 s is on disk.
    EXPECT_GE(recovered->seconds, 6 - 1.0 / 30);
    const QJsonArray streams = ffprobeStreams(moviePath());
    ASSERT_EQ(streams.size(), 2);
    const auto audio = media::Asset::make(moviePath())->tracks(media::MediaType::audio);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].title, QString("Microphone"));

    // The source movie's first fragment ends at 5 s (its last frames may be missing on a busy
    // machine).
    double last = 0;
    int frames = 0;
    eachFrame(sourcePath(), [&](double t, const PixelBuffer&) {
        last = std::max(last, t);
        ++frames;
    });
    EXPECT_GE(last, 4.8);
    EXPECT_GE(frames, 60);
}

// ---- Background changes that race ----

// The colour at the lower left corner of the movie's last frame that is not a flash: the
// background's, or without one the screen's own (its first field), drawn plainly over the
// whole frame.
std::array<double, 3> lastCorner(const QString& movie)
{
    std::array<double, 3> corner{};
    eachFrame(movie, [&](double, const PixelBuffer& frame) {
        const auto c = colourAt(frame, 4, frame.height() - 5);
        if (!near(c, {255, 255, 255}))
            corner = c;
    });
    return corner;
}

constexpr std::array<double, 3> kScreenRed{230, 40, 40};

// A desktop picture large enough that its backdrop takes a while to make.
image::Bitmap largeWallpaper()
{
    QImage picture(4000, 3000, QImage::Format_RGB32);
    picture.fill(QColor(0, 200, 0));
    return image::Bitmap::fromQImage(picture);
}

TEST_F(EngineTest, OnlyTheLatestBackgroundOfTheTakeLands)
{
    // How long the slow picture takes, so the test waits until it would have landed.
    const auto started = std::chrono::steady_clock::now();
    FrameRenderer().makeBackdrop(largeWallpaper(), QSizeF(640, 360));
    const auto slow = std::chrono::steady_clock::now() - started;

    struct Case {
        const char* name;
        std::vector<Background> changes;
        std::array<double, 3> corner; // lower left of the last frames
        bool on;                      // the timeline's last background change
    };
    const Case cases[] = {
        {"slow picture, then a colour", {Background::wallpaper(largeWallpaper()), Background::look(BackgroundKind::color({0, 0, 1}))},
         {0, 0, 255}, true},
        {"slow picture, then none", {Background::wallpaper(largeWallpaper()), Background::none()}, kScreenRed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        running(SyntheticDevices::camera());
        QFile::remove(moviePath());
        auto comp = composition();
        comp.background = Background::look(BackgroundKind::color({1, 0, 0}));
        startComposed(comp);
        feedScreen();
        ASSERT_TRUE(waitForFrames(5));
        for (const auto& change : c.changes)
            engine->setBackground(change);
        std::this_thread::sleep_for(3 * slow + std::chrono::milliseconds(500));
        ASSERT_EQ(engine->stopRecording(), moviePath());
        screen.reset();
        const auto project = engine->takeFinishedProject();
        ASSERT_TRUE(project);
        EXPECT_TRUE(near(lastCorner(moviePath()), c.corner, 12));
        ASSERT_FALSE(project->timeline.backgrounds.empty());
        EXPECT_EQ(project->timeline.backgrounds.back().on, c.on);
    }
}

TEST_F(EngineTest, ABackgroundStillBeingMadeWhenItsTakeEndsStaysOutOfTheNextTake)
{
    const auto started = std::chrono::steady_clock::now();
    FrameRenderer().makeBackdrop(largeWallpaper(), QSizeF(640, 360));
    const auto slow = std::chrono::steady_clock::now() - started;

    running(SyntheticDevices::camera());
    auto comp = composition();
    comp.background = Background::none();
    startComposed(comp);
    feedScreen();
    ASSERT_TRUE(waitForFrames(5));
    engine->setBackground(Background::wallpaper(largeWallpaper()));
    ASSERT_EQ(engine->stopRecording(), moviePath());

    // The next take, of the same size and without a background.
    QFile::remove(moviePath());
    startComposed(comp);
    std::this_thread::sleep_for(3 * slow + std::chrono::milliseconds(500));
    ASSERT_EQ(engine->stopRecording(), moviePath());
    const auto project = engine->takeFinishedProject();
    ASSERT_TRUE(project);
    EXPECT_FALSE(project->backdrop);
    ASSERT_EQ(project->timeline.backgrounds.size(), 1u);
    EXPECT_FALSE(project->timeline.backgrounds[0].on);
    EXPECT_TRUE(near(lastCorner(moviePath()), kScreenRed, 12));
}

// ---- Devices that go away ----

TEST_F(EngineTest, ACameraUnpluggedOrSilentMidTakeLeavesTheTakeRunningUntilItComesBack)
{
    stepTheClock();
    const auto camera = SyntheticDevices::camera();
    running(camera);
    startComposed(composition());
    engine->setBubbleFrame(QRectF(480, 200, 100, 100));
    engine->appendScreenFrame(TestPattern::make(kScreenWidth, kScreenHeight, 0), stepped->now());
    stepFrames(5);

    struct Fault {
        const char* name;
        std::function<void()> begin;
        std::function<void()> end;
    };
    const Fault faults[] = {
        {"unplugged", [&] { camera->disconnect(); },
         [&] {
             camera->reconnect();
             engine->setCamera(camera); // as the recorder does when the camera returns
         }},
        {"silent", [&] { camera->setStopsDelivering(true); }, [&] { camera->setStopsDelivering(false); }},
    };
    // Steps until the camera's health reads `healthy` (as many as a busy machine needs to bring
    // the camera down or up again); false when it never did.
    const auto stepUntil = [&](const std::function<bool(double)>& healthy) {
        for (int i = 0; i < 600; ++i) {
            stepFrames(1); // the screen goes on
            if (HasFatalFailure())
                return false;
            if (healthy(engine->cameraHealth().sinceFrame))
                return true;
        }
        return false;
    };
    // Steps until the source movie has a camera frame later than movie time `after`: a busy
    // machine's scaling can fall so far behind that it loses every camera frame of a short run,
    // and the faults' two gaps in the source movie would then read as one.
    const auto stepUntilSourceCameraAfter = [&](double after) {
        for (int i = 0; i < 600; ++i) {
            stepFrames(1);
            if (HasFatalFailure())
                return false;
            const auto latest = engine->progress()->sourceCameraSeconds;
            if (latest && *latest > after)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(stepUntilSourceCameraAfter(-1)) << "no camera frame in the source movie before the faults";
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        fault.begin();
        ASSERT_TRUE(stepUntil([](double since) { return since > 0.5; }));
        const double away = engine->progress()->seconds; // the camera has been away for a while here
        fault.end();
        ASSERT_TRUE(stepUntil([](double since) { return since < 0.1; }));
        stepFrames(15);
        ASSERT_TRUE(stepUntilSourceCameraAfter(away)) << "no camera frame in the source movie after it came back";
    }
    ASSERT_EQ(engine->stopRecording(), moviePath());
    expectEveryFrame(ffprobePacketTimes(moviePath(), 0), "movie");
    // Camera frames before, between and after the faults, with a gap of the source track where
    // each fault was (frames are lost to the source movie when its scaling falls behind, but
    // none is made up while the camera is away).
    const auto cameraTrack = ffprobePacketTimes(sourcePath(), 1);
    EXPECT_GE(cameraTrack.size(), 3u);
    const auto cameraGaps = gaps(cameraTrack);
    EXPECT_GE(std::count_if(cameraGaps.begin(), cameraGaps.end(), [](double g) { return g > 0.4; }), 2);
}

// ---- Pictures and rectangles that make no sense ----

TEST_F(EngineTest, OddPicturesAndRectanglesNeverReachTheTimelineAsNonFiniteNumbers)
{
    const auto camera = ScriptedDevice::camera("Scripted Camera", {{640, 360, {FrameRateRange::between(30, 30)}}});
    running(camera);
    ASSERT_TRUE(camera->waitUntilRunning());
    startComposed(composition());
    engine->setBubbleFrame(QRectF(480, 200, 100, 100));

    // NV12 and odd-sized screen frames.
    auto nv12 = PixelBuffer::create(PixelFormat::NV12, 333, 201);
    nv12->fill(200, 30, 30, 255);
    auto odd = TestPattern::make(333, 187, 3);
    // Camera frames the same, and one without pixels.
    const std::shared_ptr<const PixelBuffer> cameraFrames[] = {nv12, odd, nullptr, TestPattern::make(640, 360, 1)};

    const std::optional<QRectF> rectangles[] = {
        QRectF(0, 0, 0, 360), QRectF(NAN, 0, 640, 360), QRectF(0, 0, INFINITY, INFINITY), QRectF(),
        QRectF(-1e300, -1e300, 1e300, 1e300), std::nullopt};
    int step = 0;
    auto feed = [&] {
        for (int i = 0; i < 6; ++i) {
            const MediaTime now = camera->clock().now();
            camera->video(cameraFrames[std::size_t(step++) % 4], now);
            engine->appendScreenFrame(i % 2 ? std::shared_ptr<const PixelBuffer>(nv12) : odd, HostClock::now());
            run(1.0 / 30);
        }
    };
    for (const auto& r : rectangles) {
        engine->setScreenRegion(r);
        feed();
        engine->setBubbleFrame(r);
        feed();
        engine->setManualZoom(r);
        feed();
        engine->setScene(Scene::camera);
        feed();
        engine->setScene(Scene::screen);
        engine->setScreenRegion(QRectF(0, 0, kScreenWidth, kScreenHeight));
        engine->setManualZoom(r);
        feed();
    }
    ASSERT_EQ(engine->stopRecording(), moviePath());
    const auto project = engine->takeFinishedProject();
    ASSERT_TRUE(project);
    expectFinite(project->timeline);
    EXPECT_GE(project->timeline.sampleTimes.size(), 30u);
    const QJsonArray movie = ffprobeStreams(moviePath());
    ASSERT_EQ(movie.size(), 1);
    EXPECT_GE(ffprobePacketTimes(moviePath(), 0).size(), 60u);
    EXPECT_EQ(ffprobeStreams(sourcePath()).size(), 2);
}

TEST_F(EngineTest, AnOutputSizeOfNothingIsRefusedAndAnOddOneMadeEven)
{
    struct Case {
        QSizeF size;
        int width; // 0: refused
        int height;
    };
    const Case cases[] = {{QSizeF(0, 0), 0, 0},         {QSizeF(NAN, 360), 0, 0},     {QSizeF(-640, 360), 0, 0},
                          {QSizeF(1, 1), 0, 0},         {QSizeF(641.7, 361.2), 640, 360},
                          {QSizeF(333, 187), 332, 186}};
    running(SyntheticDevices::camera());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << " x " << c.size.height());
        QFile::remove(moviePath());
        if (c.width == 0) {
            EXPECT_THROW(engine->startRecording(moviePath(), false, false, c.size, composition()), RecorderError);
            EXPECT_FALSE(engine->progress());
            EXPECT_FALSE(QFile::exists(moviePath()));
            continue;
        }
        engine->startRecording(moviePath(), false, false, c.size, composition());
        engine->setScreenRegion(QRectF(0, 0, kScreenWidth, kScreenHeight));
        engine->appendScreenFrame(TestPattern::make(kScreenWidth, kScreenHeight, 1), HostClock::now());
        ASSERT_TRUE(waitForFrames(5));
        ASSERT_EQ(engine->stopRecording(), moviePath());
        const QJsonArray movie = ffprobeStreams(moviePath());
        ASSERT_EQ(movie.size(), 1);
        EXPECT_EQ(movie[0].toObject().value("width").toInt(), c.width);
        EXPECT_EQ(movie[0].toObject().value("height").toInt(), c.height);
        const auto project = engine->takeFinishedProject();
        ASSERT_TRUE(project);
        expectFinite(project->timeline);
    }
}

// ---- An engine let go on its own queues ----

// The last reference to the engine is dropped by `release`, which the engine runs on one of
// its queues; the engine goes without a hang, and its take is left as a crash leaves it.
class Release : public EngineTest {
protected:
    using Holder = std::shared_ptr<std::shared_ptr<CaptureEngine>>;
    void releasedBy(const std::function<void(CaptureEngine&, Holder)>& arrange)
    {
        running(SyntheticDevices::camera(), true);
        startComposed(composition());
        feedScreen();
        ASSERT_TRUE(waitForFrames(45));
        const std::weak_ptr<CaptureEngine> weak = engine;
        auto holder = std::make_shared<std::shared_ptr<CaptureEngine>>(engine);
        arrange(*engine, holder);
        holder.reset();
        engine.reset();
        EXPECT_TRUE(waitUntil([&] { return weak.expired(); }));
        screen.reset();
    }
};

TEST_F(Release, OnTheMediaQueueWhileItRecords)
{
    releasedBy([](CaptureEngine& e, Holder holder) {
        e.setScreenLatencyObserver([holder](double) { holder->reset(); });
    });
    // Dropped mid-take, the movie is what a crash leaves: its first fragment reads.
    EXPECT_GE(ffprobeStreams(moviePath()).size(), 1);
}

TEST_F(Release, OnTheSessionQueue)
{
    releasedBy([](CaptureEngine& e, Holder holder) {
        e.setCamera(SyntheticDevices::externalCamera(), [holder](std::exception_ptr) { holder->reset(); });
    });
}

TEST_F(Release, WhenItsStopCompletes)
{
    auto url = std::make_shared<QString>();
    releasedBy([url](CaptureEngine& e, Holder holder) {
        e.stopRecording([holder, url](CaptureEngine::StopResult result) {
            if (const auto* u = std::get_if<QString>(&result))
                *url = *u;
            holder->reset();
        });
    });
    EXPECT_EQ(*url, moviePath());
    EXPECT_EQ(ffprobeStreams(moviePath()).size(), 1);
}

} // namespace
