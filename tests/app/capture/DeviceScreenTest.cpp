// Attached-device screens over the synthetic phone: allowing and waiting, one capture, and the
// shared preview with its closer on a clock of the test's own.
#include "app/capture/DeviceScreen.h"

#include "core/capture/RecorderError.h"
#include "platform/capture/synthetic/SyntheticDevices.h"
#include "support/TestFiles.h"
#include "support/WriterFixtures.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace kestrine {
namespace {

using namespace platform::capture;
namespace image = platform::image;
namespace media = platform::media;

const SyntheticChoice synthetic = SyntheticChoice::all();

class DeviceScreenTest : public ::testing::Test {
protected:
    void SetUp() override { SyntheticDevices::restore(); }
    void TearDown() override { SyntheticDevices::restore(); }
};

TEST_F(DeviceScreenTest, AllowingLogsOnlyAFailureWithItsStatus)
{
    DeviceScreens::allow(synthetic);
    EXPECT_TRUE(test::logLinesWith("iPhone/iPad screens").isEmpty());
    SyntheticDevices::setAllowStatus(-50);
    DeviceScreens::allow(synthetic);
    SyntheticDevices::setAllowStatus(1852797029);
    DeviceScreens::allow(synthetic);
    EXPECT_EQ(test::logLinesWith("iPhone/iPad screens"),
              (QStringList{"iPhone/iPad screens: allow failed (-50)", "iPhone/iPad screens: allow failed (1852797029)"}));
}

TEST_F(DeviceScreenTest, WaitingLooksUntilTheDeadlineAndOnceAfter)
{
    const auto phone = SyntheticDevices::attachedDevice();
    EXPECT_EQ(DeviceScreens::waitForDevice(0, synthetic), phone);
    phone->disconnect();
    EXPECT_EQ(DeviceScreens::waitForDevice(0, synthetic), nullptr);
    EXPECT_EQ(DeviceScreens::waitForDevice(0, {}), nullptr);
    // Plugged in while it waits.
    std::thread plug([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        phone->reconnect();
    });
    EXPECT_EQ(DeviceScreens::waitForDevice(5, synthetic), phone);
    plug.join();
}

TEST_F(DeviceScreenTest, ACaptureGivesTheFirstPicturesSizeAndHandsOnPicturesAndSound)
{
    DeviceScreenCapture capture;
    std::atomic<int> pictures{0};
    std::vector<std::shared_ptr<const media::AudioBuffer>> sound;
    std::mutex lock;
    capture.onFrame = [&](const std::shared_ptr<const image::PixelBuffer>& frame, const media::MediaTime&) {
        EXPECT_EQ(frame->format(), image::PixelFormat::BGRA);
        ++pictures;
    };
    capture.onAudio = [&](const std::shared_ptr<const media::AudioBuffer>& buffer) {
        std::lock_guard guard(lock);
        sound.push_back(buffer);
    };
    EXPECT_EQ(capture.start(SyntheticDevices::attachedDevice(), true, 8), QSize(1179, 2556));
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return pictures >= 5 && sound.size() >= 10;
    }));
    capture.stop();
    const int counted = capture.frames();
    EXPECT_GE(counted, 5);
    EXPECT_EQ(counted, pictures.load());
    EXPECT_EQ(capture.latest()->height(), 2556);

    std::lock_guard guard(lock);
    // 48 kHz stereo float, interleaved, the phone's 660 Hz tone in both channels.
    for (const auto& b : sound) {
        ASSERT_EQ(b->format, (media::AudioFormat{48000, 2, media::SampleFormat::float32}));
        for (int i = 0; i < b->frameCount(); ++i)
            ASSERT_EQ(b->floats()[2 * i], b->floats()[2 * i + 1]);
    }
    float peak = 0;
    for (const auto& b : sound)
        for (std::size_t i = 0; i < b->sampleCount(); ++i)
            peak = std::max(peak, std::abs(b->floats()[i]));
    EXPECT_NEAR(peak, SyntheticAttachedDevice::amplitude, 0.01);
    // Stopped: nothing more comes.
    const int after = pictures;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(pictures.load(), after);
}

TEST_F(DeviceScreenTest, ASilentDeviceGivesNoSizeButItsCaptureRunsOn)
{
    const auto phone = SyntheticDevices::attachedDevice();
    phone->setStopsDelivering(true);
    DeviceScreenCapture capture;
    EXPECT_EQ(capture.start(phone, false, 0.3), std::nullopt);
    phone->setStopsDelivering(false);
    EXPECT_TRUE(test::waitUntil([&] { return capture.frames() > 0; }));
    capture.stop();
}

