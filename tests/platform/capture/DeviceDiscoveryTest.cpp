#include "platform/capture/DeviceDiscovery.h"
#include "platform/capture/synthetic/SyntheticDevices.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

using namespace kestrine::platform::capture;

// Order matters: results are grouped by requested type, so the built-in camera comes before the
// external one. The test of a disconnected camera relies on this when it indexes the list.
const std::vector<QString> cameraTypes{DeviceType::builtInWideAngleCamera, DeviceType::continuityCamera,
                                       DeviceType::external};
const std::vector<QString> microphoneTypes{DeviceType::builtInMicrophone, DeviceType::external};

// Keeps the order of the devices, so comparing the result with an expected list checks the
// grouping as well as the membership.
QStringList names(const std::vector<std::shared_ptr<CaptureDevice>>& devices)
{
    QStringList out;
    for (const auto& d : devices)
        out << d->localizedName();
    return out;
}

class Discovery : public ::testing::Test {
protected:
    // Restored before as well as after, so a test doesn't depend on what ran earlier in the same
    // process.
    void SetUp() override { SyntheticDevices::restore(); }
    void TearDown() override { SyntheticDevices::restore(); }
};

TEST_F(Discovery, ListsTheChosenBackendsDevicesByType)
{
    struct Case {
        SyntheticChoice choice;
        std::vector<QString> types;
        MediaType media;
        // In the order the session must return them; an empty list means that nothing may match.
        QStringList expected;
    } cases[] = {
        {{.camera = true}, cameraTypes, MediaType::video, {"Synthetic Camera", "Synthetic External Camera"}},
        // Grouped in the order of the types asked for.
        {{.camera = true}, {DeviceType::external, DeviceType::builtInWideAngleCamera}, MediaType::video,
         {"Synthetic External Camera", "Synthetic Camera"}},
        {{.camera = true}, {DeviceType::continuityCamera}, MediaType::video, {}},
        {{.microphone = true}, microphoneTypes, MediaType::audio, {"Synthetic Microphone"}},
        {SyntheticChoice::all(), microphoneTypes, MediaType::audio, {"Synthetic Microphone"}},
        // The attached phone, only where attached devices are synthetic.
        {{.device = true}, {DeviceType::external}, MediaType::muxed, {"Synthetic iPhone"}},
        {{.camera = true}, {DeviceType::external}, MediaType::muxed, {}},
        {{.device = true}, cameraTypes, MediaType::video, {}},
    };
    // EXPECT rather than ASSERT, so one failing row doesn't keep the later rows from running.
    for (const auto& c : cases)
        EXPECT_EQ(names(DiscoverySession(c.types, c.media, c.choice).devices()), c.expected);

    // The system's devices otherwise: whatever this machine has, never a synthetic one.
    for (const auto& [choice, types, media] : {std::tuple{SyntheticChoice{.microphone = true}, cameraTypes, MediaType::video},
                                               std::tuple{SyntheticChoice{.camera = true}, microphoneTypes, MediaType::audio}})
        for (const QString& name : names(DiscoverySession(types, media, choice).devices()))
            EXPECT_FALSE(name.startsWith("Synthetic")) << name.toStdString();
}

TEST_F(Discovery, AnUnpluggedAttachedDeviceLeavesTheListUntilItIsBack)
{
    const auto phone = SyntheticDevices::attachedDevice();
    EXPECT_EQ(phone->mediaType(), MediaType::muxed);
    EXPECT_EQ(phone->activeFormat().width, 1179);
    EXPECT_EQ(phone->activeFormat().height, 2556);
    // Created while the phone is still connected and queried again after each change, so the list
    // has to follow the phone's current state rather than the one at construction.
    const DiscoverySession session({DeviceType::external}, MediaType::muxed, {.device = true});
    phone->disconnect();
    EXPECT_TRUE(session.devices().empty());
    EXPECT_EQ(deviceWithUniqueID("synthetic-iphone", {.device = true}), nullptr);
    phone->reconnect();
    // Comparing shared pointers compares identity: the same phone object has to return, not an
    // equal copy.
    EXPECT_EQ(session.devices(), std::vector<std::shared_ptr<CaptureDevice>>{phone});
    EXPECT_EQ(deviceWithUniqueID("synthetic-iphone", {.device = true}), phone);
}

TEST_F(Discovery, AttachedDevicesArePossibleOnlyWhenSynthetic)
{
    EXPECT_TRUE(AttachedDevices::possible({.device = true}));
    // The switch for attached devices stands alone; turning on these four others doesn't imply it.
    EXPECT_FALSE(AttachedDevices::possible({.camera = true, .microphone = true, .screen = true, .audio = true}));
    // Allowing them succeeds silently, unless the synthetic switch is told to fail.
    EXPECT_EQ(AttachedDevices::allow({}), 0);
    SyntheticDevices::setAllowStatus(-50);
    EXPECT_EQ(AttachedDevices::allow({.device = true}), -50);
    // The status set above is still in force here, but it applies only where the choice makes
    // attached devices synthetic.
    EXPECT_EQ(AttachedDevices::allow({}), 0);
}

