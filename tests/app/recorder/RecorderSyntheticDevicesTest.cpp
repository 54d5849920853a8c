// The recorder model over this system's own services, with every device synthetic
// (KESTRINE_SYNTHETIC_DEVICES=1) and the real capture engine: start-up as the program runs it,
// the level meter following the synthetic microphone's tone, and an attached device awaited
// before it appears, arriving through the device catalog's change reports.
#include "app/capture/DeviceCatalog.h"
#include "app/recorder/RecorderModel.h"
#include "core/audio/AudioMeter.h"
#include "platform/capture/SyntheticChoice.h"
#include "platform/capture/synthetic/SyntheticDevices.h"
#include "platform/foundation/UserDefaults.h"
#include "support/MainLoop.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace kestrine::test {
namespace {

using platform::capture::SyntheticChoice;
namespace SyntheticDevices = platform::capture::SyntheticDevices;

const QString launchLine = QStringLiteral(
    "launch: mode=camera screenPermission=true cameras=[Synthetic Camera, Synthetic External Camera] "
    "mics=[Synthetic Microphone] selectedMic=Synthetic Microphone");

// Each test runs as a program of its own (CTest), so the device choice read at the first use is
// the synthetic one; a run of several tests in one program keeps whichever came first.
bool devicesAreSynthetic()
{
    static const bool synthetic = [] {
        setenv("KESTRINE_SYNTHETIC_DEVICES", "1", 1);
        return SyntheticChoice::current() == SyntheticChoice::all();
    }();
    return synthetic;
}

// Runs the main loop for `milliseconds`, for what must not happen.
void runFor(int milliseconds)
{
    QTest::qWait(milliseconds);
}

class RecorderSyntheticDevicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!devicesAreSynthetic())
            GTEST_SKIP() << "the device choice of this program was made before this test";
        SyntheticDevices::restore();
        DeviceCatalog::setCameraDiscovery(nullptr);
        DeviceCatalog::setMicrophoneDiscovery(nullptr);
        QDir().mkpath(recordingsFolder());
    }
    void TearDown() override
    {
        model_.reset();
        QCoreApplication::processEvents();
        SyntheticDevices::restore();
        DeviceCatalog::setCameraDiscovery(nullptr);
        DeviceCatalog::setMicrophoneDiscovery(nullptr);
    }

    QString recordingsFolder() const { return home.path() + QStringLiteral("/Recordings"); }

    // The model over the system's services, its settings and folders in the test's home.
    RecorderModel& model()
    {
        if (!model_) {
            RecorderServices services = RecorderServices::system();
            services.recordingsFolder = recordingsFolder();
            services.presetsURL = home.path() + QStringLiteral("/presets.json");
            model_ = std::make_unique<RecorderModel>(std::move(services), defaults.get());
        }
        return *model_;
    }

    // start() run on the main loop to its end.
    void start()
    {
        bool done = false;
        model().start([&] { done = true; });
        ASSERT_TRUE(runMainLoop(60, [&] { return done; }));
    }

    TempHome home;
    std::unique_ptr<platform::UserDefaults> defaults =
        std::make_unique<platform::UserDefaults>(home.path() + QStringLiteral("/recorder.conf"));
    std::unique_ptr<RecorderModel> model_;
};

TEST_F(RecorderSyntheticDevicesTest, StartsOnTheDevicesWithTheMeterFollowingTheToneAndASecondStartIsIdle)
{
    const qsizetype launchesBefore = logLinesWith(launchLine).size();
    start();
    RecorderModel& m = model();
    EXPECT_EQ(m.permission(), PermissionState::granted);
    EXPECT_EQ(m.selectedCameraID(), QStringLiteral("synthetic-camera"));
    EXPECT_EQ(m.selectedMicID(), QStringLiteral("synthetic-microphone"));
    EXPECT_EQ(logLinesWith(launchLine).size(), launchesBefore + 1);

    // Every tick of the meter, as it shows it.
    std::vector<double> shown;
    QObject::connect(&m.live(), &LiveState::micLevelChanged, &m.live(), [&] { shown.push_back(m.live().micLevel()); });
    const double toneLevel = AudioMeter::meterFraction(AudioMeter::decibels(float(SyntheticDevices::microphone()->amplitude)));
    ASSERT_TRUE(runMainLoop(10, [&] { return std::abs(m.live().micLevel() - toneLevel) < 0.005; }));

    // The tone stops: the meter falls by 15 % a tick, down to nothing.
    SyntheticDevices::microphone()->setStopsDelivering(true);
    ASSERT_TRUE(runMainLoop(20, [&] { return m.live().micLevel() < 0.01; }));
    const auto fallStart = std::find_if(shown.rbegin(), shown.rend(), [&](double v) { return v > toneLevel - 0.005; });
    ASSERT_NE(fallStart, shown.rend());
    const std::vector<double> fall(fallStart.base() - 1, shown.end());
    ASSERT_GE(fall.size(), 25u);
    for (std::size_t i = 1; i < fall.size(); ++i)
        EXPECT_NEAR(fall[i], 0.85 * fall[i - 1], 1e-9) << "tick " << i;

    // It comes back: the meter jumps to it at once.
    const std::size_t quiet = shown.size();
    SyntheticDevices::microphone()->setStopsDelivering(false);
    ASSERT_TRUE(runMainLoop(10, [&] { return shown.size() > quiet && shown.back() > 0.5; }));
    const auto rise = std::find_if(shown.begin() + std::ptrdiff_t(quiet), shown.end(),
                                   [&](double v) { return v > shown[quiet - 1] * 0.85 + 1e-9; });
    ASSERT_NE(rise, shown.end());
    EXPECT_NEAR(*rise, toneLevel, 0.005);

    // A second start does nothing, and ends at once.
    const qsizetype cameraLines = logLinesWith(QStringLiteral("camera -> Synthetic Camera")).size();
    bool again = false;
    m.start([&] { again = true; });
    EXPECT_TRUE(again);
    runFor(500);
    EXPECT_EQ(logLinesWith(launchLine).size(), launchesBefore + 1);
    EXPECT_EQ(logLinesWith(QStringLiteral("camera -> Synthetic Camera")).size(), cameraLines);
    EXPECT_EQ(m.selectedCameraID(), QStringLiteral("synthetic-camera"));
    EXPECT_EQ(m.selectedMicID(), QStringLiteral("synthetic-microphone"));
}

