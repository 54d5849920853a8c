// The device catalog over the synthetic cameras and microphone.
#include "app/capture/DeviceCatalog.h"

#include "platform/capture/synthetic/SyntheticDevices.h"

#include <gtest/gtest.h>

namespace kestrine {
namespace {

using namespace platform::capture;

// The same choice goes to the discovery sessions and to the report calls. The report still takes
// its device lists from the session set on the catalog, as the test with no camera types shows.
const SyntheticChoice synthetic = SyntheticChoice::all();

// The catalog's discovery sessions and the synthetic devices' states are static, so they outlive a
// test. The fixture sets both up before each test and resets them after, which keeps the tests
// independent of their order.
class DeviceCatalogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests disconnect and suspend devices, and change formats, permissions and the preferred
        // camera. Without this reset the exact report text would depend on what ran before.
        SyntheticDevices::restore();
        DeviceCatalog::setCameraDiscovery(
            std::make_shared<DiscoverySession>(DeviceRules::cameraDeviceTypes(), MediaType::video, synthetic));
        DeviceCatalog::setMicrophoneDiscovery(std::make_shared<DiscoverySession>(
            std::vector<QString>{DeviceType::builtInMicrophone, DeviceType::external}, MediaType::audio, synthetic));
    }
    void TearDown() override
    {
        SyntheticDevices::restore();
        // A session left on the catalog would still be in use for whatever runs next in the same
        // process.
        DeviceCatalog::setCameraDiscovery(nullptr);
        DeviceCatalog::setMicrophoneDiscovery(nullptr);
    }
};

TEST_F(DeviceCatalogTest, TheReportToTheCharacter)
{
    // The whole text is compared, so the order of the lines, the double spaces and the missing
    // newline at the end are all part of what is checked.
    EXPECT_EQ(DeviceCatalog::report(synthetic).toStdString(),
              "camera permission: granted\n"
              "microphone permission: granted\n"
              "cameras:\n"
              "  [builtIn] Synthetic Camera  state=ready type=builtInWideAngleCamera model=Synthetic1,1 1280x720 "
              "id=synthetic-camera\n"
              "  [external] Synthetic External Camera  state=ready type=external model=SyntheticExternal1,1 640x480 "
              "id=synthetic-external-camera\n"
              "microphones:\n"
              "  Synthetic Microphone  id=synthetic-microphone\n"
              "system preferred camera: none");
}

TEST_F(DeviceCatalogTest, TheReportFollowsStatesAccessTheActiveFormatAndThePreferredCamera)
{
    // These are the same shared objects that the discovery returns, so a change made through them
    // shows in the next report without a new session.
    const auto camera = SyntheticDevices::camera();
    const auto external = SyntheticDevices::externalCamera();
    external->disconnect();
    camera->setSuspended(true);
    camera->lockForConfiguration();
    // Format 1 is the 1920x1080 one expected below, in place of the 1280x720 of an untouched
    // camera. It is set between the lock and the unlock.
    camera->setActiveFormat(camera->formats()[1]);
    camera->unlockForConfiguration();
    SyntheticDevices::setAuthorizationStatus(MediaType::video, AuthorizationStatus::notDetermined);
    SyntheticDevices::setAuthorizationStatus(MediaType::audio, AuthorizationStatus::denied);
    SyntheticDevices::setSystemPreferredCamera(camera);

    const QStringList lines = DeviceCatalog::report(synthetic).split('\n');
    // Two permissions, the cameras heading, two cameras, the microphones heading, one microphone
    // and the preferred camera make eight. The fixed indexes below rely on this, and the assertion
    // stops the test before one runs past the end.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], "camera permission: not asked yet");
    EXPECT_EQ(lines[1], "microphone permission: denied");
    EXPECT_EQ(lines[3], "  [builtIn] Synthetic Camera  state=PAUSED type=builtInWideAngleCamera model=Synthetic1,1 "
                        "1920x1080 id=synthetic-camera");
    EXPECT_TRUE(lines[4].contains("state=disconnected")) << lines[4].toStdString();
    EXPECT_EQ(lines[7], "system preferred camera: Synthetic Camera");

    SyntheticDevices::setAuthorizationStatus(MediaType::video, AuthorizationStatus::restricted);
    EXPECT_TRUE(DeviceCatalog::report(synthetic).startsWith("camera permission: restricted\n"));

    // The disconnected camera is reported but not listed; the suspended one is listed so.
    EXPECT_EQ(DeviceCatalog::cameras(), (std::vector<CameraInfo>{
                                            {"synthetic-camera", "Synthetic Camera", CameraKind::builtIn, true}}));
    EXPECT_EQ(DeviceCatalog::cameraDevices(), std::vector<std::shared_ptr<CaptureDevice>>{camera});
}

TEST_F(DeviceCatalogTest, WithoutCamerasTheMicrophonesFollowAtOnce)
{
    // An empty list of types matches no camera, even though the choice includes the synthetic
    // ones. The heading must still be printed, with nothing between it and the next.
    DeviceCatalog::setCameraDiscovery(std::make_shared<DiscoverySession>(std::vector<QString>{}, MediaType::video, synthetic));
    EXPECT_TRUE(DeviceCatalog::cameras().empty());
    EXPECT_TRUE(DeviceCatalog::report(synthetic).contains("cameras:\nmicrophones:\n"));
}

TEST_F(DeviceCatalogTest, ListsCamerasByKindAndConnectedMicrophones)
{
    EXPECT_EQ(DeviceCatalog::cameras(),
              (std::vector<CameraInfo>{
                  {"synthetic-camera", "Synthetic Camera", CameraKind::builtIn, false},
                  {"synthetic-external-camera", "Synthetic External Camera", CameraKind::external, false},
              }));
    // The session replaced: later calls use the new one.
    DeviceCatalog::setCameraDiscovery(std::make_shared<DiscoverySession>(
        std::vector<QString>{DeviceType::external, DeviceType::builtInWideAngleCamera}, MediaType::video, synthetic));
    // The device list keeps the session's order, here external first, while the list of camera
    // infos is sorted.
    EXPECT_EQ(DeviceCatalog::cameraDevices().front(), SyntheticDevices::externalCamera());
    // Sorted by kind whatever the session's order.
    EXPECT_EQ(DeviceCatalog::cameras().front().kind, CameraKind::builtIn);

    EXPECT_EQ(DeviceCatalog::microphones(),
              (std::vector<MicrophoneInfo>{{"synthetic-microphone", "Synthetic Microphone"}}));
    // Disconnecting separates the two views: the microphone leaves the list offered for use but
    // keeps its line in the report.
    SyntheticDevices::microphone()->disconnect();
    EXPECT_TRUE(DeviceCatalog::microphones().empty());
    EXPECT_TRUE(DeviceCatalog::report(synthetic).contains("  Synthetic Microphone  id=synthetic-microphone\n"));
}

TEST_F(DeviceCatalogTest, AttachedDevicesArePossibleWithTheSyntheticOneOnly)
{
    EXPECT_TRUE(DeviceCatalog::attachedDevicesPossible(synthetic));
    EXPECT_TRUE(DeviceCatalog::attachedDevicesPossible({.device = true}));
    EXPECT_FALSE(DeviceCatalog::attachedDevicesPossible({}));
    // Every other synthetic kind together is not enough: the answer turns on the device flag
    // alone.
    EXPECT_FALSE(DeviceCatalog::attachedDevicesPossible({.camera = true, .microphone = true, .screen = true, .audio = true}));
}

} // namespace
} // namespace kestrine
