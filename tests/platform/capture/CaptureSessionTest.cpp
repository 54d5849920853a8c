// Capture sessions over the synthetic devices: frames and sound reach their queue, late and
// slow consumers lose frames instead of piling them up, and each hook behaves like the device
// fault it stands for. Waits end when the awaited thing happens; the limit only stops a broken
// build from hanging. Nothing here asserts how long anything took.
#include "platform/capture/CaptureSession.h"
#include "platform/capture/DeviceDiscovery.h"
#include "platform/capture/HostClock.h"
#include "platform/capture/synthetic/SyntheticDevices.h"
#include "platform/capture/synthetic/SyntheticScript.h"
#include "platform/capture/synthetic/TestPattern.h"

#include "support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace kestrine::platform;
using namespace kestrine::platform::capture;
using namespace std::chrono_literals;

constexpr auto patience = 20s;

std::array<int, 3> pixel(const image::PixelBuffer& frame, int x, int y)
{
    const std::uint8_t* p = frame.data() + std::size_t(y) * frame.bytesPerRow() + std::size_t(x) * 4;
    return {p[2], p[1], p[0]};
}

std::array<int, 3> rgb(TestPattern::Colour c)
{
    return {c.r, c.g, c.b};
}

int numberOf(const image::PixelBuffer& frame)
{
    return TestPattern::readFrameNumber(frame);
}

// A frame a delegate got. Only the newest few keep their pixels: holding every frame would
// starve the camera of buffers.
struct Seen {
    media::MediaTime time;
    int number = -1;
    int width = 0;
    int height = 0;
    std::array<int, 3> firstField{}; // the colour in the middle of the first field
    std::shared_ptr<const image::PixelBuffer> pixels;
};

// What a delegate got, gathered on its queue and waited for on the test's thread.
class Received {
public:
    static constexpr std::size_t kept = 4;

    void frame(const VideoDataOutput::Sample& sample, bool onQueue)
    {
        const auto& b = *sample.pixelBuffer;
        const std::array<int, 3> firstField =
            pixel(b, b.width() / 8, (b.height() + TestPattern::bandHeight(b.height())) / 2);
        Seen seen{sample.presentationTime, numberOf(b), b.width(), b.height(), firstField, sample.pixelBuffer};
        change([&] {
            frames_.push_back(std::move(seen));
            if (frames_.size() > kept)
                frames_[frames_.size() - kept - 1].pixels.reset();
            offQueue_ = offQueue_ || !onQueue;
        });
    }
    void drop() { change([&] { ++drops_; }); }
    void sound(const std::shared_ptr<const media::AudioBuffer>& buffer, bool onQueue)
    {
        change([&] {
            sound_.push_back(buffer);
            offQueue_ = offQueue_ || !onQueue;
        });
    }
    void error(const QString& description) { change([&] { errors_.push_back(description); }); }

    bool waitForFrames(std::size_t count) { return waitUntil([&] { return frames_.size() >= count; }); }
    bool waitForDrops(int count) { return waitUntil([&] { return drops_ >= count; }); }
    bool waitForSound(std::size_t count) { return waitUntil([&] { return sound_.size() >= count; }); }
    bool waitForErrors(std::size_t count) { return waitUntil([&] { return errors_.size() >= count; }); }
    // Waits for `count` frames stamped after host time `after`; gives the first `count` of
    // them (`newest`: the newest `count`, which have their pixels when `count` <= kept).
    std::vector<Seen> framesAfter(double after, std::size_t count, const SessionClock& clock = {}, bool newest = false)
    {
        std::vector<Seen> found;
        waitUntil([&] {
            found.clear();
            for (const auto& f : frames_)
                if (clock.toHostTime(f.time).seconds() > after)
                    found.push_back(f);
            return found.size() >= count;
        });
        if (found.size() > count)
            found.erase(newest ? found.begin() : found.begin() + std::ptrdiff_t(count),
                        newest ? found.end() - std::ptrdiff_t(count) : found.end());
        return found;
    }
    std::vector<Seen> newestAfter(double after, std::size_t count) { return framesAfter(after, count, {}, true); }
    template <class Read>
    auto read(Read r)
    {
        std::lock_guard guard(lock_);
        return r();
    }
    std::vector<Seen> frames() { return read([&] { return frames_; }); }
    std::vector<std::shared_ptr<const media::AudioBuffer>> sound() { return read([&] { return sound_; }); }
    int drops() { return read([&] { return drops_; }); }
    std::vector<QString> errors() { return read([&] { return errors_; }); }
    bool offQueue() { return read([&] { return offQueue_; }); }

private:
    // Waits until `done()` holds (called under the lock); false when it never did.
    template <class Done>
    bool waitUntil(Done done)
    {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, patience, done);
    }
    template <class Change>
    void change(Change c)
    {
        {
            std::lock_guard guard(lock_);
            c();
        }
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Seen> frames_;
    std::vector<std::shared_ptr<const media::AudioBuffer>> sound_;
    std::vector<QString> errors_;
    int drops_ = 0;
    bool offQueue_ = false;
};