TEST_F(RecorderSyntheticDevicesTest, ADeviceAskedForBeforeItAppearsIsPickedWhenTheCatalogReportsIt)
{
    const auto phone = SyntheticDevices::attachedDevice();
    phone->disconnect();
    start();
    RecorderModel& m = model();
    ASSERT_TRUE(runMainLoop(10, [&] { return !m.screenDisplays().empty(); }));
    EXPECT_TRUE(m.screenDevices().empty());

    m.recordDevice();
    EXPECT_EQ(m.mode(), RecordingMode::screen);
    ASSERT_TRUE(m.notice());
    EXPECT_EQ(m.notice()->text, QStringLiteral("Connect your iPhone or iPad with a cable, unlock it and tap Trust. "
                                               "It's picked here as soon as it shows up."));
    // Past the listing start-up asks for 3 s later: from now on only a report lists anew.
    runFor(3500);
    EXPECT_TRUE(m.screenDevices().empty());
    const ScreenSource mainDisplay = m.screenSource();
    ASSERT_TRUE(mainDisplay.asDisplay());

    // Plugged in: the catalog reports it, and the awaited device is picked and announced.
    phone->reconnect();
    const ScreenSource device = ScreenSource::device(phone->uniqueID());
    ASSERT_TRUE(runMainLoop(10, [&] { return m.screenSource() == device; }));
    ASSERT_EQ(m.screenDevices().size(), 1u);
    EXPECT_EQ(m.screenDevices()[0].title, phone->localizedName());
    ASSERT_TRUE(m.notice());
    EXPECT_EQ(m.notice()->text, phone->localizedName() + QStringLiteral(" is ready to record."));
    EXPECT_FALSE(logLinesWith(QStringLiteral("device screen connected: ") + phone->localizedName()).isEmpty());

    // Unplugged: the list loses it and the recording falls back to the main display.
    phone->disconnect();
    ASSERT_TRUE(runMainLoop(10, [&] { return m.screenDevices().empty(); }));
    EXPECT_EQ(m.screenSource(), mainDisplay);
}

// On one processor the pool of worker threads has a single thread; the preview of an attached
// device starts its capture there, so a still asked for must not hold that thread meanwhile.
TEST_F(RecorderSyntheticDevicesTest, AStillOfAnAttachedDeviceComesWhenThePoolHasASingleThread)
{
    const auto phone = SyntheticDevices::attachedDevice();
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(1);
    struct Restore {
        QThreadPool* pool;
        ~Restore() { pool->setMaxThreadCount(QThread::idealThreadCount()); }
    } restore{pool};

    const auto screens = RecorderServices::system().screens;
    // Answers kept apart from this frame: one that comes after a failed wait lands in them.
    using Answer = std::optional<std::optional<QImage>>;
    const auto answer = std::make_shared<Answer>();
    screens->snapshot(ScreenSource::device(phone->uniqueID()), {}, 1280,
                      [answer](std::optional<QImage> picture) { *answer = std::move(picture); });
    ASSERT_TRUE(runMainLoop(20, [&] { return answer->has_value(); }));
    ASSERT_TRUE(answer->value().has_value());
    const QImage still = *answer->value();
    EXPECT_FALSE(still.isNull());
    EXPECT_LE(std::max(still.width(), still.height()), 1280);

    // The pool is free again: a still of a display, which a worker takes, comes too.
    const auto display = std::make_shared<Answer>();
    screens->snapshot(ScreenSource::display(screens->mainDisplayID()), {}, 640,
                      [display](std::optional<QImage> picture) { *display = std::move(picture); });
    ASSERT_TRUE(runMainLoop(20, [&] { return display->has_value(); }));
    EXPECT_TRUE(display->value().has_value());
}

} // namespace
} // namespace kestrine::test
