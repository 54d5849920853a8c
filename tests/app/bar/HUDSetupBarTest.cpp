// The recording bar's setup controls and menus over the model's fakes.
#include "BarFixture.h"

#include "app/kit/Kit.h"

#include <QSignalBlocker>

namespace kestrine::test {
namespace {

// Exercises the setup controls in both directions: a test changes the model and reads what the
// buttons and menus show, or clicks and picks in them and reads what the model holds. dock() comes
// first in each test, since it opens the dock in the wanted mode and lets the event loop settle.
// The model is shared within a test, so a loop over cases has to undo what would spill into the
// next one. In the menu lists "# " stands before a section's title and "[x] " before the checked
// entry.
class HUDSetupBarTest : public BarFixture {
protected:
    // Forced on, so that the display menu has its cable section whatever the machine can do.
    HUDSetupBarTest() { AttachedDevices::setOffered(true); }
    // The answer was forced through a static call and not on an object of this test, so it is
    // withdrawn here to keep it from tests that run later.
    ~HUDSetupBarTest() override { AttachedDevices::setOffered(std::nullopt); }

    // Settles before it returns, so callers can read the widgets at once. Calling it again in the
    // same test switches the mode of the same model and leaves its other settings as they were.
    RecorderModel& dock(RecordingMode mode)
    {
        RecorderModel& m = barModel();
        m.setMode(mode);
        m.setDockOpen(true);
        settle();
        return m;
    }
};

TEST_F(HUDSetupBarTest, TheRowHoldsTheSourceAndZoomMenusOnlyInTheScreenMode)
{
    struct Case {
        RecordingMode mode;
        bool screenItems;
    };
    for (const Case& c : {Case{RecordingMode::screen, true}, Case{RecordingMode::camera, false}}) {
        dock(c.mode);
        for (const char* name : {"displayMenu", "windowMenu", "zoomMenu"})
            EXPECT_EQ(shown(control(name)), c.screenItems) << name;
        for (const char* name : {"dragHandle", "modeScreen", "modeCamera", "cameraMenu", "micMenu", "audio", "record",
                                 "close"})
            EXPECT_TRUE(shown(control(name))) << name;
        // The two mode buttons are never on together: the one for the current mode is on, the
        // other off.
        EXPECT_EQ(control<HUDButton>("modeScreen")->isOn(), c.screenItems);
        EXPECT_EQ(control<HUDButton>("modeCamera")->isOn(), !c.screenItems);
        // The bubble is the camera picture over a recorded screen, so its sizes have no place in
        // the camera mode's menu.
        EXPECT_EQ(items("cameraMenu").contains(QStringLiteral("# Bubble size")), c.screenItems);
    }
    EXPECT_EQ(control("dragHandle")->toolTip(), QStringLiteral("Drag to move the dock"));
    EXPECT_EQ(control("close")->toolTip(), QStringLiteral("Back to the Kestrine window"));
}

TEST_F(HUDSetupBarTest, SourceMenusShowTheCurrentSourcesShortenedTitleAndHighlight)
{
    RecorderModel& m = dock(RecordingMode::screen);
    // Up to 14 characters are shown whole. A longer title keeps 13 and gets an ellipsis, so 15
    // characters become 14: "Fifteen chars!!" turns into "Fifteen chars…".
    const QString fourteen = QStringLiteral("Fourteen chars");      // 14
    const QString fifteen = QStringLiteral("Fifteen chars!!");      // 15
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"); // one character
    m.setScreenDisplays({option(ScreenSource::display(1), QStringLiteral("Entire screen"))});
    // The repeated titles show that the limit counts visible characters and not QString units: 14
    // repeats stay whole although the string is much longer than 14 units, and 15 are cut to 13
    // and the ellipsis, never in the middle of a character.
    m.setScreenWindows({option(ScreenSource::window(5), fourteen), option(ScreenSource::window(6), fifteen),
                        option(ScreenSource::window(7), family.repeated(14)),
                        option(ScreenSource::window(8), family.repeated(15))});
    m.setScreenDevices({option(ScreenSource::device("phone"), QStringLiteral("Anna's iPhone"))});
    // Both menus show one shared source. The menu it belongs to is on, the other is off and
    // without a value. A device belongs to the display menu and also changes that button's caption
    // and symbol.
    struct Case {
        ScreenSource source;
        QString displayCaption, displaySymbol, displayValue;
        bool displayOn;
        QString windowValue;
        bool windowOn;
    };
    for (const Case& c : {
             Case{ScreenSource::display(1), "Display", "display", "Entire screen", true, "", false},
             Case{ScreenSource::window(5), "Display", "display", "", false, fourteen, true},
             Case{ScreenSource::window(6), "Display", "display", "", false, "Fifteen chars…", true},
             Case{ScreenSource::window(7), "Display", "display", "", false, family.repeated(14), true},
             Case{ScreenSource::window(8), "Display", "display", "", false, family.repeated(13) + QChar(0x2026), true},
             Case{ScreenSource::device("phone"), "iPhone", "iphone", "Anna's iPhone", true, "", false},
             Case{ScreenSource::window(99), "Display", "display", "", false, "", true},
         }) {
        // Nothing settles after this, so both buttons have to follow the source within the
        // assignment itself.
        m.assignScreenSource(c.source);
        auto* display = control<HUDMenuButton>("displayMenu");
        auto* window = control<HUDMenuButton>("windowMenu");
        SCOPED_TRACE(c.displayCaption.toStdString() + "/" + c.windowValue.toStdString());
        EXPECT_EQ(display->caption(), c.displayCaption);
        EXPECT_EQ(display->symbol(), c.displaySymbol);
        EXPECT_EQ(display->value(), c.displayValue);
        EXPECT_EQ(display->isOn(), c.displayOn);
        // The width follows the value and not the on state: window 99 is not in the list, so the
        // window button is on but has no title and stays at 62.
        EXPECT_EQ(display->width(), c.displayValue.isEmpty() ? 62 : 112);
        EXPECT_EQ(window->value(), c.windowValue);
        EXPECT_EQ(window->isOn(), c.windowOn);
        EXPECT_EQ(window->width(), c.windowValue.isEmpty() ? 62 : 112);
        EXPECT_EQ(window->symbol(), QStringLiteral("macwindow"));
    }
    // An unlisted source checks nothing.
    for (const char* menu : {"displayMenu", "windowMenu"})
        for (const QString& item : items(menu))
            EXPECT_FALSE(item.startsWith(QStringLiteral("[x]"))) << item.toStdString();
    // The device is in the list, so it gets the check, and the display above it gets none.
    m.assignScreenSource(ScreenSource::device("phone"));
    EXPECT_EQ(items("displayMenu"),
              QStringList({"# Record a whole screen", "Entire screen", "# iPhone & iPad (by cable)",
                           "[x] Anna's iPhone", "—", "Refresh list"}));
    // The pick goes by the entry's text and must come out as that window's ID: the 14-character
    // title was listed for window 5.
    choose("windowMenu", fourteen);
    EXPECT_EQ(m.screenSource(), ScreenSource::window(5));
}

TEST_F(HUDSetupBarTest, EmptyListsShowTheirPlaceholdersAndTitlesShowLiterally)
{
    RecorderModel& m = dock(RecordingMode::screen);
    m.setScreenDisplays({});
    m.setScreenWindows({});
    m.setScreenDevices({});
    EXPECT_EQ(items("windowMenu"), QStringList({"# Record one window", "No app windows open", "—", "Refresh list"}));
    EXPECT_EQ(items("displayMenu"), QStringList({"# Record a whole screen", "# iPhone & iPad (by cable)",
                                                 "Connect one with a cable and unlock it", "—", "Refresh list"}));
    // When cable devices are not offered the whole section goes, its heading as well as the hint
    // to connect one.
    AttachedDevices::setOffered(false);
    EXPECT_EQ(items("displayMenu"), QStringList({"# Record a whole screen", "—", "Refresh list"}));

    // Qt reads a single & in a menu text as the mark of a shortcut letter, so the title's & has to
    // be doubled to be seen. The line break becomes a space, and the tags stay as typed.
    const QString odd = QStringLiteral("Tom & Jerry <b>bold</b>\nsecond line");
    const QString long300 = QString(300, QLatin1Char('w'));
    m.setScreenWindows({option(ScreenSource::window(1), odd), option(ScreenSource::window(2), long300)});
    EXPECT_EQ(items("windowMenu"), QStringList({"# Record one window", "Tom && Jerry <b>bold</b> second line",
                                                long300, "—", "Refresh list"}));
    // The menu above kept all 300 characters; only the button's value is cut, to 13 and the
    // ellipsis.
    m.assignScreenSource(ScreenSource::window(2));
    EXPECT_EQ(control<HUDMenuButton>("windowMenu")->value(), QString(13, QLatin1Char('w')) + QChar(0x2026));

    // "Refresh list" asks the model for the lists again, later on the main loop.
    const int before = screens->listings;
    choose("windowMenu", QStringLiteral("Refresh list"));
    // The listing happens on a later turn of the loop, so the count is compared only after this.
    // It must have grown from the number taken just before the pick, as earlier steps may have
    // listed too.
    settle();
    EXPECT_GT(screens->listings, before);
}

TEST_F(HUDSetupBarTest, TheCameraMenuFollowsTheCameraSwitchAndSelection)
{
    // This camera is made with its last argument true, and the menu below must leave it out
    // although the model has it in its list.
    devices->cameraList.push_back(camera(QStringLiteral("cam-2"), QStringLiteral("Paused Phone"), CameraKind::iPhone, true));
    RecorderModel& m = dock(RecordingMode::screen);
    m.setCameras(devices->cameraList);
    auto* menu = control<HUDMenuButton>("cameraMenu");
    EXPECT_EQ(menu->symbol(), QStringLiteral("video.fill"));
    EXPECT_TRUE(menu->isOn());
    EXPECT_EQ(menu->toolTip(), QStringLiteral("Camera: Desk Camera"));
    EXPECT_EQ(items("cameraMenu"), QStringList({"Turn camera off", "# Camera", "[x] Desk Camera", "# Bubble size", "S",
                                                "[x] M", "L"}));
    choose("cameraMenu", QStringLiteral("L"));
    EXPECT_EQ(m.bubbleSize(), BubbleSize::large);
    // The pick is also written to the settings, under the size's name and not the menu's letter.
    EXPECT_EQ(defaults->stringValue(QStringLiteral("bubbleSize")), QStringLiteral("large"));

    // No camera in the list has this ID: the tooltip then says none, and the camera that was
    // checked loses its check.
    m.setSelectedCameraID(QStringLiteral("gone"));
    EXPECT_EQ(menu->toolTip(), QStringLiteral("Camera: none"));
    EXPECT_FALSE(items("cameraMenu").contains(QStringLiteral("[x] Desk Camera")));

    // Selected again first, so that the missing check in the last list below comes from the switch
    // being off and not from a lost selection.
    m.setSelectedCameraID(QStringLiteral("cam-1"));
    choose("cameraMenu", QStringLiteral("Turn camera off"));
    EXPECT_FALSE(m.cameraEnabled());
    EXPECT_EQ(menu->symbol(), QStringLiteral("video.slash"));
    EXPECT_FALSE(menu->isOn());
    EXPECT_EQ(menu->toolTip(), QStringLiteral("The camera is off"));
    EXPECT_EQ(items("cameraMenu"), QStringList({"Turn camera on", "# Camera", "Desk Camera"}));
}

TEST_F(HUDSetupBarTest, TheMicrophoneMenuChecksTheSelectedMicrophoneAlsoWhenOff)
{
    RecorderModel& m = dock(RecordingMode::camera);
    m.setSelectedMicID(QStringLiteral("mic-2"));
    auto* menu = control<HUDMenuButton>("micMenu");
    EXPECT_EQ(menu->toolTip(), QStringLiteral("Microphone: Headset"));
    EXPECT_EQ(menu->symbol(), QStringLiteral("mic.fill"));
    choose("micMenu", QStringLiteral("Turn microphone off"));
    EXPECT_FALSE(m.micEnabled());
    EXPECT_EQ(menu->symbol(), QStringLiteral("mic.slash"));
    EXPECT_FALSE(menu->isOn());
    EXPECT_EQ(menu->toolTip(), QStringLiteral("The microphone is off"));
    // The camera menu drops its check when the camera is off; this one keeps it, so the user sees
    // which microphone will be used when it is turned on again.
    EXPECT_EQ(items("micMenu"), QStringList({"Turn microphone on", "# Microphone", "Desk Mic", "[x] Headset"}));
    m.setMicEnabled(true);
    // An ID that no microphone has leaves both entries unchecked, and picking one must still work
    // from there.
    m.setSelectedMicID(QStringLiteral("unplugged"));
    EXPECT_EQ(menu->toolTip(), QStringLiteral("Microphone: none"));
    EXPECT_EQ(items("micMenu"), QStringList({"Turn microphone off", "# Microphone", "Desk Mic", "Headset"}));
    choose("micMenu", QStringLiteral("Desk Mic"));
    EXPECT_EQ(m.selectedMicID(), QStringLiteral("mic-1"));
}

TEST_F(HUDSetupBarTest, TheZoomMenuShowsTheClickZoomAndChecksExactLevels)
{
    RecorderModel& m = dock(RecordingMode::screen);
    auto* menu = control<HUDMenuButton>("zoomMenu");
    m.setMouseZoom(MouseZoom::off);
    EXPECT_EQ(menu->value(), QString());
    EXPECT_FALSE(menu->isOn());
    // The width is 58 with and without a value, unlike the source buttons, which grow from 62 to
    // 112.
    EXPECT_EQ(menu->width(), 58);
    m.setMouseZoom(MouseZoom::gentle);
    EXPECT_EQ(menu->value(), QStringLiteral("1.5×"));
    EXPECT_TRUE(menu->isOn());
    EXPECT_EQ(menu->width(), 58);
    // The menu holds two separate settings. 2.5 is not among 1, 1.5, 2 and 3, so the lower section
    // has no check, not even on the nearest level, while the upper one keeps its check for the
    // gentle click zoom.
    m.setZoomLevel(2.5);
    EXPECT_EQ(items("zoomMenu"), QStringList({"# Zoom where you click", "Off", "[x] 1.5×", "2×", "# Zoom in from the bar",
                                              "1×", "1.5×", "2×", "3×"}));
    choose("zoomMenu", QStringLiteral("Off"));
    EXPECT_EQ(m.mouseZoom(), MouseZoom::off);
    EXPECT_EQ(defaults->stringValue(QStringLiteral("mouseZoom")), QStringLiteral("off"));
    EXPECT_EQ(menu->toolTip(), QStringLiteral("Zoom on clicks, and how far Zoom in magnifies"));
}

TEST_F(HUDSetupBarTest, TheRecordButtonIsEnabledAsTheModeAllows)
{
    struct Case {
        const char* name;
        RecordingMode mode;
        bool busy, permission, cameraOn, selected, enabled;
    };
    // The screen mode needs the permission and ignores the camera; the camera mode needs a camera
    // that is on and selected and ignores the permission. The busy row meets all the other
    // conditions, so busy alone must disable the button.
    for (const Case& c : {
             Case{"screen", RecordingMode::screen, false, true, false, false, true},
             Case{"screen without permission", RecordingMode::screen, false, false, true, true, false},
             Case{"busy", RecordingMode::screen, true, true, true, true, false},
             Case{"camera", RecordingMode::camera, false, false, true, true, true},
             Case{"camera off", RecordingMode::camera, false, true, false, true, false},
             Case{"no camera selected", RecordingMode::camera, false, true, true, false, false},
         }) {
        SCOPED_TRACE(c.name);
        RecorderModel& m = dock(c.mode);
        m.setCameraEnabled(c.cameraOn);
        // Settled before the selection is set, so that work queued by the camera switch cannot
        // land on top of it.
        settle();
        m.setSelectedCameraID(c.selected ? std::optional<QString>(QStringLiteral("cam-1")) : std::nullopt);
        m.setScreenPermission(c.permission);
        m.setIsBusy(c.busy);
        auto* record = control<HUDRecordButton>("record");
        EXPECT_EQ(record->isEnabled(), c.enabled);
        EXPECT_EQ(record->shownOpacity(), c.enabled ? 1.0 : 0.35);
        EXPECT_EQ(record->toolTip(), c.mode == RecordingMode::screen
                                         ? QStringLiteral("Start recording ") + m.screenSourceTitle()
                                         : QStringLiteral("Start recording your camera"));
        // The model lives on into the next case, which would otherwise start busy.
        m.setIsBusy(false);
    }
}

TEST_F(HUDSetupBarTest, TogglesReadTheModelsValueWhenPressed)
{
    RecorderModel& m = dock(RecordingMode::screen);
    auto* audio = control<HUDButton>("audio");
    m.setSystemAudio(false);
    EXPECT_EQ(audio->symbol(), QStringLiteral("speaker.slash"));
    EXPECT_EQ(audio->toolTip(), QStringLiteral("Also record what your computer plays"));
    {
        // The model changes without the bar hearing of it: the press still turns it off.
        QSignalBlocker quiet(&m);
        m.setSystemAudio(true);
    }
    // The button still looks off here. A press that flipped what is drawn would set true again and
    // change nothing; one that flips the model's value sets false.
    audio->click();
    EXPECT_FALSE(m.systemAudio());
    audio->click();
    EXPECT_TRUE(m.systemAudio());
    EXPECT_TRUE(audio->isOn());
    EXPECT_EQ(audio->symbol(), QStringLiteral("speaker.wave.2.fill"));
    EXPECT_EQ(audio->toolTip(), QStringLiteral("Computer audio is recorded with your mic. Click to turn off."));

    // The camera's menu item reads "Turn camera on" but the model's camera is on by now.
    m.setCameraEnabled(false);
    settle();
    auto* menu = control<HUDMenuButton>("cameraMenu");
    // Qt emits this before it opens a menu. Emitting it by hand brings the entries up to date
    // without a popup on the screen.
    emit menu->menu()->aboutToShow();
    QAction* toggle = menu->menu()->actions().front();
    ASSERT_EQ(toggle->text(), QStringLiteral("Turn camera on"));
    {
        QSignalBlocker quiet(&m);
        m.setCameraEnabled(true);
        // Settled while the blocker still holds, so that what the switch announces on a later turn
        // stays unheard by the bar as well.
        settle();
    }
    ASSERT_TRUE(m.cameraEnabled());
    // The entry's text is out of date by now, so the outcome must come from the model's value at
    // this moment: on becomes off.
    toggle->trigger();
    settle();
    EXPECT_FALSE(m.cameraEnabled());
}

TEST_F(HUDSetupBarTest, ModeAndCloseButtonsCallTheModel)
{
    RecorderModel& m = dock(RecordingMode::screen);
    control<HUDButton>("modeCamera")->click();
    settle();
    EXPECT_EQ(m.mode(), RecordingMode::camera);
    control<HUDButton>("modeScreen")->click();
    settle();
    EXPECT_EQ(m.mode(), RecordingMode::screen);
    control<HUDButton>("close")->click();
    // Closing takes effect within the click, so no settle() is needed before this.
    EXPECT_FALSE(m.dockOpen());
}

} // namespace
} // namespace kestrine::test