bool allBlack(const image::PixelBuffer& frame)
{
    for (int y = 0; y < frame.height(); y += 7)
        for (int x = 0; x < frame.width(); x += 7) {
            const std::uint8_t* p = frame.data() + std::size_t(y) * frame.bytesPerRow() + std::size_t(x) * 4;
            if (p[0] > 0 || p[1] > 0 || p[2] > 0)
                return false;
        }
    return true;
}

// The device events heard while it lives (or until stop()), from any thread.
class EventLog {
public:
    using Event = std::pair<DeviceEvent::Kind, QString>; // and the device's identifier

    std::vector<Event> events()
    {
        std::lock_guard guard(lock_);
        return events_;
    }
    void stop() { observation_.reset(); }

private:
    std::mutex lock_;
    std::vector<Event> events_;
    DeviceObservation observation_ = DeviceEvents::observe([this](const DeviceEvent& e) {
        std::lock_guard guard(lock_);
        events_.emplace_back(e.kind, e.device->uniqueID());
    });
};

class SyntheticSession : public ::testing::Test {
protected:
    void SetUp() override { SyntheticDevices::restore(); }
    void TearDown() override
    {
        session.reset();
        queue->sync([] {});
        SyntheticDevices::restore();
    }

    // The delegate of `video`: records what comes and whether it came on the queue.
    void listen(std::function<void(const VideoDataOutput::Sample&)> alsoDo = {})
    {
        video->setSampleBufferDelegate(
            [this, alsoDo](const VideoDataOutput::Sample& s) {
                received.frame(s, queue->isCurrent());
                if (alsoDo)
                    alsoDo(s);
            },
            [this] { received.drop(); }, queue);
    }
    std::shared_ptr<CaptureDeviceInput> addCamera(const std::shared_ptr<SyntheticCamera>& camera)
    {
        auto input = CaptureDeviceInput::make(camera);
        EXPECT_TRUE(session->canAddInput(input));
        session->addInput(input);
        return input;
    }
    // The camera into `video`, running.
    std::shared_ptr<CaptureDeviceInput> runCamera(const std::shared_ptr<SyntheticCamera>& camera = SyntheticDevices::camera())
    {
        if (!video->connection()) {
            listen();
            session->addOutput(video);
        }
        auto input = addCamera(camera);
        session->startRunning();
        EXPECT_TRUE(received.waitForFrames(1));
        return input;
    }
    // The microphone into an audio output whose delegate records on the queue.
    std::shared_ptr<SyntheticMicrophone> addMicrophone()
    {
        auto audio = std::make_shared<AudioDataOutput>();
        audio->setSampleBufferDelegate(
            [this](const std::shared_ptr<const media::AudioBuffer>& b) { received.sound(b, queue->isCurrent()); }, queue);
        session->addOutput(audio);
        const auto microphone = SyntheticDevices::microphone();
        session->addInput(CaptureDeviceInput::make(microphone));
        return microphone;
    }
    // Frames made from now on have this size.
    void expectNextFrames(int width, int height)
    {
        const auto frames = received.framesAfter(HostClock::seconds(), 2);
        ASSERT_EQ(frames.size(), 2u);
        for (const auto& f : frames) {
            EXPECT_EQ(f.width, width);
            EXPECT_EQ(f.height, height);
        }
    }
    // Lets the camera run for a while: nothing it delivers is newer than host time `since`.
    void expectNoFramesAfter(double since)
    {
        std::this_thread::sleep_for(300ms);
        queue->sync([] {});
        for (const auto& f : received.frames())
            EXPECT_LE(f.time.seconds(), since);
    }