TEST_F(Discovery, TheSyntheticDevices)
{
    const auto camera = SyntheticDevices::camera();
    EXPECT_EQ(camera->uniqueID(), "synthetic-camera");
    EXPECT_EQ(camera->localizedName(), "Synthetic Camera");
    EXPECT_EQ(camera->deviceType(), DeviceType::builtInWideAngleCamera);
    EXPECT_TRUE(camera->hasMediaType(MediaType::video));
    EXPECT_FALSE(camera->hasMediaType(MediaType::audio));
    // Besides collecting the sizes in order, this checks that each format offers exactly one frame
    // rate range, fixed at 30.
    const auto sizes = [](const std::shared_ptr<CaptureDevice>& d) {
        std::vector<std::pair<int, int>> out;
        for (const auto& f : d->formats()) {
            out.emplace_back(f.width, f.height);
            EXPECT_EQ(f.videoSupportedFrameRateRanges, std::vector<FrameRateRange>{FrameRateRange::between(30, 30)});
        }
        return out;
    };
    EXPECT_EQ(sizes(camera), (std::vector<std::pair<int, int>>{{1280, 720}, {1920, 1080}, {3840, 2160}}));

    const auto external = SyntheticDevices::externalCamera();
    EXPECT_EQ(external->localizedName(), "Synthetic External Camera");
    EXPECT_EQ(external->deviceType(), DeviceType::external);
    EXPECT_EQ(sizes(external), (std::vector<std::pair<int, int>>{{640, 480}, {1280, 720}, {1920, 1080}}));
    // Nothing in the names or models sounds like another kind of camera.
    for (const auto& d : {std::shared_ptr<CaptureDevice>(camera), std::shared_ptr<CaptureDevice>(external)}) {
        // Lower-cased because the search is case-sensitive: "iPhone" would otherwise slip past
        // "iphone". The space keeps a word from forming across the end of the name and the start
        // of the model.
        const QString words = (d->localizedName() + " " + d->modelID()).toLower();
        EXPECT_FALSE(words.contains("iphone") || words.contains("continuity") || words.contains("facetime"));
    }

    const auto microphone = SyntheticDevices::microphone();
    EXPECT_EQ(microphone->localizedName(), "Synthetic Microphone");
    EXPECT_TRUE(microphone->hasMediaType(MediaType::audio));
}

TEST_F(Discovery, FindsADeviceByItsIdentifierInTheChosenBackends)
{
    EXPECT_EQ(deviceWithUniqueID("synthetic-external-camera", {.camera = true}), SyntheticDevices::externalCamera());
    EXPECT_EQ(deviceWithUniqueID("synthetic-microphone", SyntheticChoice::all()), SyntheticDevices::microphone());
    // The microphone exists, but this choice makes only cameras synthetic, so its identifier isn't
    // found.
    EXPECT_EQ(deviceWithUniqueID("synthetic-microphone", {.camera = true}), nullptr);
    EXPECT_EQ(deviceWithUniqueID("synthetic-camera", {}), nullptr);
    EXPECT_EQ(deviceWithUniqueID("no-such-device", SyntheticChoice::all()), nullptr);
}

// Unlike the attached phone, which leaves the list when disconnected, a camera keeps its place and
// only its connected state changes.
TEST_F(Discovery, ADisconnectedDeviceStaysListedAndSaysSo)
{
    const auto external = SyntheticDevices::externalCamera();
    external->disconnect();
    const auto devices = DiscoverySession(cameraTypes, MediaType::video, {.camera = true}).devices();
    // Must stop the test on a mismatch, since the lines below index both elements.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1], external);
    EXPECT_FALSE(devices[1]->isConnected());
    EXPECT_TRUE(devices[0]->isConnected());
}

TEST_F(Discovery, ObserversHearEveryChangeUntilTheirObservationEnds)
{
    // Declared before the observations, whose callbacks hold references to these vectors: locals
    // are destroyed in reverse order, so the observations go first.
    std::vector<std::pair<DeviceEvent::Kind, QString>> first, second;
    auto a = DeviceEvents::observe([&](const DeviceEvent& e) { first.emplace_back(e.kind, e.device->uniqueID()); });
    auto b = DeviceEvents::observe([&](const DeviceEvent& e) { second.emplace_back(e.kind, e.device->uniqueID()); });

    const auto camera = SyntheticDevices::camera();
    const auto microphone = SyntheticDevices::microphone();
    camera->disconnect();
    camera->disconnect(); // already gone: nothing new
    microphone->setSuspended(true);
    // Ends only the second observation, after one disconnection and one suspension; the first goes
    // on.
    b.reset();
    camera->reconnect();
    // Moving hands the observation over without ending it, so the change on the next line must
    // still reach the first list.
    DeviceObservation moved = std::move(a);
    microphone->setSuspended(false);
    moved.reset();
    // Both observations have ended, so this change must appear in neither list.
    camera->setSuspended(true);

    using K = DeviceEvent::Kind;
    const std::vector<std::pair<K, QString>> all{{K::disconnected, "synthetic-camera"},
                                                 {K::suspendedChanged, "synthetic-microphone"},
                                                 {K::connected, "synthetic-camera"},
                                                 {K::suspendedChanged, "synthetic-microphone"}};
    EXPECT_EQ(first, all);
    // The second observer heard only the first two of the four events, those before its reset.
    EXPECT_EQ(second, (std::vector<std::pair<K, QString>>(all.begin(), all.begin() + 2)));
}

} // namespace
