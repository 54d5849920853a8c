/*
 * Checks when the recorder model shows, replaces and withholds its notices, along with the
 * microphone meter and the frozen-camera check that raise some of them. The tests set the fake
 * engine's peak and health readings, then move the manual clock or call updateMeter() directly,
 * and look at the notice, the log and the change signals. Tests that call startModel() rely on the
 * model's own repeating timers; the others drive it by hand. Because the fake readings don't
 * change with the clock, a silence or freeze lasts until the test sets new values.
 */
#include "RecorderFakes.h"

#include "support/TestFiles.h"

#include <QSignalSpy>

namespace kestrine::test {
namespace {

class RecorderNoticesTest : public RecorderFixture {};

TEST_F(RecorderNoticesTest, InfoNoticesClearAfterFiveSecondsOnlyWhileCurrent)
{
    RecorderModel& m = model();
    m.show(Notice::Kind::info, QStringLiteral("first"));
    clock->advance(3);
    m.show(Notice::Kind::info, QStringLiteral("second"));
    clock->advance(4); // 7 s after the first, 4 s after the second
    ASSERT_TRUE(m.notice());
    EXPECT_EQ(m.notice()->text, QStringLiteral("second"));
    // The second notice was shown at 3 s and lasts until 8 s; this step takes the clock from 7 to
    // 8.01 s. The first one's expiry at 5 s must not have taken it away.
    clock->advance(1.01);
    EXPECT_FALSE(m.notice());

    m.show(Notice::Kind::info, QStringLiteral("info"));
    // The warning replaces the info notice, whose five-second expiry must not clear it. Ten
    // seconds also shows that a warning doesn't expire by itself in that time.
    m.show(Notice::Kind::warning, QStringLiteral("warning"));
    clock->advance(10);
    ASSERT_TRUE(m.notice());
    EXPECT_EQ(m.notice()->kind, Notice::Kind::warning);

    m.show(Notice::Kind::info, QStringLiteral("dismissed"));
    m.dismissNotice();
    // Watched only from here, so the dismissal isn't counted. The leftover expiry must not
    // announce a change when there is nothing to clear.
    QSignalSpy changes(&m, &RecorderModel::noticeChanged);
    clock->advance(6);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(m.notice());
}

TEST_F(RecorderNoticesTest, MeterFollowsThePeakAndDecays)
{
    RecorderModel& m = model();
    engine->peak = -30;
    m.updateMeter();
    EXPECT_DOUBLE_EQ(m.live().micLevel(), 0.5);
    // The level jumps up at once but falls by steps, keeping 0.85 of its last value: 0.5 × 0.85 =
    // 0.425, then 0.425 × 0.85 = 0.36125.
    engine->peak = -60;
    m.updateMeter();
    EXPECT_DOUBLE_EQ(m.live().micLevel(), 0.425);
    m.updateMeter();
    EXPECT_DOUBLE_EQ(m.live().micLevel(), 0.36125);
    EXPECT_EQ(m.micModeLabel(), QStringLiteral("Standard"));

    engine->peak = -10;
    // With the microphone off, a loud peak of -10 must not lift the level. The loop covers 20 s of
    // recording, well over the eight that would warn of silence, and a microphone turned off on
    // purpose must raise no notice.
    m.setMicEnabled(false);
    m.setIsRecording(true);
    for (int i = 0; i < 200; ++i) {
        clock->advance(0.1);
        m.updateMeter();
    }
    EXPECT_LT(m.live().micLevel(), 1e-6);
    EXPECT_FALSE(m.notice());
}

TEST_F(RecorderNoticesTest, QuietMicrophoneWarnsOnceAfterMoreThanEightSeconds)
{
    // The accent, quotes and line break check that the name reaches the notice unchanged. The log
    // search below stops before the line break.
    devices->microphoneList = {{QStringLiteral("m1"), QStringLiteral("Mïc \"Blue\"\nUSB")}};
    RecorderModel& m = model();
    m.setMicrophones(devices->microphoneList);
    m.setSelectedMicID(QStringLiteral("m1"));
    m.setIsRecording(true);
    engine->peak = -70;
    m.updateMeter(); // quiet from now
    clock->advance(8);
    m.updateMeter(); // exactly 8 s
    EXPECT_FALSE(m.notice());
    // The limit is exclusive: 8 s of quiet gives no notice, 8.1 s does.
    clock->advance(0.1);
    m.updateMeter();
    ASSERT_TRUE(m.notice());
    EXPECT_EQ(m.notice()->text, QStringLiteral("No sound from Mïc \"Blue\"\nUSB for 8 seconds. Check the mic is on and close to you, or pick another mic."));
    EXPECT_EQ(logLinesWith(QStringLiteral("warning: no sound from Mïc \"Blue\"")).size(), 1);
    m.dismissNotice();
    // The same silence goes on for 20 s more, and must not warn again once dismissed.
    clock->advance(20);
    m.updateMeter();
    EXPECT_FALSE(m.notice());
}

TEST_F(RecorderNoticesTest, PausingRestartsTheSilenceCount)
{
    RecorderModel& m = model();
    m.setIsRecording(true);
    engine->peak = -70;
    m.updateMeter();
    clock->advance(7);
    m.updateMeter();
    RecorderModelAccess::setIsPaused(m, true);
    // This tick lets updateMeter() see the pause; the silence is measured there, from one call to
    // the next.
    m.updateMeter();
    RecorderModelAccess::setIsPaused(m, false);
    m.updateMeter();
    // Quiet adds up to 14 s, but only 7 s of it since the pause, so no warning is due. The next
    // step makes it 8.5 s.
    clock->advance(7);
    m.updateMeter();
    EXPECT_FALSE(m.notice());
    clock->advance(1.5);
    m.updateMeter();
    EXPECT_TRUE(m.notice());
}

TEST_F(RecorderNoticesTest, FortyTicksWakeTheModelsObserversFewerThanThreeTimes)
{
    devices->cameraList = {camera(QStringLiteral("cam"), QStringLiteral("Cam"), CameraKind::builtIn)};
    devices->microphoneList = {{QStringLiteral("mic"), QStringLiteral("Mic")}};
    startModel();
    clock->advance(3.5); // the second listing of the sources after start-up
    RecorderModel& m = model();
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    const QMetaObject* meta = m.metaObject();
    // Starting at propertyOffset() leaves out inherited properties. There is one spy for each
    // property, so a signal shared by two of them counts twice.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        spies.push_back(std::make_unique<QSignalSpy>(&m, meta->property(i).notifySignal()));
    QSignalSpy levels(&m.live(), &LiveState::micLevelChanged);
    engine->peak = -20;
    engine->health = {0.05, 30};
    clock->advance(4.0);
    int changes = 0;
    for (const auto& spy : spies)
        changes += spy->count();
    // The meter ticks every 0.1 s, 40 times in 4 s, and signals each time although the peak stays
    // the same. That traffic belongs on the live() object, away from observers of the model.
    EXPECT_EQ(levels.count(), 40);
    EXPECT_LT(changes, 3);
    EXPECT_GT(m.live().micLevel(), 0.6);
}

class FrozenCameraTest : public RecorderFixture {
protected:
    void SetUp() override
    {
        devices->cameraList = {camera(QStringLiteral("usb"), QStringLiteral("USB Cam"), CameraKind::external)};
        devices->microphoneList = {{QStringLiteral("mic"), QStringLiteral("Mic")}};
        // The first number is the seconds since the last picture, the second is measured against
        // the grace after a switch. Set before the start, so that the first checks find a healthy
        // camera.
        engine->health = {0.03, 10};
        startModel();
    }
};

TEST_F(FrozenCameraTest, WithoutFallbackWarnsOnceAndAgainAfterAPicture)
{
    RecorderModel& m = model();
    ASSERT_EQ(m.selectedCameraID(), QStringLiteral("usb"));
    const QString warning = QStringLiteral("No picture from USB Cam. Check that it isn't in use by another app, or reconnect it.");
    engine->health = {3.5, 10};
    clock->advance(1.0);
    ASSERT_TRUE(m.notice());
    EXPECT_EQ(m.notice()->text, warning);
    m.dismissNotice();
    // Still frozen for three more checks, but already reported.
    clock->advance(3.0);
    EXPECT_FALSE(m.notice());

    engine->health = {0.03, 14};
    // The model must make a check while the picture is back, or it would not learn of the recovery
    // and the next freeze would count as the old one.
    clock->advance(1.0);
    engine->health = {3.2, 20};
    clock->advance(1.0);
    ASSERT_TRUE(m.notice());
    EXPECT_EQ(m.notice()->text, warning);
}

TEST_F(FrozenCameraTest, ChecksOnceASecondWithSixSecondsOfGrace)
{
    const int before = engine->healthReads;
    clock->advance(2.0); // 20 ticks
    // One read a second gives two in this span, or three if a check falls on its edge; a read on
    // every tick would give 20.
    EXPECT_LE(engine->healthReads - before, 3);
    EXPECT_GE(engine->healthReads - before, 2);

    // Without a picture for 5.9 s, which is over the 3 s limit, yet at 6.0 s the grace still
    // holds.
    engine->health = {5.9, 6.0}; // just switched: grace
    clock->advance(2.0);
    EXPECT_FALSE(model().notice());
}

TEST_F(FrozenCameraTest, IdleFallbackSwitchesWithoutRecordingContinues)
{
    devices->cameraList.push_back(camera(QStringLiteral("built"), QStringLiteral("Built-in Cam"), CameraKind::builtIn));
    RecorderModel& m = model();
    // Changing the fake's list alone tells the model nothing, so the new list is handed over
    // directly.
    m.setCameras(devices->cameraList);
    engine->health = {4, 10};
    // Time for a single check. The fake would report the same 4 s freeze for the new camera too,
    // so a longer step would test something else.
    clock->advance(1.0);
    EXPECT_EQ(m.selectedCameraID(), QStringLiteral("built"));
    EXPECT_EQ(engine->camera, QStringLiteral("built"));
    ASSERT_TRUE(m.notice());
    EXPECT_EQ(m.notice()->text,
              QStringLiteral("No picture from USB Cam for 3 seconds. Switched to Built-in Cam. Click USB Cam to try it again."));
    // The log gives the measured 4.0 s, while the notice names the 3 s limit.
    EXPECT_EQ(logLinesWith(QStringLiteral("camera frozen: USB Cam no frame for 4.0 s")).size(), 1);
}

} // namespace
} // namespace kestrine::test