    Received received; // outlives the queue's last work
    std::shared_ptr<dispatch::SerialQueue> queue = std::make_shared<dispatch::SerialQueue>("test.media");
    std::shared_ptr<VideoDataOutput> video = std::make_shared<VideoDataOutput>();
    std::unique_ptr<CaptureSession> session = std::make_unique<CaptureSession>();
};

TEST_F(SyntheticSession, CameraDeliversNumberedFramesAtItsRateOnTheQueue)
{
    runCamera();
    EXPECT_TRUE(session->isRunning());
    const auto frames = received.framesAfter(0, 40);
    ASSERT_GE(frames.size(), 40u);
    session->stopRunning();
    EXPECT_FALSE(session->isRunning());
    queue->sync([] {});

    EXPECT_FALSE(received.offQueue()) << "every frame is handed over on the delegate's queue";
    int skippedNumbers = 0, oneFrameSteps = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto& f = frames[i];
        ASSERT_EQ(f.width, 1280);
        ASSERT_EQ(f.height, 720);
        // Stamped in host time (the session has no clock of its own) on the 1/30 s grid.
        const double ticks = f.time.seconds() * 30;
        ASSERT_NEAR(ticks, std::round(ticks), 1e-6) << i;
        if (i == 0)
            continue;
        const int step = f.number - frames[i - 1].number;
        const double seconds = (f.time - frames[i - 1].time).seconds();
        ASSERT_GE(step, 1) << "numbers rise " << i;
        // A frame number is used by every frame made; a tick the camera slept through makes
        // none, so time may pass by more frames than the numbers do, never by fewer.
        ASSERT_GE(seconds * 30, step - 1e-6) << i;
        skippedNumbers += step - 1;
        // A frame at a whole second is the flash frame, white below its number.
        EXPECT_EQ(f.firstField, rgb(SyntheticScript::isFlash(f.time) ? TestPattern::white : TestPattern::fieldColours[0]))
            << i;
        oneFrameSteps += std::fabs(seconds * 30 - 1) < 1e-6 ? 1 : 0;
    }
    // Numbers that never arrived belong to frames lost on the way, and each was reported.
    EXPECT_LE(skippedNumbers, received.drops());
    EXPECT_GE(oneFrameSteps, int(frames.size()) / 2) << "mostly one frame after the other";
}

TEST_F(SyntheticSession, ASlowConsumerLosesFramesInsteadOfQueueingThem)
{
    // Each frame takes the consumer longer than three frame times.
    listen([](const VideoDataOutput::Sample&) { std::this_thread::sleep_for(100ms); });
    ASSERT_TRUE(video->alwaysDiscardsLateVideoFrames());
    session->addOutput(video);
    addCamera(SyntheticDevices::camera());
    session->startRunning();
    ASSERT_TRUE(received.waitForFrames(8));
    session->stopRunning();
    queue->sync([] {});

    const auto frames = received.frames();
    int gaps = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const int step = frames[i].number - frames[i - 1].number;
        ASSERT_GE(step, 1);
        gaps += step - 1;
    }
    EXPECT_GT(gaps, 0) << "frames were lost, not queued";
    EXPECT_GE(received.drops(), gaps) << "every lost frame is reported";
}

TEST_F(SyntheticSession, FramesTheCameraIsToldToLoseAreReportedAndLeaveAGap)
{
    const auto camera = SyntheticDevices::camera();
    runCamera(camera);
    ASSERT_TRUE(received.waitForFrames(2));
    const int before = received.drops();
    camera->dropFrames(3);
    ASSERT_TRUE(received.waitForDrops(before + 3));
    ASSERT_EQ(received.framesAfter(HostClock::seconds(), 2).size(), 2u);

    const auto frames = received.frames();
    int lost = 0;
    for (std::size_t i = 1; i < frames.size(); ++i)
        lost = std::max(lost, frames[i].number - frames[i - 1].number - 1);
    EXPECT_GE(lost, 3) << "three numbers in a row never arrived";
}

