/*
 * Checks how the recorder model starts, how it follows cameras and microphones that come and go,
 * and how it repairs takes that were cut off. The device tests change the fake lists first and
 * report an event afterwards, because the model acts on what the lists hold when the event
 * arrives. The recovery tests write movies and markers into the recordings folder, run the main
 * loop until the start calls back, and then compare files, notices and log lines. The order
 * matters there, since a start deals only with the markers it finds when it begins.
 */
#include "RecorderFakes.h"

#include "app/recorder/RecoveryLock.h"
#include "core/capture/CaptureError.h"
#include "core/project/RecordingProject.h"
#include "core/project/RecordingRecovery.h"
#include "support/MainLoop.h"
#include "support/InterruptedTake.h"
#include "support/MediaFixtures.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace kestrine::test {
namespace {

using platform::capture::DeviceEvent;

// Offers two cameras and two microphones unless a test replaces the lists. usbmic stands before
// mbp, so a start that simply took the first microphone would fail the tests that expect mbp.
class RecorderStartupTest : public RecorderFixture {
protected:
    void SetUp() override
    {
        devices->cameraList = {camera(QStringLiteral("built"), QStringLiteral("Built-in"), CameraKind::builtIn),
                               camera(QStringLiteral("usb"), QStringLiteral("USB Cam"), CameraKind::external)};
        devices->microphoneList = {{QStringLiteral("usbmic"), QStringLiteral("USB Mic")},
                                   {QStringLiteral("mbp"), QStringLiteral("MacBook Pro Microphone")}};
    }
};

TEST_F(RecorderStartupTest, CameraRefusedEndsStartUpAfterAskingBoth)
{
    permissions->camera = false;
    startModel();
    RecorderModel& m = model();
    EXPECT_EQ(m.permission(), PermissionState::cameraDenied);
    // One question for the camera and one for the microphone: the refused camera does not keep the
    // second from being asked.
    EXPECT_EQ(permissions->asked.size(), 2u);
    EXPECT_TRUE(m.cameras().empty());
    EXPECT_EQ(engine->starts, 0);
    EXPECT_FALSE(RecorderModelAccess::hasMeterTick(m));
    // A second start after the refusal must not ask again, so the count stays at 2.
    m.start();
    settle();
    EXPECT_EQ(permissions->asked.size(), 2u);
}

TEST_F(RecorderStartupTest, MicrophoneRefusedWarnsAndGoesOn)
{
    permissions->microphone = false;
    startModel();
    RecorderModel& m = model();
    EXPECT_EQ(m.permission(), PermissionState::granted);
    EXPECT_FALSE(m.micEnabled());
    ASSERT_TRUE(m.notice());
    EXPECT_EQ(m.notice()->text, QStringLiteral("Microphone access is off, so recordings will be silent. Turn it on in Settings → Privacy & Security → Microphone."));
    // Unlike a refused camera, a refused microphone does not end the start: the engine runs, and
    // the user gets a warning.
    EXPECT_EQ(engine->starts, 1);
    // "off" is the name for a microphone that is switched off; with no microphone at all the name
    // is "none", as NoCameraStillStartsTheSession expects.
    EXPECT_EQ(m.selectedMicName(), QStringLiteral("off"));
}

TEST_F(RecorderStartupTest, ChoosesDevicesAndFallsBackFromAStoredMicrophoneThatIsGone)
{
    defaults->setString(QStringLiteral("selectedMicrophoneID"), QStringLiteral("gone"));
    // Taken before the start, to show below that falling back writes nothing. Storing the
    // substitute would lose the id by which the saved microphone is chosen again when it returns.
    const QByteArray before = fileBytes(settingsPath());
    startModel();
    RecorderModel& m = model();
    EXPECT_EQ(m.selectedCameraID(), QStringLiteral("built"));
    EXPECT_EQ(engine->camera, QStringLiteral("built"));
    // The stored id is not in the list, and mbp is taken although usbmic is listed first.
    EXPECT_EQ(m.selectedMicID(), QStringLiteral("mbp"));
    EXPECT_EQ(engine->microphone, QStringLiteral("mbp"));
    EXPECT_EQ(fileBytes(settingsPath()), before);
    EXPECT_EQ(engine->gain, 0.0f);
    EXPECT_EQ(engine->rotation, 0.0);

    // With mbp gone as well, a second model on the same settings has to take the only microphone
    // left.
    devices->microphoneList = {{QStringLiteral("usbmic"), QStringLiteral("USB Mic")}};
    RecorderModel second(services(), defaults.get());
    bool done = false;
    second.start([&] { done = true; });
    ASSERT_TRUE(runMainLoop(60, [&] { return done; }));
    EXPECT_EQ(second.selectedMicID(), QStringLiteral("usbmic"));
}

TEST_F(RecorderStartupTest, NoCameraStillStartsTheSession)
{
    devices->cameraList.clear();
    devices->microphoneList.clear();
    startModel();
    RecorderModel& m = model();
    EXPECT_FALSE(m.selectedCameraID());
    EXPECT_FALSE(m.selectedMicID());
    // Neither a camera nor a microphone is needed for the session to start.
    EXPECT_EQ(engine->starts, 1);
    EXPECT_EQ(m.selectedMicName(), QStringLiteral("none"));
    EXPECT_EQ(m.screenSourceTitle(), QStringLiteral("Entire screen"));
}

TEST_F(RecorderStartupTest, CameraRefusedByTheEngineOrGoneKeepsTheSelection)
{
    startModel();
    RecorderModel& m = model();
    // The engine refuses the camera with this error. The model must turn it into an error notice
    // with the same text and go back to, or stay on, the camera it had.
    engine->cameraError = std::make_exception_ptr(CaptureError::cannotUseDevice(QStringLiteral("USB Cam")));
    m.select(devices->cameraList[1]);
    settle();
    EXPECT_EQ(m.selectedCameraID(), QStringLiteral("built"));
    ASSERT_TRUE(m.notice());
    EXPECT_EQ(m.notice()->kind, Notice::Kind::error);
    EXPECT_EQ(m.notice()->text, CaptureError::cannotUseDevice(QStringLiteral("USB Cam")).message());

    // The camera is still in cameraList; only its id is marked as gone. This is the case of a list
    // that is older than the loss, and it has a text of its own.
    devices->gone.insert(QStringLiteral("usb"));
    m.select(devices->cameraList[1]);
    settle();
    EXPECT_EQ(m.selectedCameraID(), QStringLiteral("built"));
    EXPECT_EQ(m.notice()->text, QStringLiteral("USB Cam is no longer available."));
}

TEST_F(RecorderStartupTest, MicBoostStoresTheValueAndLogsItsWholePart)
{
    startModel();
    model().setMicBoost(6.7f);
    // The setting is read as a double but was given as a float, and 6.7f widened is not exactly
    // 6.7, so both are compared as floats.
    EXPECT_FLOAT_EQ(float(*defaults->doubleValue(QStringLiteral("micBoostDB"))), 6.7f);
    EXPECT_FLOAT_EQ(engine->gain, 6.7f);
    // The log cuts the fraction off: 6.7 gives +6, where rounding would give +7.
    EXPECT_FALSE(logLinesWith(QStringLiteral("mic boost -> +6 dB")).isEmpty());
}

TEST_F(RecorderStartupTest, TheLaunchLineNamesTheDevices)
{
    startModel();
    // Devices appear by name and in list order, and the selected microphone too is given by its
    // name, not its id.
    EXPECT_FALSE(logLinesWith(QStringLiteral(
        "launch: mode=camera screenPermission=true cameras=[Built-in, USB Cam] mics=[USB Mic, MacBook Pro Microphone] selectedMic=MacBook Pro Microphone")).isEmpty());
}

// ---- Device changes ----

TEST_F(RecorderStartupTest, ALostExternalCameraFallsBackWithoutWishOrHint)
{
    devices->cameraList = {camera(QStringLiteral("usb"), QStringLiteral("USB Cam"), CameraKind::external),
                           camera(QStringLiteral("usb2"), QStringLiteral("Other Cam"), CameraKind::external)};
    startModel();
    RecorderModel& m = model();
    ASSERT_EQ(m.selectedCameraID(), QStringLiteral("usb"));
    // The camera leaves the list before the event is reported, so the model finds only usb2 when
    // it looks for a replacement.
    devices->cameraList.erase(devices->cameraList.begin());
    devices->report(DeviceEvent::Kind::disconnected, QStringLiteral("usb"));
    EXPECT_EQ(m.selectedCameraID(), QStringLiteral("usb2"));
    // A lost external camera leaves no wish to switch back, in contrast to the iPhone in the next
    // test.
    EXPECT_FALSE(m.reconnectWish());
    ASSERT_TRUE(m.notice());
    EXPECT_EQ(m.notice()->text, QStringLiteral("USB Cam disconnected. Switched to Other Cam."));
}

TEST_F(RecorderStartupTest, APausedIPhoneDuringATakeIsWishedBackAndReturns)
{
    devices->cameraList = {camera(QStringLiteral("ip"), QStringLiteral("Ana’s iPhone Camera"), CameraKind::iPhone),
                           camera(QStringLiteral("built"), QStringLiteral("Built-in"), CameraKind::builtIn)};
    devices->preferred = QStringLiteral("ip");
    startModel();
    RecorderModel& m = model();
    ASSERT_EQ(m.selectedCameraID(), QStringLiteral("ip"));
    // Sets only the state; no take is written. It is enough to add "recording continues" to the
    // notices below.
    m.setIsRecording(true);
    // A paused iPhone stays in the list with isSuspended set, so the model has to treat a listed
    // camera as lost.
    devices->cameraList[0].isSuspended = true;
    devices->report(DeviceEvent::Kind::suspendedChanged, QStringLiteral("ip"));
    EXPECT_EQ(m.selectedCameraID(), QStringLiteral("built"));
    // The wish keeps the id and the kind of the lost camera, and it is what lets the model switch
    // back without a click.
    EXPECT_EQ(m.reconnectWish(), (ReconnectWish{QStringLiteral("ip"), CameraKind::iPhone}));
    EXPECT_EQ(m.notice()->text, QStringLiteral("Ana’s iPhone Camera was paused on the phone. Switched to Built-in — recording continues. It switches back automatically when the iPhone returns."));
    EXPECT_FALSE(logLinesWith(QStringLiteral("camera lost: Ana’s iPhone Camera paused")).isEmpty());

    devices->cameraList[0].isSuspended = false;
    devices->report(DeviceEvent::Kind::suspendedChanged, QStringLiteral("ip"));
    EXPECT_EQ(m.selectedCameraID(), QStringLiteral("ip"));
    EXPECT_EQ(engine->camera, QStringLiteral("ip"));
    // A fulfilled wish is cleared, so that a later event does not switch the camera once more.
    EXPECT_FALSE(m.reconnectWish());
    EXPECT_EQ(m.notice()->text, QStringLiteral("Ana’s iPhone Camera is back. Switched to it — recording continues."));
}

TEST_F(RecorderStartupTest, WithTheCameraOffALossChangesOnlyTheLists)
{
    startModel();
    RecorderModel& m = model();
    m.setCameraEnabled(false);
    settle();
    devices->cameraList.erase(devices->cameraList.begin());
    devices->report(DeviceEvent::Kind::disconnected, QStringLiteral("built"));
    EXPECT_EQ(m.cameras().size(), 1u);
    // The selection still names "built" although the list no longer has it. While the camera is
    // off, the selected id need not be among cameras().
    EXPECT_EQ(m.selectedCameraID(), QStringLiteral("built"));
}

TEST_F(RecorderStartupTest, ANewIPhoneCameraIsOfferedOnConnectOnly)
{
    startModel();
    RecorderModel& m = model();
    devices->cameraList.push_back(camera(QStringLiteral("ip"), QStringLiteral("iPhone Camera"), CameraKind::iPhone));
    // The iPhone is already in the list, but the event is the loss of another device, and only a
    // connection may offer it.
    devices->report(DeviceEvent::Kind::disconnected, QStringLiteral("other"));
    EXPECT_FALSE(m.notice());
    // Taken out and reported as gone, so that the connection below brings a camera that was not
    // listed just before.
    devices->cameraList.pop_back();
    devices->report(DeviceEvent::Kind::disconnected, QStringLiteral("ip"));
    devices->cameraList.push_back(camera(QStringLiteral("ip"), QStringLiteral("iPhone Camera"), CameraKind::iPhone));
    devices->report(DeviceEvent::Kind::connected, QStringLiteral("ip"));
    ASSERT_TRUE(m.notice());
    EXPECT_EQ(m.notice()->text, QStringLiteral("iPhone Camera is ready. Click it to switch."));
    // The notice is only an offer: the selection stays until the user acts.
    EXPECT_EQ(m.selectedCameraID(), QStringLiteral("built"));

    m.startConnectingIPhone();
    settle();
    // The camera is there at the first search, so the model switches at once, and neither the help
    // nor a waiting time remains.
    EXPECT_EQ(devices->searches, 1);
    EXPECT_EQ(m.selectedCameraID(), QStringLiteral("ip"));
    EXPECT_FALSE(m.showConnectHelp());
    EXPECT_FALSE(m.waitingSince());
    // Outside a take the text ends here, without the "recording continues" of the test above.
    EXPECT_EQ(m.notice()->text, QStringLiteral("iPhone Camera is back. Switched to it."));
}

TEST_F(RecorderStartupTest, TheSavedMicrophoneReturnsOutsideATake)
{
    defaults->setString(QStringLiteral("selectedMicrophoneID"), QStringLiteral("usbmic"));
    devices->microphoneList = {{QStringLiteral("mbp"), QStringLiteral("MacBook Pro Microphone")}};
    startModel();
    RecorderModel& m = model();
    ASSERT_EQ(m.selectedMicID(), QStringLiteral("mbp"));
    devices->microphoneList.push_back({QStringLiteral("usbmic"), QStringLiteral("USB Mic")});
    // A switch in the middle of a take would change its sound, so the saved microphone is listed
    // again but must not be chosen yet.
    m.setIsRecording(true);
    devices->report(DeviceEvent::Kind::connected);
    EXPECT_EQ(m.selectedMicID(), QStringLiteral("mbp"));
    m.setIsRecording(false);
    // The take is over and the list is unchanged; this event makes the model look again and choose
    // the saved microphone.
    devices->report(DeviceEvent::Kind::connected);
    EXPECT_EQ(m.selectedMicID(), QStringLiteral("usbmic"));
    EXPECT_EQ(engine->microphone, QStringLiteral("usbmic"));

    // usbmic was added last, so this removes the microphone in use, and mbp takes over again.
    devices->microphoneList.pop_back();
    devices->report(DeviceEvent::Kind::disconnected);
    EXPECT_EQ(m.selectedMicID(), QStringLiteral("mbp"));
}

TEST_F(RecorderStartupTest, ARuntimeErrorWarnsAndRestartsTheSession)
{
    startModel();
    ASSERT_TRUE(engine->runtimeError);
    // Calls the handler that the model gave the engine. The media type decides the wording: video
    // gives "The camera".
    engine->runtimeError(QStringLiteral("camera lost"), platform::capture::MediaType::video);
    settle();
    ASSERT_TRUE(model().notice());
    EXPECT_EQ(model().notice()->text, QStringLiteral("The camera stopped unexpectedly; restarting it."));
    // One start from the launch and one from the restart after the error.
    EXPECT_EQ(engine->starts, 2);
}

// ---- Recovery ----

class RecorderRecoveryTest : public RecorderStartupTest {
protected:
    // The copier is set for the whole process, not for one model. Left in place, the one that
    // fails on b.mov would also serve the tests that run later.
    void TearDown() override { RecordingRecovery::setRepairCopier(nullptr); }
    // Leaves a movie and its marker, the pair by which a start recognises an interrupted take, and
    // returns the movie's path. Call it before the model starts, because markers made later are
    // left alone.
    QString interruptedTake(const QString& name)
    {
        const QString path = recordingsFolder() + QLatin1Char('/') + name;
        EXPECT_TRUE(writeInterruptedTake(path, 60));
        RecordingRecovery::beginMarker(path);
        return path;
    }
    // Starts the model and runs the main loop until the start reports its end, so that recovery is
    // over when the test goes on. A failed ASSERT here leaves only this helper; the calling test
    // continues.
    void waitForStart()
    {
        bool done = false;
        model().start([&] { done = true; });
        ASSERT_TRUE(runMainLoop(60, [&] { return done; }));
    }
};

TEST_F(RecorderRecoveryTest, AnInterruptedTakeIsRepairedAndAnnounced)
{
    const QString movie = interruptedTake(QStringLiteral("Kestrine 2026-01-02 at 10.00.00.mov"));
    waitForStart();
    RecorderModel& m = model();
    ASSERT_TRUE(m.notice());
    EXPECT_EQ(m.notice()->kind, Notice::Kind::info);
    // Compares the text only up to the first digit of the seconds, so the exact length of the
    // repaired movie stays open.
    EXPECT_TRUE(m.notice()->text.startsWith(QStringLiteral("Recovered an interrupted recording: Kestrine 2026-01-02 at 10.00.00.mov (00:0")));
    EXPECT_FALSE(QFile::exists(RecordingRecovery::markerURL(movie)));
    EXPECT_EQ(m.recent(), QStringList{movie});
}

TEST_F(RecorderRecoveryTest, TheInfoReplacesTheErrorOfASecondTake)
{
    interruptedTake(QStringLiteral("a.mov"));
    interruptedTake(QStringLiteral("b.mov"));
    // Fails for b.mov alone and hands every other movie to the real copy. Both paths are searched
    // for the name, so it does not matter which of them carries it.
    RecordingRecovery::setRepairCopier([](const QString& from, const QString& to) {
        if (from.endsWith(QStringLiteral("b.mov")) || to.contains(QStringLiteral("b.mov")))
            throw std::runtime_error("disk on fire");
        RecordingRecovery::copyTracks(from, to);
    });
    waitForStart();
    ASSERT_TRUE(model().notice());
    // One take is repaired and one fails, but there is a single notice: it ends as the information
    // about the repaired one, and the failure is found in the log.
    EXPECT_EQ(model().notice()->kind, Notice::Kind::info);
    EXPECT_FALSE(logLinesWith(QStringLiteral("recovery failed for b.mov")).isEmpty());
}

TEST_F(RecorderRecoveryTest, AMarkerMadeAfterStartBeganStays)
{
    // The take begins while start() awaits its devices: after the markers were listed.
    RecorderModel& m = model();
    bool done = false;
    // waitForStart() would not do here, because the marker has to be made between the call of
    // start() and the running of the main loop.
    m.start([&] { done = true; });
    const QString later = recordingsFolder() + QStringLiteral("/live.mov");
    writeFile(later, "being written");
    RecordingRecovery::beginMarker(later);
    ASSERT_TRUE(runMainLoop(60, [&] { return done; }));
    EXPECT_TRUE(RecorderModelAccess::interruptedAtStart(m).empty());
    EXPECT_TRUE(QFile::exists(RecordingRecovery::markerURL(later)));
    // The content is no movie at all, so equal bytes show that recovery did not touch a file still
    // being written.
    EXPECT_EQ(fileBytes(later), QByteArray("being written"));
}

// A take that was finished but whose marker could not go (its folder was not writable when it
// stopped) is no interrupted take: the next start removes the marker and reports nothing.
TEST_F(RecorderRecoveryTest, AFinishedTakeWithItsMarkerLeftIsNeverReportedAsRecovered)
{
    const QString movie = recordingsFolder() + QStringLiteral("/finished.mov");
    TestMovie finished;
    finished.frames = 45;
    finished.fragmentSeconds = 0.5;
    writeTestMovie(movie, finished);
    // Kept to show that the start removes only the marker and does not write the finished movie
    // anew.
    const QByteArray bytes = fileBytes(movie);
    RecordingRecovery::beginMarker(movie);
    waitForStart();
    EXPECT_FALSE(QFile::exists(RecordingRecovery::markerURL(movie)));
    EXPECT_EQ(fileBytes(movie), bytes);
    // Another notice may be up; only one that speaks of a recovery is ruled out.
    EXPECT_FALSE(model().notice() && model().notice()->text.startsWith(QStringLiteral("Recovered")));
    EXPECT_TRUE(logLinesWith(QStringLiteral("recovered finished.mov")).isEmpty());
}

TEST_F(RecorderRecoveryTest, AnotherHolderOfTheLockKeepsRecoveryAwayUntilItDies)
{
    const QString movie = interruptedTake(QStringLiteral("held.mov"));
    // What a kill while a take finished leaves in its project: a temporary of the timeline's
    // atomic write, fresh, beside the real files.
    RecordingProject::createFolder(movie);
    // Both leftovers have a leading dot, the name of the real file, eight hexadecimal digits and
    // .tmp. One lies in the project folder and one in its cursor folder, so the sweep has to reach
    // both.
    const QString leftover = RecordingProject::folder(movie) + QStringLiteral("/.timeline.json.0123abcd.tmp");
    const QString cursorLeftover = RecordingProject::cursorFolder(movie) + QStringLiteral("/.3.png.89abcdef.tmp");
    QDir().mkpath(RecordingProject::cursorFolder(movie));
    writeFile(leftover, "half a timeline");
    writeFile(cursorLeftover, "half a picture");
    // The real file beside the leftovers, which the sweep must keep.
    writeFile(RecordingProject::timelineURL(movie), "{}");
    // The shell below opens the lock file itself and would fail if its folder did not exist.
    QDir().mkpath(QFileInfo(RecoveryLock::path()).absolutePath());
    // The path reaches the script as $0, and >> opens the file without emptying it. `exec sleep`
    // replaces the shell, so the process that kill() ends is the one holding descriptor 9. Without
    // exec, a child sleep could inherit the descriptor and keep the lock after the shell's death.
    QProcess holder;
    // One process holds the lock shared, as another Kestrine would, and dies with it when killed.
    holder.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec 9>>\"$0\" && flock -s 9 && exec sleep 600"),
                                        RecoveryLock::path()});
    // This says only that the shell runs, not that flock has taken the lock; hence the probing
    // below, up to 200 times with pauses of 10 ms, about 2 s.
    ASSERT_TRUE(holder.waitForStarted());
    // Until the child holds it.
    for (int i = 0; i < 200; ++i) {
        bool alone = true;
        QString why;
        auto probe = RecoveryLock::acquire(&alone, &why);
        if (!alone)
            break;
        // Given back before each pause, so that the test itself holds no lock while the child
        // tries to take it or when the model starts.
        probe.reset();
        QThread::msleep(10);
    }
    waitForStart();
    EXPECT_TRUE(QFile::exists(RecordingRecovery::markerURL(movie)));
    EXPECT_FALSE(logLinesWith(QStringLiteral("recovery skipped: another Kestrine is running")).isEmpty());
    EXPECT_TRUE(QFile::exists(leftover)) << "swept while another Kestrine may be writing it";
    EXPECT_TRUE(QFile::exists(cursorLeftover));
    // Ends the model that skipped recovery. The next waitForStart() then works on a new one, which
    // looks for markers afresh.
    model_.reset();

    holder.kill();
    // The lock is free only when the process is really gone, so the second start must not begin
    // before that.
    holder.waitForFinished();
    waitForStart();
    EXPECT_FALSE(QFile::exists(RecordingRecovery::markerURL(movie)));
    // The same start that repairs the take also sweeps the leftovers, now that no other process
    // holds the lock.
    EXPECT_FALSE(QFile::exists(leftover));
    EXPECT_FALSE(QFile::exists(cursorLeftover));
    EXPECT_TRUE(QFile::exists(RecordingProject::timelineURL(movie)));
    ASSERT_TRUE(model().notice());
    EXPECT_TRUE(model().notice()->text.startsWith(QStringLiteral("Recovered an interrupted recording: held.mov")));
}

} // namespace
} // namespace kestrine::test