TEST_F(DeviceScreenTest, ADeviceThatCannotBeUsedFailsTheStart)
{
    const auto phone = SyntheticDevices::attachedDevice();
    phone->setRefusesInput(true);
    try {
        DeviceScreenCapture().start(phone, false, 1);
        FAIL() << "started";
    } catch (const RecorderError& e) {
        EXPECT_EQ(e.message(), "Writing the recording failed: can't use Synthetic iPhone");
    }
    phone->setRefusesInput(false);
    phone->disconnect();
    EXPECT_THROW(DeviceScreenCapture().start(phone, false, 1), DeviceError);
}

TEST(DeviceStill, AtMost1280PixelsOnTheLongerSideInTheSameProportions)
{
    const auto tall = image::PixelBuffer::create(image::PixelFormat::BGRA, 1179, 2556);
    tall->fill(10, 200, 30, 255);
    const image::Bitmap still = scaledStill(tall, DevicePreview::maxSide);
    EXPECT_EQ(still.height(), 1280);
    EXPECT_EQ(still.width(), 590); // 1179 × 1280 / 2556, rounded
    const std::uint8_t* p = still.pixel(295, 640);
    EXPECT_NEAR(p[0], 10, 2);
    EXPECT_NEAR(p[1], 200, 2);
    EXPECT_NEAR(p[2], 30, 2);

    const auto small = image::PixelBuffer::create(image::PixelFormat::BGRA, 640, 480);
    small->fill(0, 0, 0, 255);
    const image::Bitmap same = scaledStill(small, DevicePreview::maxSide);
    EXPECT_EQ(same.width(), 640);
    EXPECT_EQ(same.height(), 480);
}

// A clock the test moves by hand; its jobs run when it passes their time.
class HandClock final : public PreviewClock {
public:
    double now() override { return now_; }
    Job after(double seconds, std::function<void()> work) override
    {
        auto alive = std::make_shared<std::atomic<bool>>(true);
        jobs_.push_back({now_ + seconds, alive, std::move(work)});
        return Job(alive);
    }
    void advanceTo(double time)
    {
        while (true) {
            auto next = std::min_element(jobs_.begin(), jobs_.end(), [](const Pending& a, const Pending& b) { return a.at < b.at; });
            if (next == jobs_.end() || next->at > time)
                break;
            const Pending job = *next;
            jobs_.erase(next);
            now_ = job.at;
            if (*job.alive)
                job.work();
        }
        now_ = time;
    }

private:
    struct Pending {
        double at;
        std::shared_ptr<std::atomic<bool>> alive;
        std::function<void()> work;
    };
    double now_ = 1000;
    std::vector<Pending> jobs_;
};

// The answer of one still, as it comes through the main loop.
struct Answer {
    bool done = false;
    std::optional<image::Bitmap> still;
    DevicePreview::StillHandler handler()
    {
        return [this](const std::optional<image::Bitmap>& s) {
            still = s;
            done = true;
        };
    }
};

// Runs the main loop until every answer has come (the limit only stops a broken build from hanging).
bool pumpUntil(std::initializer_list<Answer*> answers)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (std::all_of(answers.begin(), answers.end(), [](const Answer* a) { return a->done; }))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class DevicePreviewTest : public DeviceScreenTest {
protected:
    void SetUp() override
    {
        DeviceScreenTest::SetUp();
        preview = phone(DevicePreview::startTimeout);
    }
    // "A" and "B" are two names of the one synthetic phone, so two captures can race. A start
    // waits `timeout` seconds of real time for a first picture: the program's own wait where a
    // picture is to come (it ends when the picture does, however busy the machine), a short one
    // where none ever comes.
    std::shared_ptr<DevicePreview> phone(double timeout)
    {
        return std::make_shared<DevicePreview>(
            clock,
            [](const QString& id) -> std::shared_ptr<CaptureDevice> {
                return id == "A" || id == "B" ? SyntheticDevices::attachedDevice() : nullptr;
            },
            timeout);
    }
    void TearDown() override
    {
        preview.reset();
        DeviceScreenTest::TearDown();
    }

    std::shared_ptr<HandClock> clock = std::make_shared<HandClock>();
    std::shared_ptr<DevicePreview> preview;
};