TEST_F(SyntheticSession, FramesAConsumerHoldsAreBoundedByThePool)
{
    // Frames are kept, not discarded when late, and the consumer holds every one: the camera
    // runs out of buffers and loses frames instead of making more.
    std::vector<std::shared_ptr<const image::PixelBuffer>> held;
    listen([&held](const VideoDataOutput::Sample& s) { held.push_back(s.pixelBuffer); });
    video->setAlwaysDiscardsLateVideoFrames(false);
    session->addOutput(video);
    addCamera(SyntheticDevices::camera());
    session->startRunning();
    // Drops are reported once every buffer is held.
    ASSERT_TRUE(received.waitForDrops(5));
    const std::size_t kept = queue->sync([&] { return held.size(); });
    std::set<const image::PixelBuffer*> distinct;
    queue->sync([&] {
        for (const auto& b : held)
            distinct.insert(b.get());
    });
    EXPECT_EQ(distinct.size(), kept) << "no buffer was handed out twice while held";
    EXPECT_LE(kept, 16u);

    // Let go: frames flow again.
    const double released = HostClock::seconds();
    queue->sync([&] { held.clear(); });
    EXPECT_GE(received.framesAfter(released, 3).size(), 3u);
    // The delegate fills `held`, which ends with this test: stop before it does.
    session.reset();
    queue->sync([] {});
}

TEST_F(SyntheticSession, DarkFramesAreBlackUntilTheHookIsLifted)
{
    const auto camera = SyntheticDevices::camera();
    runCamera(camera);

    camera->setDarkFrames(true);
    const double dark = HostClock::seconds();
    const auto black = received.newestAfter(dark, 3);
    ASSERT_EQ(black.size(), 3u);
    for (const auto& f : black)
        EXPECT_TRUE(allBlack(*f.pixels));

    camera->setDarkFrames(false);
    const double light = HostClock::seconds();
    const auto lit = received.newestAfter(light, 3);
    ASSERT_EQ(lit.size(), 3u);
    for (const auto& f : lit) {
        EXPECT_FALSE(allBlack(*f.pixels));
        EXPECT_GE(f.number, 0);
    }
}

TEST_F(SyntheticSession, AStoppedCameraDeliversNothingUntilItResumes)
{
    const auto camera = SyntheticDevices::camera();
    runCamera(camera);

    camera->setStopsDelivering(true);
    expectNoFramesAfter(HostClock::seconds());
    EXPECT_TRUE(session->isRunning()) << "the session does not notice";
    EXPECT_TRUE(camera->isConnected());

    camera->setStopsDelivering(false);
    EXPECT_EQ(received.framesAfter(HostClock::seconds(), 2).size(), 2u);
}

TEST_F(SyntheticSession, ASuspendedCameraPausesAndIsAnnounced)
{
    EventLog log;
    const auto camera = SyntheticDevices::camera();
    runCamera(camera);

    camera->setSuspended(true);
    camera->setSuspended(true); // no change, no event
    EXPECT_TRUE(camera->isSuspended());
    expectNoFramesAfter(HostClock::seconds());

    camera->setSuspended(false);
    EXPECT_EQ(received.framesAfter(HostClock::seconds(), 2).size(), 2u);
    const std::vector<EventLog::Event> expected{{DeviceEvent::Kind::suspendedChanged, "synthetic-camera"},
                                                {DeviceEvent::Kind::suspendedChanged, "synthetic-camera"}};
    EXPECT_EQ(log.events(), expected);
}

TEST_F(SyntheticSession, ADisconnectedCamerasInputStaysDeadAfterItReturns)
{
    EventLog log;
    const auto camera = SyntheticDevices::camera();
    const auto input = runCamera(camera);

    camera->disconnect();
    const double gone = HostClock::seconds();
    EXPECT_FALSE(camera->isConnected());
    EXPECT_THROW(CaptureDeviceInput::make(camera), DeviceError);
    try {
        CaptureDeviceInput::make(camera);
    } catch (const DeviceError& e) {
        EXPECT_EQ(e.localizedDescription(), "Synthetic Camera is not connected.");
    }
    camera->reconnect();
    EXPECT_TRUE(camera->isConnected());
    expectNoFramesAfter(gone); // the old input is dead

    // A new input of the returned camera works.
    session->beginConfiguration();
    session->removeInput(input);
    addCamera(camera);
    session->commitConfiguration();
    EXPECT_EQ(received.framesAfter(HostClock::seconds(), 2).size(), 2u);

    log.stop();
    camera->disconnect();
    camera->reconnect();
    const std::vector<EventLog::Event> expected{{DeviceEvent::Kind::disconnected, "synthetic-camera"},
                                                {DeviceEvent::Kind::connected, "synthetic-camera"}};
    EXPECT_EQ(log.events(), expected);
}

