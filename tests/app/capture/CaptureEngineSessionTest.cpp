// The capture engine's session side on synthetic and scripted devices: starting and stopping,
// the camera and its best format, the microphone and its boost, rotation and the two health
// readings, with a host clock the test moves ahead instead of waiting.
#include "EngineFixture.h"

#include "support/ScriptedDevice.h"

namespace {

using namespace kestrine;
using namespace kestrine::test;
using namespace kestrine::platform;
using namespace kestrine::platform::capture;

std::vector<std::shared_ptr<CaptureDevice>> inputDevices(const CaptureSession& session, MediaType type)
{
    std::vector<std::shared_ptr<CaptureDevice>> devices;
    for (const auto& input : session.inputs())
        if (input->device()->hasMediaType(type))
            devices.push_back(input->device());
    return devices;
}

// Frames keep coming: the time since the last one drops below a few frames.
bool deliversFrames(CaptureEngine& engine)
{
    return waitUntil([&] { return engine.cameraHealth().sinceFrame < 0.1; });
}

TEST_F(EngineTest, CameraHealthCountsFromTheFirstStartAndIsZeroOnceStopped)
{
    running(SyntheticDevices::camera());
    ASSERT_TRUE(deliversFrames(*engine));
    clock.moveAhead(2);
    engine->startRunning(); // a second start keeps the first stamp
    clock.moveAhead(3);
    const auto health = engine->cameraHealth();
    EXPECT_GE(health.sinceSwitch, 5);
    EXPECT_LT(health.sinceSwitch, 5 + 2); // real time passed meanwhile, far less than that
    // The camera goes on delivering in real time, so a frame may land between the move and the
    // reading: then the time since a frame starts again, and it never counts from the start.
    EXPECT_TRUE(health.sinceFrame >= 3 || health.sinceFrame < 0.1) << health.sinceFrame;

    // A switch restarts the count.
    engine->setCamera(SyntheticDevices::externalCamera());
    EXPECT_LT(engine->cameraHealth().sinceSwitch, 2);

    engine->stopRunning();
    clock.moveAhead(1);
    EXPECT_EQ(engine->cameraHealth().sinceSwitch, 0);
}

TEST_F(EngineTest, BeforeAnyFrameTheTimeSinceAFrameIsTheWholeClockReading)
{
    running(nullptr);
    clock.moveAhead(10);
    const double reading = clock();
    const auto health = engine->cameraHealth();
    EXPECT_GE(health.sinceFrame, reading - 0.5);
    EXPECT_LE(health.sinceFrame, reading + 0.5);
}

TEST_F(EngineTest, ACameraTheSessionCannotAddIsRefusedByNameAndTheOldOneKeepsDelivering)
{
    const auto camera = SyntheticDevices::camera();
    running(camera);
    ASSERT_TRUE(deliversFrames(*engine));

    const auto external = SyntheticDevices::externalCamera();
    external->setRefusesInput(true);
    try {
        engine->setCamera(external);
        FAIL() << "the camera was installed";
    } catch (const CaptureError& e) {
        EXPECT_EQ(e.kind(), CaptureError::Kind::cannotUseDevice);
        EXPECT_EQ(e.message(), "Synthetic External Camera could not be used. Another app may be using it.");
    }
    EXPECT_EQ(inputDevices(*engine->session(), MediaType::video), std::vector<std::shared_ptr<CaptureDevice>>{camera});
    EXPECT_TRUE(deliversFrames(*engine));

    // A device whose input cannot even be made: the capture layer's error, the camera kept.
    external->setRefusesInput(false);
    external->disconnect();
    EXPECT_THROW(engine->setCamera(external), DeviceError);
    EXPECT_EQ(inputDevices(*engine->session(), MediaType::video), std::vector<std::shared_ptr<CaptureDevice>>{camera});
    EXPECT_TRUE(deliversFrames(*engine));
}

TEST_F(EngineTest, TheCameraRunsInTheBestFormatAtAThirtiethOfASecond)
{
    // Two large formats whose frame durations reach from 1/60 s to 1 s: the one the format
    // rules pick for 1920 pixels and 30 frames a second, with its shortest frame at 1/30 s.
    const auto wide = FrameRateRange::between(1, 60);
    const auto camera = ScriptedDevice::camera("Wide Camera", {{3840, 2160, {wide}}, {1920, 1080, {wide}}});
    running(camera);
    EXPECT_EQ(camera->activeFormat(), (CaptureDeviceFormat{1920, 1080, {wide}}));
    EXPECT_EQ(camera->activeVideoMinFrameDuration(), media::MediaTime(1, 30));

    // A format whose durations do not reach 1/30 s keeps its own.
    const auto fast = ScriptedDevice::camera("Fast Camera", {{1280, 720, {FrameRateRange::between(50, 60)}}});
    engine->setCamera(fast);
    EXPECT_EQ(fast->activeVideoMinFrameDuration(), media::MediaTime(1, 60));

    // A camera that cannot be locked runs in the format it had.
    const auto locked = SyntheticDevices::camera();
    locked->setConfigurationLockFails(true);
    engine->setCamera(locked);
    EXPECT_EQ(locked->activeFormat().width, 1280);
    EXPECT_EQ(inputDevices(*engine->session(), MediaType::video).at(0), locked);
    EXPECT_TRUE(deliversFrames(*engine));
}

TEST_F(EngineTest, RemovingTheCameraEndsItsFramesAndWithoutOneChangesNothing)
{
    running(SyntheticDevices::camera());
    ASSERT_TRUE(deliversFrames(*engine));
    engine->removeCamera();
    EXPECT_TRUE(inputDevices(*engine->session(), MediaType::video).empty());
    const double since = engine->cameraHealth().sinceFrame;
    clock.moveAhead(1);
    EXPECT_GE(engine->cameraHealth().sinceFrame, since + 1);
    engine->removeCamera();
    EXPECT_TRUE(inputDevices(*engine->session(), MediaType::video).empty());
    EXPECT_TRUE(engine->session()->isRunning());
}

TEST_F(EngineTest, TheMicrophoneIsMeteredBoostedAndReadsSilenceHalfASecondAfterItsLastBuffer)
{
    running(nullptr, true);
    // The synthetic tone peaks at a quarter of full scale: -12 dBFS.
    ASSERT_TRUE(waitUntil([&] { return std::abs(engine->microphonePeak() - -12.04f) < 0.1f; }));
    engine->setMicGain(6);
    EXPECT_TRUE(waitUntil([&] { return std::abs(engine->microphonePeak() - -6.02f) < 0.1f; }));

    engine->setMicrophone(nullptr);
    EXPECT_TRUE(inputDevices(*engine->session(), MediaType::audio).empty());
    clock.moveAhead(0.3);
    EXPECT_GT(engine->microphonePeak(), -7);
    clock.moveAhead(0.3);
    EXPECT_EQ(engine->microphonePeak(), -160);
}

TEST_F(EngineTest, AMicrophoneTheSessionCannotAddLeavesItWithoutOne)
{
    running(nullptr, true);
    const auto other = ScriptedDevice::microphone("Other Microphone");
    engine->setMicrophone(other);
    EXPECT_EQ(inputDevices(*engine->session(), MediaType::audio), std::vector<std::shared_ptr<CaptureDevice>>{other});
    const auto synthetic = SyntheticDevices::microphone();
    synthetic->setRefusesInput(true);
    try {
        engine->setMicrophone(synthetic);
        FAIL() << "the microphone was installed";
    } catch (const CaptureError& e) {
        EXPECT_EQ(e.message(), "Synthetic Microphone could not be used. Another app may be using it.");
    }
    // Unlike the camera, the one before is not put back.
    EXPECT_TRUE(inputDevices(*engine->session(), MediaType::audio).empty());
}

TEST_F(EngineTest, RotationIsSetOnlyToAnglesTheConnectionTakes)
{
    running(SyntheticDevices::camera());
    const auto connection = engine->session()->outputs().empty()
        ? nullptr
        : std::dynamic_pointer_cast<VideoDataOutput>(engine->session()->outputs().front())->connection();
    ASSERT_TRUE(connection);
    engine->setCaptureRotation(90);
    engine->removeCamera(); // a later session job: the rotation has been applied by then
    EXPECT_EQ(connection->videoRotationAngle(), 90);
    engine->setCaptureRotation(45);
    engine->removeCamera();
    EXPECT_EQ(connection->videoRotationAngle(), 90);
}

} // namespace