TEST_F(DevicePreviewTest, TheFirstStillWaitsForTheCaptureAndLaterOnesComeAtOnce)
{
    Answer first;
    preview->still("A", first.handler());
    EXPECT_FALSE(first.done);
    ASSERT_TRUE(pumpUntil({&first}));
    ASSERT_TRUE(first.still);
    EXPECT_EQ(first.still->height(), 1280);
    EXPECT_EQ(first.still->width(), 590);

    Answer again;
    preview->still("A", again.handler());
    EXPECT_TRUE(again.done);
    EXPECT_TRUE(again.still);
    EXPECT_EQ(preview->deviceID(), "A");

    Answer unknown;
    preview->still("nobody", unknown.handler());
    EXPECT_TRUE(unknown.done);
    EXPECT_FALSE(unknown.still);
    EXPECT_EQ(preview->deviceID(), std::nullopt); // asking for another device ended A's preview
}

TEST_F(DevicePreviewTest, ASilentDeviceGivesNoStillAndLeavesThePreviewIdle)
{
    SyntheticDevices::attachedDevice()->setStopsDelivering(true);
    preview = phone(1.0);
    Answer answer;
    preview->still("A", answer.handler());
    ASSERT_TRUE(pumpUntil({&answer}));
    EXPECT_FALSE(answer.still);
    EXPECT_EQ(preview->deviceID(), std::nullopt);
}

TEST_F(DevicePreviewTest, AnotherDeviceReplacesThePreviewedOne)
{
    Answer a, b;
    preview->still("A", a.handler());
    ASSERT_TRUE(pumpUntil({&a}));
    preview->still("B", b.handler());
    ASSERT_TRUE(pumpUntil({&b}));
    EXPECT_TRUE(b.still);
    EXPECT_EQ(preview->deviceID(), "B");
}

TEST_F(DevicePreviewTest, TheCloserStopsTheCapture20To25SecondsAfterTheLastStill)
{
    Answer first;
    preview->still("A", first.handler());
    ASSERT_TRUE(pumpUntil({&first}));
    const double asked = clock->now();
    clock->advanceTo(asked + 12);
    Answer later;
    preview->still("A", later.handler());
    EXPECT_TRUE(later.still);
    // 20 s after the second still the closer has not yet looked past the limit...
    clock->advanceTo(asked + 12 + 20);
    EXPECT_EQ(preview->deviceID(), "A");
    // ...and it has by the look after.
    clock->advanceTo(asked + 12 + 25);
    EXPECT_EQ(preview->deviceID(), std::nullopt);

    preview->stop(); // idle: nothing happens
    EXPECT_EQ(preview->deviceID(), std::nullopt);
}

TEST_F(DevicePreviewTest, AStartOvertakenByAnotherStillNeitherStopsItNorGivesItsPicture)
{
    // "C" is the synthetic camera in a capture of its own, so its start can fail or succeed
    // while the phone's goes the other way.
    const auto camera = SyntheticDevices::camera();
    preview = std::make_shared<DevicePreview>(
        clock,
        [camera](const QString& id) -> std::shared_ptr<CaptureDevice> {
            if (id == "C")
                return camera;
            return id == "B" ? SyntheticDevices::attachedDevice() : nullptr;
        },
        DevicePreview::startTimeout);

    // C's start fails at its timeout, long after B has taken the preview over: B's capture runs on.
    camera->setStopsDelivering(true);
    Answer a, b;
    preview->still("C", a.handler());
    preview->still("B", b.handler());
    ASSERT_TRUE(pumpUntil({&a, &b}));
    EXPECT_FALSE(a.still);
    EXPECT_TRUE(b.still);
    EXPECT_EQ(preview->deviceID(), "B") << "C's failed start stopped B's capture";
    Answer again;
    preview->still("B", again.handler());
    EXPECT_TRUE(again.done);
    EXPECT_TRUE(again.still);

    // C's start has its picture, but its answer still waits in the main loop when B is asked
    // for, and B's capture has pictures by the time C's answer is handled.
    camera->setStopsDelivering(false);
    preview->stop();
    Answer c, d;
    preview->still("C", c.handler());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    preview->still("B", d.handler());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_TRUE(pumpUntil({&c, &d}));
    EXPECT_FALSE(c.still) << "C's start handed back B's picture";
    EXPECT_TRUE(d.still);
    EXPECT_EQ(preview->deviceID(), "B");
}

} // namespace
} // namespace kestrine
