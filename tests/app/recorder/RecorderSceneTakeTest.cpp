// Scene switches, screenshots and the live device picture in real takes: the model over the real
// engine and screen capture on the synthetic devices, its timers on a clock the test moves in
// step with the wall clock.
#include "RecorderFakes.h"
#include "app/bar/BarPanels.h"

#include "core/project/RecordingProject.h"
#include "platform/capture/SyntheticChoice.h"
#include "support/ExportFixtures.h"
#include "support/TestFiles.h"
#include "support/WriterFixtures.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QThread>

namespace kestrine::test {
namespace {

using platform::capture::SyntheticChoice;

class RecorderSceneTakeTest : public RecorderFixture {
protected:
    void SetUp() override
    {
        // Read once per process, on first use: this test is the first to use it.
        qputenv("KESTRINE_SYNTHETIC_DEVICES", "1");
        if (!(SyntheticChoice::current() == SyntheticChoice::all()))
            GTEST_FAIL() << "the devices of this process were chosen before the test; run it alone";
        RecorderServices real = RecorderServices::system();
        real.clock = clock;
        real.sounds = sounds;
        real.activity = activity;
        real.panels = BarPanels::make(nullptr);
        real.recordingsFolder = recordingsFolder();
        real.presetsURL = home.path() + QStringLiteral("/presets.json");
        model_ = std::make_unique<RecorderModel>(std::move(real), defaults.get());
        bool started = false;
        model_->start([&] { started = true; });
        ASSERT_TRUE(runUntil([&] { return started && model_->selectedCameraID(); }));
    }