TEST_F(SyntheticSession, InputsTheSessionCannotAdd)
{
    const auto camera = SyntheticDevices::camera();
    const auto external = SyntheticDevices::externalCamera();
    auto first = CaptureDeviceInput::make(camera);

    camera->setRefusesInput(true);
    EXPECT_FALSE(session->canAddInput(first));
    EXPECT_THROW(session->addInput(first), std::logic_error);
    camera->setRefusesInput(false);
    session->addInput(first);
    EXPECT_FALSE(session->canAddInput(first)) << "already in";
    EXPECT_FALSE(session->canAddInput(CaptureDeviceInput::make(external))) << "a second camera";
    EXPECT_TRUE(session->canAddInput(CaptureDeviceInput::make(SyntheticDevices::microphone())));
    session->removeInput(first);
    EXPECT_TRUE(session->canAddInput(CaptureDeviceInput::make(external)));

    // Outputs belong to one session at a time.
    EXPECT_TRUE(session->canAddOutput(video));
    session->addOutput(video);
    CaptureSession other;
    EXPECT_FALSE(other.canAddOutput(video));
    EXPECT_THROW(other.addOutput(video), std::logic_error);
    session->removeOutput(video);
    EXPECT_TRUE(other.canAddOutput(video));
}

TEST_F(SyntheticSession, ARuntimeErrorStopsTheSessionUntilItStartsAgain)
{
    std::atomic<int> kinds{0};
    session->setRuntimeErrorHandler([&](const DeviceError& e, MediaType failed) {
        if (failed == MediaType::video)
            ++kinds;
        received.error(e.localizedDescription());
    });
    const auto camera = SyntheticDevices::camera();
    runCamera(camera);

    camera->failWithRuntimeError("The camera broke.");
    ASSERT_TRUE(received.waitForErrors(1));
    EXPECT_FALSE(session->isRunning());
    EXPECT_EQ(received.errors(), std::vector<QString>{"The camera broke."});
    EXPECT_EQ(kinds.load(), 1) << "the failure was not told as the camera's";

    session->startRunning();
    EXPECT_TRUE(session->isRunning());
    EXPECT_EQ(received.framesAfter(HostClock::seconds(), 2).size(), 2u);
}

TEST_F(SyntheticSession, FormatsChangeOnlyUnderTheConfigurationLock)
{
    const auto camera = SyntheticDevices::camera();
    ASSERT_EQ(camera->formats().size(), 3u);
    EXPECT_EQ(camera->activeFormat(), camera->formats()[0]);
    EXPECT_EQ(camera->activeVideoMinFrameDuration(), media::MediaTime(1, 30));
    const auto hd = camera->formats()[1];
    EXPECT_EQ(hd.width, 1920);
    EXPECT_EQ(hd.height, 1080);
    ASSERT_EQ(hd.videoSupportedFrameRateRanges.size(), 1u);
    EXPECT_EQ(hd.videoSupportedFrameRateRanges[0].maxFrameRate, 30);
    EXPECT_EQ(hd.videoSupportedFrameRateRanges[0].minFrameDuration, media::MediaTime(1, 30));

    EXPECT_THROW(camera->setActiveFormat(hd), std::logic_error);
    camera->setConfigurationLockFails(true);
    EXPECT_THROW(camera->lockForConfiguration(), DeviceError);
    camera->setConfigurationLockFails(false);

    runCamera(camera);
    camera->lockForConfiguration();
    EXPECT_THROW(camera->setActiveFormat(SyntheticDevices::externalCamera()->formats()[0]), std::invalid_argument);
    EXPECT_THROW(camera->setActiveVideoMinFrameDuration(media::MediaTime(1, 60)), std::invalid_argument);
    camera->setActiveFormat(hd);
    camera->setActiveVideoMinFrameDuration(media::MediaTime(1, 30));
    camera->unlockForConfiguration();
    EXPECT_EQ(camera->activeFormat(), hd);

    expectNextFrames(1920, 1080);
}

