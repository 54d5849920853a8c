// The device rules while a take records: a camera that pauses or freezes is replaced and the
// notices say the recording continues; a microphone that goes is replaced, and the saved one
// comes back only after the take.
#include "RecorderFakes.h"

#include "core/project/RecordingLibrary.h"
#include "support/TestFiles.h"

namespace kestrine::test {
namespace {

using Kind = platform::capture::DeviceEvent::Kind;

class RecorderDevicesInTakeTest : public RecorderFixture {
protected:
    // The free space of the test's disk plays no part.
    RecorderDevicesInTakeTest() { RecordingLibrary::setFreeSpaceProbe([](const QString&) { return std::nullopt; }); }
    // The probe is set by a static call and would outlast the test, so it is taken away again
    // here.
    ~RecorderDevicesInTakeTest() override { RecordingLibrary::setFreeSpaceProbe(nullptr); }
};

TEST_F(RecorderDevicesInTakeTest, AnIPhoneCameraPausedOnThePhoneIsReplacedAndReturnsWhileRecording)
{
    const CameraInfo iPhone = camera(QStringLiteral("iphone"), QStringLiteral("Anna's iPhone Camera"), CameraKind::iPhone);
    const CameraInfo builtIn = camera(QStringLiteral("built"), QStringLiteral("Built-in Camera"), CameraKind::builtIn);
    // Besides the phone there is one other camera, so it is clear which one must step in.
    devices->cameraList = {builtIn, iPhone};
    devices->microphoneList = {{QStringLiteral("mic"), QStringLiteral("Mic")}};
    startModel();
    RecorderModel& m = model();
    m.select(iPhone);
    settle();
    // The take has to begin on the phone's camera, or the switch below would prove nothing.
    ASSERT_EQ(engine->camera, QStringLiteral("iphone"));
    startTake(RecordingMode::camera);

    // The same id is listed again with its last flag set. The list changes before the event is
    // reported, so a model that looks the camera up on the event finds the new state.
    devices->cameraList = {builtIn, camera(QStringLiteral("iphone"), iPhone.name, CameraKind::iPhone, true)};
    devices->report(Kind::suspendedChanged, QStringLiteral("iphone"));
    EXPECT_EQ(engine->camera, QStringLiteral("built"));
    EXPECT_EQ(m.selectedCameraID(), QStringLiteral("built"));
    // The selection has moved to the built-in camera, while the wish still holds the phone's id.
    // It is cleared once the phone is back.
    ASSERT_TRUE(m.reconnectWish());
    EXPECT_EQ(m.reconnectWish()->id, QStringLiteral("iphone"));
    ASSERT_TRUE(m.notice());
    EXPECT_EQ(m.notice()->kind, Notice::Kind::warning);
    EXPECT_EQ(m.notice()->text,
              QStringLiteral("Anna's iPhone Camera was paused on the phone. Switched to Built-in Camera — recording continues."
                             " It switches back automatically when the iPhone returns."));
    // One line for one loss, however many steps the switch takes.
    EXPECT_EQ(logLinesWith(QStringLiteral("camera lost: Anna's iPhone Camera paused")).size(), 1);
    EXPECT_TRUE(m.isRecording());

    // The return comes as the same kind of event as the pause. Only the list tells them apart.
    devices->cameraList = {builtIn, iPhone};
    devices->report(Kind::suspendedChanged, QStringLiteral("iphone"));
    EXPECT_EQ(engine->camera, QStringLiteral("iphone"));
    EXPECT_FALSE(m.reconnectWish());
    ASSERT_TRUE(m.notice());
    EXPECT_EQ(m.notice()->kind, Notice::Kind::info);
    // The notice of the return replaces the warning and is of kind info.
    EXPECT_EQ(m.notice()->text, QStringLiteral("Anna's iPhone Camera is back. Switched to it — recording continues."));
    EXPECT_TRUE(m.isRecording());
}

TEST_F(RecorderDevicesInTakeTest, AFrozenCameraIsReplacedWhileRecording)
{
    devices->cameraList = {camera(QStringLiteral("usb"), QStringLiteral("USB Cam"), CameraKind::external),
                           camera(QStringLiteral("built"), QStringLiteral("Built-in Cam"), CameraKind::builtIn)};
    devices->microphoneList = {{QStringLiteral("mic"), QStringLiteral("Mic")}};
    // Set before the model starts, so that the camera is not taken for frozen before the take.
    // Later only the first figure changes, from 0.03 to 4, which is beyond the 3 seconds named in
    // the notice.
    engine->health = {0.03, 10};
    startModel();
    RecorderModel& m = model();
    m.select(devices->cameraList[0]);
    settle();
    startTake(RecordingMode::camera);
    engine->health = {4, 10};
    // No device event is reported here: the model has to notice the freeze by itself as its clock
    // moves on.
    clock->advance(1.0);
    EXPECT_EQ(engine->camera, QStringLiteral("built"));
    ASSERT_TRUE(m.notice());
    // Unlike the paused phone, this camera is not promised to return by itself. The notice asks
    // for a click.
    EXPECT_EQ(m.notice()->text,
              QStringLiteral("No picture from USB Cam for 3 seconds. Switched to Built-in Cam — recording continues. Click USB Cam to try it again."));
    EXPECT_TRUE(m.isRecording());
}

TEST_F(RecorderDevicesInTakeTest, TheSavedMicrophoneComesBackOnlyAfterTheTake)
{
    devices->cameraList = {camera(QStringLiteral("cam"), QStringLiteral("Cam"), CameraKind::builtIn)};
    const MicrophoneInfo usb{QStringLiteral("usb-mic"), QStringLiteral("USB Mic")};
    const MicrophoneInfo builtIn{QStringLiteral("built-mic"), QStringLiteral("Built-in Mic")};
    devices->microphoneList = {builtIn, usb};
    startModel();
    RecorderModel& m = model();
    m.selectMicrophone(usb.id);
    settle();
    // Makes sure the choice reached the engine before the take starts.
    ASSERT_EQ(engine->microphone, usb.id);
    startTake(RecordingMode::camera);

    devices->microphoneList = {builtIn};
    // Both the model's selection and the engine's microphone are checked at each step, since one
    // could change without the other.
    devices->report(Kind::disconnected, usb.id);
    EXPECT_EQ(m.selectedMicID(), builtIn.id);
    EXPECT_EQ(engine->microphone, builtIn.id);

    devices->microphoneList = {builtIn, usb};
    // The chosen microphone is back and reported, yet nothing may switch while the take runs.
    devices->report(Kind::connected, usb.id);
    EXPECT_EQ(m.selectedMicID(), builtIn.id);
    EXPECT_EQ(engine->microphone, builtIn.id);

    stopTake();
    // The list is unchanged since the microphone came back, and the event is sent again. So this
    // checks the switch on a connection reported after the take, not one made by stopTake() alone.
    devices->report(Kind::connected, usb.id);
    EXPECT_EQ(m.selectedMicID(), usb.id);
    EXPECT_EQ(engine->microphone, usb.id);
}

} // namespace
} // namespace kestrine::test
