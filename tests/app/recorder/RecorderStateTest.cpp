/*
 * Checks how the recorder model reads its settings, falls back from values it can't use, and
 * writes them again, over fake devices, engine, clock and permissions. The stored values or files
 * go in first and the model is built on them afterwards, because it takes its state from what it
 * finds when it is made. Setters are then checked through the same store, or through a second
 * model built over it. The demo state breaks that link: setters still change the model, but the
 * settings file keeps its bytes. The last two tests need no model and check the text of durations
 * and the fixed values of the bubble sizes.
 */
#include "RecorderFakes.h"

#include "app/bar/BubbleSize.h"
#include "support/TestFiles.h"

#include <QSignalSpy>

#include <limits>

namespace kestrine::test {
namespace {

class RecorderStateTest : public RecorderFixture {};

TEST_F(RecorderStateTest, StoredSettingsReadBackOrFallBackSilently)
{
    struct Case {
        const char* key;
        // The type counts as much as the value, since it decides which setter writes it below. A
        // string under a key that holds a switch is a case of its own.
        QVariant stored; // invalid: absent
        std::function<void(const RecorderModel&)> check;
    };
    // Rows with an unusable value expect the same result as an absent key: a zoom of 2.5 gives
    // 2.0, as no value does, so it is neither kept nor rounded to a neighbour such as 3. Texts
    // match by exact case, so "Screen" leaves the mode at camera. A value of the wrong type isn't
    // converted either: "no" leaves the camera on, and the number 3 leaves the backdrop off.
    const Case cases[] = {
        {"zoomAreaLevel", 2.5, [](const RecorderModel& m) { EXPECT_EQ(m.zoomLevel(), 2.0); }},
        {"zoomAreaLevel", 1.5, [](const RecorderModel& m) { EXPECT_EQ(m.zoomLevel(), 1.5); }},
        {"zoomAreaLevel", QVariant(), [](const RecorderModel& m) { EXPECT_EQ(m.zoomLevel(), 2.0); }},
        {"mode", QStringLiteral("Screen"), [](const RecorderModel& m) { EXPECT_EQ(m.mode(), RecordingMode::camera); }},
        {"mode", QStringLiteral("screen"), [](const RecorderModel& m) { EXPECT_EQ(m.mode(), RecordingMode::screen); }},
        {"cameraEnabled", QStringLiteral("no"), [](const RecorderModel& m) { EXPECT_TRUE(m.cameraEnabled()); }},
        {"cameraEnabled", false, [](const RecorderModel& m) { EXPECT_FALSE(m.cameraEnabled()); }},
        {"bubbleSize", QStringLiteral("huge"), [](const RecorderModel& m) { EXPECT_EQ(m.bubbleSize(), BubbleSize::medium); }},
        {"bubbleSize", QStringLiteral("large"), [](const RecorderModel& m) { EXPECT_EQ(m.bubbleSize(), BubbleSize::large); }},
        {"mouseZoom", QStringLiteral("wild"), [](const RecorderModel& m) { EXPECT_EQ(m.mouseZoom(), MouseZoom::off); }},
        {"mouseZoom", QStringLiteral("strong"), [](const RecorderModel& m) { EXPECT_EQ(m.mouseZoom(), MouseZoom::strong); }},
        {"screenBackdrop", 3, [](const RecorderModel& m) { EXPECT_FALSE(m.screenBackdrop()); }},
        {"systemAudio", true, [](const RecorderModel& m) { EXPECT_TRUE(m.systemAudio()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored.toString().toStdString());
        platform::UserDefaults settings(home.path() + QStringLiteral("/case.conf"));
        // The cases share one file, and a key can still hold the value of the row before. Without
        // the removal the absent zoom level would read back the 1.5 of the second row. Other keys
        // may keep their values, because each check looks at its own key.
        settings.remove(QString::fromLatin1(c.key));
        const QString key = QString::fromLatin1(c.key);
        // An integer is written as a double, so the 3 for the backdrop is stored as a number and
        // not as a switch. An invalid variant matches no branch and leaves the key absent.
        if (c.stored.typeId() == QMetaType::Bool)
            settings.setBool(key, c.stored.toBool());
        else if (c.stored.typeId() == QMetaType::Double || c.stored.typeId() == QMetaType::Int)
            settings.setDouble(key, c.stored.toDouble());
        else if (c.stored.isValid())
            settings.setString(key, c.stored.toString());
        RecorderServices s = services();
        // Declared after the settings it points to, so it is destroyed before them.
        RecorderModel m(s, &settings);
        c.check(m);
    }
}

TEST_F(RecorderStateTest, AnInfiniteBoostIsReadAsNoBoost)
{
    writeFile(settingsPath(), "[General]\nmicBoostDB=inf\n");
    // The store is opened anew after the file is written, so the text on disk is what it reads.
    // Replacing it has to come before startModel(), which builds on defaults.
    defaults = std::make_unique<platform::UserDefaults>(settingsPath());
    devices->microphoneList = {{QStringLiteral("mic"), QStringLiteral("Mic")}};
    startModel();
    EXPECT_EQ(model().micBoostDB(), 0.0f);
    // The engine's gain is checked as well as the model's value, so an infinite boost can't be
    // corrected in one and still reach the other.
    EXPECT_EQ(engine->gain, 0.0f);
}

TEST_F(RecorderStateTest, SettingTheModeWritesEvenWhenUnchangedButTheSwitchDoesNot)
{
    RecorderModel& m = model();
    ASSERT_EQ(m.mode(), RecordingMode::camera);
    QSignalSpy changes(&m, &RecorderModel::modeChanged);
    // setMode() stops early when the mode is the current one: no signal, and the key stays absent
    // although the model shows camera as its fallback.
    m.setMode(RecordingMode::camera);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(defaults->contains(QStringLiteral("mode")));

    // assignMode() makes no such comparison. The same mode is signalled and stored, which turns
    // the fallback into a written choice.
    m.assignMode(RecordingMode::camera);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(defaults->stringValue(QStringLiteral("mode")), QStringLiteral("camera"));

    m.setMode(RecordingMode::screen);
    EXPECT_EQ(m.mode(), RecordingMode::screen);
    EXPECT_EQ(defaults->stringValue(QStringLiteral("mode")), QStringLiteral("screen"));
    EXPECT_EQ(logLinesWith(QStringLiteral("mode -> screen")).size(), 1);
}

TEST_F(RecorderStateTest, TheSettersWriteTheirKeys)
{
    RecorderModel& m = model();
    m.setMouseZoom(MouseZoom::gentle);
    m.setZoomLevel(3);
    m.setScreenBackdrop(true);
    m.setSystemAudio(true);
    m.setBubbleSize(BubbleSize::small);
    EXPECT_EQ(defaults->stringValue(QStringLiteral("mouseZoom")), QStringLiteral("gentle"));
    EXPECT_EQ(defaults->doubleValue(QStringLiteral("zoomAreaLevel")), 3.0);
    EXPECT_EQ(defaults->boolValue(QStringLiteral("screenBackdrop")), true);
    EXPECT_EQ(defaults->boolValue(QStringLiteral("systemAudio")), true);
    EXPECT_EQ(defaults->stringValue(QStringLiteral("bubbleSize")), QStringLiteral("small"));
    // A second model over the same store shows that the setters write the keys and spellings the
    // constructor reads. The values set above differ from the fallbacks where the first test shows
    // one, such as 3.0 against 2.0 for the zoom level, so a key that wasn't read would be noticed.
    RecorderModel again(services(), defaults.get());
    EXPECT_EQ(again.mouseZoom(), MouseZoom::gentle);
    EXPECT_EQ(again.zoomLevel(), 3.0);
    EXPECT_TRUE(again.screenBackdrop());
    EXPECT_TRUE(again.systemAudio());
    EXPECT_EQ(again.bubbleSize(), BubbleSize::small);
}

TEST_F(RecorderStateTest, ADamagedPresetsFileGivesEmptyLooks)
{
    // Written before model() is first called, since the looks are loaded when the model is made.
    // The broken JSON must end in an empty library and not in a failure.
    writeFile(home.path() + QStringLiteral("/presets.json"), "{ not json");
    EXPECT_EQ(model().looks(), PresetLibrary{});
}

TEST_F(RecorderStateTest, DemoStateHoldsItsValuesAndWritesNothing)
{
    defaults->setString(QStringLiteral("mode"), QStringLiteral("camera"));
    // The bytes are taken before the model exists, so a write by its constructor would show as
    // well. The stored mode is camera while the demo shows screen, so a mode that leaked into the
    // file would change it.
    const QByteArray before = fileBytes(settingsPath());
    RecorderModel& m = model();
    QImage preview(64, 36, QImage::Format_RGBA8888);
    m.loadDemoState(preview, true, true);

    EXPECT_EQ(m.mode(), RecordingMode::screen);
    EXPECT_TRUE(m.screenPermission());
    EXPECT_EQ(m.bubbleCenter(), QPointF(0.1, 0.17));
    EXPECT_TRUE(m.started());
    EXPECT_EQ(m.permission(), PermissionState::granted);
    // The sizes and the notice are asserted, not just expected, because the lines after them index
    // or dereference what was checked.
    ASSERT_EQ(m.cameras().size(), 2u);
    EXPECT_EQ(m.cameras()[1], camera(QStringLiteral("iphone"), QStringLiteral("iPhone Camera"), CameraKind::iPhone));
    EXPECT_EQ(m.microphones()[1].name, QStringLiteral("MacBook Pro Microphone"));
    EXPECT_EQ(m.selectedCameraID(), QStringLiteral("iphone"));
    EXPECT_EQ(m.selectedMicID(), QStringLiteral("iphone-mic"));
    EXPECT_EQ(m.live().micLevel(), 0.62);
    EXPECT_EQ(m.micBoostDB(), 6.0f);
    EXPECT_EQ(m.micModeLabel(), QStringLiteral("Standard"));
    EXPECT_TRUE(m.isRecording());
    EXPECT_TRUE(m.canSwitchScene());
    EXPECT_EQ(m.elapsed(), 462);
    EXPECT_EQ(m.recent(), QStringList{QStringLiteral("/tmp/Kestrine 2026-11-17 at 14.20.05.mov")});
    ASSERT_TRUE(m.notice());
    EXPECT_EQ(m.notice()->text, QStringLiteral("Switched to iPhone Camera. Recording continues."));
    EXPECT_EQ(m.bubble(), nullptr);

    // Each setter here writes its key in a normal model, and assignMode() does so even for an
    // unchanged mode. After the demo state was loaded they may change memory alone, which the byte
    // comparison below shows.
    m.assignMode(RecordingMode::camera);
    m.setMouseZoom(MouseZoom::strong);
    m.setBubbleSize(BubbleSize::large);
    m.setScreenBackdrop(true);
    m.setSystemAudio(true);
    m.setZoomLevel(3);
    EXPECT_EQ(m.bubbleSize(), BubbleSize::large);
    EXPECT_EQ(fileBytes(settingsPath()), before);

    // The info notice of the demo was assigned, not raised: it stays.
    clock->advance(6);
    EXPECT_TRUE(m.notice());
    // start() does nothing there.
    m.start();
    // Lets work that start() might have queued run first, so an empty list of permission requests
    // means that none was made and not that it was still to come.
    settle();
    EXPECT_TRUE(permissions->asked.empty());
}

TEST_F(RecorderStateTest, AModeSwitchDuringATakeThatCannotSwitchWarnsEveryTime)
{
    RecorderModel& m = model();
    // The flag is set without a real take behind it, so there is no composed scene to switch and
    // setMode() has to refuse.
    m.setIsRecording(true);
    for (int i = 0; i < 2; ++i) {
        // With the notice cleared before each try, the second round passes only if the refusal
        // raises it again. The two log lines at the end confirm that both tries were refused
        // separately.
        m.dismissNotice();
        m.setMode(RecordingMode::screen);
        ASSERT_TRUE(m.notice());
        EXPECT_EQ(m.notice()->kind, Notice::Kind::warning);
        EXPECT_EQ(m.notice()->text,
                  QStringLiteral("This take can't switch. Allow Screen Recording to switch between camera and screen mid-take."));
    }
    EXPECT_EQ(m.mode(), RecordingMode::camera);
    EXPECT_EQ(logLinesWith(QStringLiteral("mode -> screen ignored: this take can't switch")).size(), 2);
}

TEST(FormatDuration, WritesMinutesUnderAnHourAndHoursFromThen)
{
    // Fractions are cut off and not rounded: 59.9 stays 00:59 and 3599.99 stays 59:59, so the hour
    // form starts at exactly 3600. 7325 is 2 × 3600 + 2 × 60 + 5, hence 2:02:05. Hours carry no
    // leading zero and grow past two digits.
    const std::pair<double, const char*> cases[] = {
        {0, "00:00"}, {7, "00:07"}, {59.9, "00:59"}, {3599, "59:59"}, {3599.99, "59:59"},
        {3600, "1:00:00"}, {7325, "2:02:05"}, {36000, "10:00:00"}, {360000, "100:00:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(formatDuration(seconds), QString::fromLatin1(text)) << seconds;
}

TEST(BubbleSize, TextsSidesAndCaptions)
{
    EXPECT_EQ(bubbleSizeFromRawValue(QStringLiteral("small")), BubbleSize::small);
    // Raw values match by exact case. An unknown text gives no value, which leaves the choice of a
    // fallback to the caller.
    EXPECT_EQ(bubbleSizeFromRawValue(QStringLiteral("Large")), std::nullopt);
    EXPECT_EQ(rawValue(BubbleSize::medium), QStringLiteral("medium"));
    EXPECT_EQ(points(BubbleSize::small), 160);
    EXPECT_EQ(points(BubbleSize::medium), 240);
    EXPECT_EQ(points(BubbleSize::large), 340);
    EXPECT_EQ(label(BubbleSize::large), QStringLiteral("L"));
}

} // namespace
} // namespace kestrine::test