TEST_F(SyntheticSession, TheConnectionTurnsFrames)
{
    EXPECT_EQ(video->connection(), nullptr) << "no connection outside a session";
    runCamera();
    const auto connection = video->connection();
    ASSERT_NE(connection, nullptr);
    for (const double angle : {0.0, 90.0, 180.0, 270.0})
        EXPECT_TRUE(connection->isVideoRotationAngleSupported(angle)) << angle;
    for (const double angle : {45.0, -90.0, 360.0})
        EXPECT_FALSE(connection->isVideoRotationAngleSupported(angle)) << angle;
    EXPECT_THROW(connection->setVideoRotationAngle(45), std::invalid_argument);
    EXPECT_EQ(connection->videoRotationAngle(), 0);

    struct Case {
        double angle;
        int width, height;
        // Where the first colour field's bottom-left corner and the last field's bottom-right
        // corner of the upright pattern end up, and a point of the number band.
        std::array<int, 2> firstField, lastField, band;
    } cases[] = {
        {90, 720, 1280, {2, 2}, {2, 1277}, {717, 640}},
        {180, 1280, 720, {1277, 2}, {2, 2}, {640, 717}},
        {270, 720, 1280, {717, 1277}, {717, 2}, {2, 640}},
        {0, 1280, 720, {2, 717}, {1277, 717}, {640, 2}},
    };
    for (const auto& c : cases) {
        connection->setVideoRotationAngle(c.angle);
        // Two frames in a row: at most one of them is a flash frame, which has no fields.
        const auto frames = received.newestAfter(HostClock::seconds(), 2);
        ASSERT_EQ(frames.size(), 2u);
        const auto& f = *(SyntheticScript::isFlash(frames[0].time) ? frames[1] : frames[0]).pixels;
        EXPECT_EQ(f.width(), c.width) << c.angle;
        EXPECT_EQ(f.height(), c.height) << c.angle;
        EXPECT_EQ(pixel(f, c.firstField[0], c.firstField[1]), rgb(TestPattern::fieldColours[0])) << c.angle;
        EXPECT_EQ(pixel(f, c.lastField[0], c.lastField[1]), rgb(TestPattern::fieldColours[3])) << c.angle;
        const auto band = pixel(f, c.band[0], c.band[1]);
        EXPECT_TRUE(band[0] == band[1] && band[1] == band[2] && (band[0] == 0 || band[0] == 255)) << c.angle;
    }
}

TEST_F(SyntheticSession, ChangesInAConfigurationTakeEffectTogetherAtTheCommit)
{
    const auto first = runCamera(SyntheticDevices::camera());

    session->beginConfiguration();
    session->removeInput(first);
    addCamera(SyntheticDevices::externalCamera());
    // Until the commit, the first camera keeps delivering.
    const auto before = received.framesAfter(HostClock::seconds(), 2);
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before.back().width, 1280);
    session->commitConfiguration();

    expectNextFrames(640, 480);
}

TEST_F(SyntheticSession, PreviewKeepsTheLatestFrame)
{
    auto preview = std::make_shared<PreviewOutput>();
    EXPECT_FALSE(preview->latest());
    session->addOutput(preview);
    runCamera();
    const auto frames = received.framesAfter(0, 3);
    ASSERT_EQ(frames.size(), 3u);
    session->stopRunning();
    queue->sync([] {});
    const auto latest = preview->latest();
    ASSERT_TRUE(latest);
    // The preview has every frame the camera made; the data output may have lost the last ones.
    const auto last = received.frames().back();
    EXPECT_GE(latest->presentationTime, last.time);
    EXPECT_GE(numberOf(*latest->pixelBuffer), last.number);
    if (latest->presentationTime == last.time) {
        EXPECT_EQ(latest->pixelBuffer, last.pixels) << "both outputs get the same frame";
    }
}