    // Moves the model's clock on with the wall clock, in steps of `step` seconds.
    void runFor(double seconds, double step = 0.05)
    {
        for (double t = 0; t < seconds - 1e-9; t += step) {
            QThread::usleep(static_cast<unsigned long>(step * 1e6));
            clock->advance(step);
        }
    }
    // Runs until `ready` holds, for at most 15 s.
    bool runUntil(const std::function<bool()>& ready)
    {
        for (int i = 0; i < 300; ++i) {
            if (ready())
                return true;
            runFor(0.05);
        }
        return ready();
    }
    void startTake()
    {
        bool started = false;
        model().startRecording([&] { started = true; });
        ASSERT_TRUE(runUntil([&] { return started; }));
        ASSERT_TRUE(model().isRecording());
    }
    // The movie of the stopped take.
    QString stopTake()
    {
        const QString movie = model().currentRecordingURL().value_or(QString());
        bool stopped = false;
        model().stopRecording([&] { stopped = true; });
        EXPECT_TRUE(runUntil([&] { return stopped; }));
        return movie;
    }
};

TEST_F(RecorderSceneTakeTest, ACameraTakeWithComputerAudioSwitchesScenesAtTheirTimes)
{
    RecorderModel& m = model();
    m.setSystemAudio(true);
    m.setMode(RecordingMode::camera);
    startTake();
    ASSERT_TRUE(m.canSwitchScene());
    ASSERT_TRUE(m.captureSize());
    // Seconds in the movie so far.
    const auto recorded = [&] {
        const auto progress = m.engine().progress();
        return progress ? progress->seconds : 0.0;
    };
    const auto recordTo = [&](double seconds) { ASSERT_TRUE(runUntil([&] { return recorded() >= seconds; })); };

    // A switch lands in the movie between the seconds recorded when it was asked for and when
    // it had run.
    recordTo(1.0);
    const double screenAsked = recorded();
    m.toggleScene();
    ASSERT_TRUE(runUntil([&] { return m.mode() == RecordingMode::screen && !m.isBusy(); }));
    const double screenShown = recorded();
    runFor(0.3); // the first screen pictures
    m.takeScreenshot();
    ASSERT_TRUE(runUntil([&] { return m.barMessage().has_value(); }));
    EXPECT_EQ(m.barMessage(), QStringLiteral("Screenshot saved"));
    ASSERT_TRUE(m.lastScreenshot());
    EXPECT_EQ(QImageReader(*m.lastScreenshot()).size(), m.captureSize()->toSize());
    recordTo(2.0);

    m.togglePause();
    const double pausedAt = recorded();
    runFor(2.0);
    EXPECT_LT(recorded() - pausedAt, 0.1) << "recorded while paused";
    m.togglePause();
    const double cameraAsked = recorded();
    m.toggleScene();
    ASSERT_TRUE(runUntil([&] { return m.mode() == RecordingMode::camera; }));
    const double cameraShown = recorded();
    recordTo(3.0);
    // About 3 s, and whatever came while the stop wound the take down.
    const double recordedAtStop = recorded();
    QElapsedTimer stopping;
    stopping.start();
    const QString movie = stopTake();
    const double stopSeconds = stopping.elapsed() / 1000.0;
    const double duration = probedDuration(movie);
    EXPECT_GE(duration, 2.9);
    EXPECT_LE(duration, recordedAtStop + stopSeconds + 0.2);
    const RecordingTimeline timeline = RecordingProject::loadTimeline(movie);
    std::vector<double> toScreen, toCamera;
    for (const auto& change : timeline.scenes)
        (change.screen ? toScreen : toCamera).push_back(change.time);
    ASSERT_EQ(toScreen.size(), 1u);
    ASSERT_FALSE(toCamera.empty());
    const double frame = 1.0 / 30;
    EXPECT_GE(toScreen.back(), screenAsked - frame);
    EXPECT_LE(toScreen.back(), screenShown + frame);
    EXPECT_GE(toCamera.back(), cameraAsked - frame);
    EXPECT_LE(toCamera.back(), cameraShown + frame);
    EXPECT_EQ(logLinesWith(QStringLiteral("scene -> screen at 00:0")).filter(QStringLiteral(" source=")).size(), 1);
    EXPECT_EQ(logLinesWith(QStringLiteral("scene -> camera at 00:0")).size(), 1);
    EXPECT_EQ(logLinesWith(QStringLiteral("record paused at 00:0")).size(), 1);
    EXPECT_EQ(logLinesWith(QStringLiteral("record resumed")).size(), 1);
}

TEST_F(RecorderSceneTakeTest, AnAttachedDevicesScreenIsRecordedIntoAFullHDMovieAndShownLive)
{
    RecorderModel& m = model();
    m.recordDevice();
    ASSERT_TRUE(runUntil([&] { return m.screenSource().asDevice() != nullptr; }));
    startTake();
    EXPECT_EQ(m.captureSize(), QSizeF(1179, 2556));
    EXPECT_FALSE(m.captureRegion());
    EXPECT_FALSE(m.hud().isVisible());
    m.zoomIn();
    EXPECT_FALSE(m.zoomSelector().hasPanel());

    runFor(0.5); // the first pictures
    const int before = m.liveFramesShown();
    runFor(2.0, 1.0 / 15);
    EXPECT_NEAR(m.liveFramesShown() - before, 30, 2);
    ASSERT_TRUE(m.live().sourcePreview());
    const QSize shown = m.live().sourcePreview()->size();
    EXPECT_EQ(std::max(shown.width(), shown.height()), 900);
    EXPECT_EQ(shown, QSize(415, 900));

    const QString movie = stopTake();
    QJsonObject format;
    const QJsonArray streams = ffprobeStreams(movie, &format);
    int videos = 0;
    for (const auto& value : streams) {
        const QJsonObject stream = value.toObject();
        if (stream.value(QStringLiteral("codec_type")).toString() != QStringLiteral("video"))
            continue;
        ++videos;
        EXPECT_EQ(stream.value(QStringLiteral("width")).toInt(), 1920);
        EXPECT_EQ(stream.value(QStringLiteral("height")).toInt(), 1080);
    }
    EXPECT_EQ(videos, 1);
}

} // namespace
} // namespace kestrine::test