TEST_F(SyntheticSession, MicrophoneDeliversAGaplessToneInTenMillisecondBuffers)
{
    addMicrophone();
    session->startRunning();
    ASSERT_TRUE(received.waitForSound(50));
    session->stopRunning();
    queue->sync([] {});

    const auto sound = received.sound();
    EXPECT_FALSE(received.offQueue());
    std::vector<float> left;
    for (std::size_t i = 0; i < sound.size(); ++i) {
        const auto& b = *sound[i];
        ASSERT_EQ(b.format, AudioDataOutput::format);
        ASSERT_EQ(b.frameCount(), 480);
        ASSERT_EQ(b.time.timescale, 48000);
        if (i > 0) {
            ASSERT_EQ(b.time, sound[i - 1]->time + sound[i - 1]->duration()) << "buffer " << i << " follows on";
        }
        for (int f = 0; f < b.frameCount(); ++f) {
            ASSERT_EQ(b.int16s()[2 * f], b.int16s()[2 * f + 1]);
            left.push_back(b.int16s()[2 * f] / 32768.0f);
        }
    }
    EXPECT_NEAR(kestrine::test::zeroCrossingFrequency(left, 48000), 1000, 1);
    EXPECT_NEAR(*std::max_element(left.begin(), left.end()), 0.25, 0.01);
    // Stamped on the host clock: the first buffer began within the run.
    EXPECT_LE(sound.front()->time.seconds(), HostClock::seconds());
}

TEST_F(SyntheticSession, APausedMicrophoneResumesOnTheClockLeavingAGap)
{
    const auto microphone = addMicrophone();
    session->startRunning();
    ASSERT_TRUE(received.waitForSound(5));

    microphone->setSuspended(true);
    std::this_thread::sleep_for(500ms);
    queue->sync([] {});
    const std::size_t heard = received.sound().size();
    const double resumed = HostClock::seconds();
    microphone->setSuspended(false);
    ASSERT_TRUE(received.waitForSound(heard + 5));

    const auto sound = received.sound();
    const auto& last = *sound[heard - 1];
    const auto& next = *sound[heard];
    // Sound made after the pause starts on the clock, not where the sound before it ended (a
    // reader that woke late may still find up to 0.2 s of sound from just before the resume).
    EXPECT_GT((next.time - (last.time + last.duration())).seconds(), 0.1);
    EXPECT_GE(next.time.seconds(), resumed - 0.21);
    for (std::size_t i = heard + 1; i < sound.size(); ++i)
        EXPECT_EQ(sound[i]->time, sound[i - 1]->time + sound[i - 1]->duration()) << i;
}

TEST_F(SyntheticSession, SessionTimeRunsAheadOfHostTimeByTheOffset)
{
    const SessionClock host = session->synchronizationClock();
    EXPECT_TRUE(host.isHostClock());
    EXPECT_EQ(host.toHostTime(media::MediaTime(7, 3)), media::MediaTime(7, 3));

    session->setSyntheticClockOffset(5);
    const SessionClock clock = session->synchronizationClock();
    EXPECT_FALSE(clock.isHostClock());
    const media::MediaTime t(1234567, 600);
    EXPECT_EQ(clock.fromHostTime(clock.toHostTime(t)), t);
    EXPECT_NEAR((clock.now() - HostClock::now()).seconds(), 5, 0.01);

    addMicrophone();
    const double start = HostClock::seconds();
    runCamera();
    const auto frames = received.framesAfter(start, 3, clock);
    ASSERT_EQ(frames.size(), 3u);
    ASSERT_TRUE(received.waitForSound(3));
    const double end = HostClock::seconds();

    for (const auto& f : frames) {
        // In session time the frame lies 5 s ahead of the host clock; back in host time it is
        // on the frame grid and within the run.
        const double host = clock.toHostTime(f.time).seconds();
        EXPECT_NEAR(host * 30, std::round(host * 30), 1e-5);
        EXPECT_GT(host, start - 1.0 / 30);
        EXPECT_LE(host, end);
        EXPECT_GT(f.time.seconds(), end + 3);
    }
    for (const auto& b : received.sound()) {
        const double host = clock.toHostTime(b->time).seconds();
        EXPECT_GT(host, start - 0.02);
        EXPECT_LE(host, end);
    }
}

} // namespace
