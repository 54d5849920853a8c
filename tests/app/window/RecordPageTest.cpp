/*
 * Drives the record page and its dock through the recorder model and checks what the widgets then
 * show. A test puts state into the model with setters, then reads titles, visibility, enabled
 * flags, tooltips or pixels back, so the page has to follow model changes by itself. The page is
 * built on first use, which lets a test load cameras, a microphone and permissions beforehand. In
 * the other direction, clicks end up in the model or in two lists filled by callbacks. The
 * animation tests set the running time by hand, so midpoints can be checked without depending on
 * the machine's speed.
 */
#include "WindowFixture.h"

#include "app/window/RecordControls.h"
#include "app/window/RecordDock.h"
#include "app/window/RecordPage.h"
#include "app/window/ScreenStage.h"
#include "core/project/RecordingLibrary.h"
#include "platform/foundation/Workspace.h"

#include <QComboBox>
#include <QMenu>
#include <QToolButton>
#include <QShortcut>
#include <QTest>
#include <QVariantAnimation>

namespace kestrine::test {
namespace {

// Keeps one page for the whole test, so repeated page() calls reach the same widget and a dock
// pointer taken from it stays usable.
class Page : public WindowFixture {
protected:
    RecordPage& page()
    {
        if (!page_) {
            // Both callbacks capture this and write to members of the fixture, so the page must
            // not outlive shown and edited.
            page_ = std::make_unique<RecordPage>(
                model(), [this](const MediaItem& item) { shown.push_back(item); },
                [this](const QString& path) { edited << path; });
            // A fixed size gives the geometry and pixel checks a layout that does not depend on a
            // default window size.
            page_->resize(1100, 760);
        }
        return *page_;
    }
    // Members are destroyed in reverse order of declaration. Without this reset shown and edited
    // would go before page_, leaving a live page whose callbacks point at destroyed lists.
    ~Page() override { page_.reset(); }

    // Two cameras and a microphone, granted, camera mode, nothing recording.
    void devicesReady(int cameras = 2)
    {
        // IDs and names count from zero: devicesReady(2) gives cam0, "Camera 0", and cam1, "Camera
        // 1". At least one camera is needed, or the cam0 selected below names nothing in the list.
        std::vector<CameraInfo> list;
        for (int i = 0; i < cameras; ++i)
            list.push_back(camera(QStringLiteral("cam%1").arg(i), QStringLiteral("Camera %1").arg(i), CameraKind::external));
        // The fixture's devices and the model get the same list, so the two cannot disagree about
        // which cameras exist.
        devices->cameraList = list;
        model().setCameras(list);
        // The camera list goes in before the selection, and likewise the microphone list below, so
        // that an ID already has its entry when it is selected.
        model().setSelectedCameraID(QStringLiteral("cam0"));
        model().setMicrophones({ MicrophoneInfo{ QStringLiteral("mic"), QStringLiteral("Desk mic") } });
        model().setSelectedMicID(QStringLiteral("mic"));
        model().setMicEnabled(true);
        model().setPermission(PermissionState::granted);
        model().setScreenPermission(true);
    }

    // Null until the first page() call.
    std::unique_ptr<RecordPage> page_;
    // Items handed to the first callback, in call order; the play button leads here.
    std::vector<MediaItem> shown;
    // Paths handed to the second callback, in call order; the edit button leads here.
    QStringList edited;
};

// One page runs through the whole table, so a row also checks that no title, tip or lock is left
// over from the row before.
TEST_F(Page, HeaderTitlesAndModeSwitchTips)
{
    const struct {
        RecordingMode mode;
        bool device, recording, canSwitch;
        const char *title, *subtitle, *tip;
    } table[] = {
        { RecordingMode::camera, false, false, false, "New Recording", "Just you, full frame", "Choose what to record" },
        { RecordingMode::screen, false, false, false, "New Recording", "Your screen, with you in a bubble", "Choose what to record" },
        { RecordingMode::screen, true, false, false, "New Recording",
          "Your iPhone or iPad in a device frame, with you in the corner", "Choose what to record" },
        { RecordingMode::screen, false, true, true, "Recording…", "Your screen, with you in a bubble",
          "Switch what the video shows; the recording continues" },
        { RecordingMode::camera, false, true, false, "Recording…", "Just you, full frame",
          "Allow Screen Recording to switch to your screen during a take" },
    };
    devicesReady();
    RecordPage& p = page();
    for (const auto& row : table) {
        // Rows without a device set a display explicitly, because the device row would otherwise
        // leave its source behind for the rows after it.
        model().assignScreenSource(row.device ? ScreenSource::device(QStringLiteral("pad")) : ScreenSource::display(1));
        model().assignMode(row.mode);
        model().setCanSwitchScene(row.canSwitch);
        model().setIsRecording(row.recording);
        EXPECT_EQ(p.title(), row.title);
        EXPECT_EQ(p.subtitle(), row.subtitle);
        EXPECT_EQ(p.modeSwitch()->toolTip(), row.tip);
        // Recording alone does not lock the switch. The fourth row records with canSwitch true,
        // giving true && !true = false; the fifth has canSwitch false, giving true && !false =
        // true.
        const bool locked = row.recording && !row.canSwitch;
        EXPECT_EQ(p.modeSwitch()->locked(), locked);
        // Locked: the selected mode stays pressable, the other is not; both say why.
        EXPECT_TRUE(p.modeSwitch()->button(row.mode)->isEnabled());
        const RecordingMode other = row.mode == RecordingMode::camera ? RecordingMode::screen : RecordingMode::camera;
        EXPECT_EQ(p.modeSwitch()->button(other)->isEnabled(), !locked);
        if (locked)
            EXPECT_EQ(p.modeSwitch()->button(other)->toolTip(),
                      "This take can't switch: allow Screen Recording to switch mid-take");
    }
    // The table ends recording in camera mode. The title read here belongs to the screen button,
    // so it has to follow the camera setting even though that mode is not the selected one.
    model().setIsRecording(false);
    model().setCameraEnabled(true);
    EXPECT_EQ(p.modeSwitch()->screenTitle(), "Screen + Camera");
    model().setCameraEnabled(false);
    EXPECT_EQ(p.modeSwitch()->screenTitle(), "Screen");
}

// The table shows that permission outranks mode: while it is being checked or is denied, both
// modes show the same thing, and only once it is granted does the mode choose between the two
// stages.
TEST_F(Page, StageByPermissionAndMode)
{
    devicesReady();
    RecordPage& p = page();
    // isVisible() is false for any child of a window that has not been shown, so the expectations
    // of true below need this.
    p.show();
    const struct {
        PermissionState permission;
        RecordingMode mode;
        bool spinner, permissionPanel, screen, camera;
    } table[] = {
        { PermissionState::checking, RecordingMode::camera, true, false, false, false },
        { PermissionState::checking, RecordingMode::screen, true, false, false, false },
        { PermissionState::cameraDenied, RecordingMode::camera, false, true, false, false },
        { PermissionState::cameraDenied, RecordingMode::screen, false, true, false, false },
        { PermissionState::granted, RecordingMode::screen, false, false, true, false },
        { PermissionState::granted, RecordingMode::camera, false, false, false, true },
    };
    for (const auto& row : table) {
        model().setPermission(row.permission);
        model().assignMode(row.mode);
        // Names the failing row by its enum values, since the expectations share the same lines
        // for the whole table.
        const auto at = ::testing::Message() << int(row.permission) << " " << int(row.mode);
        EXPECT_EQ(p.spinner()->isVisible(), row.spinner) << at;
        EXPECT_EQ(p.permissionPanel()->isVisible(), row.permissionPanel) << at;
        // screenStage() may be null, and the null test in front makes that count as not visible.
        EXPECT_EQ(p.screenStage() && p.screenStage()->isVisible(), row.screen) << at;
        EXPECT_EQ(p.cameraStage()->isVisible(), row.camera) << at;
    }
    // The stage keeps 16:9 within the room it has.
    const QRect stage = p.stage()->stageRect();
    // Width and height are whole pixels, so the ratio can miss 1.778 slightly; the tolerance of
    // 0.02 allows for that.
    EXPECT_NEAR(double(stage.width()) / stage.height(), 16.0 / 9.0, 0.02);

    // Camera off: the panel covers the picture; "Turn Camera On" turns it on.
    model().setCameraEnabled(false);
    // Builds on the last table row, which left permission granted and camera mode selected. In
    // another state the camera stage, and this panel with it, would not be the thing on show.
    EXPECT_TRUE(p.cameraOffPanel()->isVisible());
    p.turnCameraOnButton()->click();
    EXPECT_TRUE(model().cameraEnabled());
    EXPECT_FALSE(p.cameraOffPanel()->isVisible());
    // On, but no usable camera.
    EXPECT_FALSE(p.noCameraText()->isVisible());
    // The list is not empty here: it holds one camera, so the text must not depend on the list's
    // length alone.
    model().setCameras({ camera("s", "Paused", CameraKind::external, true) });
    EXPECT_TRUE(p.noCameraText()->isVisible());
}

TEST_F(Page, CameraOffCoversThePictureWithABlackCard)
{
    // With the camera off nothing of the preview shows through: the panel's column is drawn on
    // a black card over it.
    devicesReady();
    // Checks pixels rather than flags, because a panel can be visible and have the right size
    // while the preview still shows through it.
    RecordPage& p = page();
    p.show();
    model().setCameraEnabled(false);
    settle();
    ASSERT_TRUE(p.cameraOffPanel()->isVisible());
    const QRect stage = p.stage()->stageRect();
    EXPECT_EQ(p.cameraOffPanel()->size(), stage.size());
    // The positions computed below are widget coordinates used directly as picture coordinates, so
    // the picture needs one pixel for one widget unit.
    const QImage picture = render(p, 1);
    keep(picture, QStringLiteral("record-page-camera-off"));
    // stageRect() is in the stage's own coordinates, while the picture covers the whole page,
    // hence the mapping.
    const QPoint origin = p.stage()->mapTo(&p, stage.topLeft());
    // Points are fractions of the stage's width and height. They keep to the edges, since the
    // middle holds the light symbol and texts, and the last two sit near opposite corners but
    // inside the rounding.
    for (const QPointF at : { QPointF(0.5, 0.08), QPointF(0.1, 0.5), QPointF(0.9, 0.5), QPointF(0.5, 0.93),
                              QPointF(0.03, 0.06), QPointF(0.97, 0.94) }) {
        const QPoint pixel = origin + QPoint(int(stage.width() * at.x()), int(stage.height() * at.y()));
        EXPECT_TRUE(near(picture.pixelColor(pixel), Qt::black, 2))
            << at.x() << "," << at.y() << " " << picture.pixelColor(pixel).name().toStdString();
    }
    // The corners are rounded: the page's canvas shows at the stage's very corner.
    EXPECT_FALSE(near(picture.pixelColor(origin), Qt::black, 2));
    // The white symbol and texts are on it.
    int white = 0;
    // Scans the middle half of the width and of the height. The comparison adds 1 for a bright
    // pixel and 0 for another, so white is a pixel count. Asking only for more than 200 of them
    // leaves room for differences in fonts.
    for (int y = stage.height() / 4; y < stage.height() * 3 / 4; ++y)
        for (int x = stage.width() / 4; x < stage.width() * 3 / 4; ++x)
            white += picture.pixelColor(origin + QPoint(x, y)).lightness() > 200;
    EXPECT_GT(white, 200);
}

// The badge is composed of an optional "PAUSED", the elapsed time and the camera's name, and the
// steps below change these one after another.
TEST_F(Page, RecordingBadge)
{
    devicesReady();
    RecordPage& p = page();
    p.show();
    EXPECT_FALSE(p.badge()->isVisible());
    model().setIsRecording(true);
    model().setElapsed(0);
    EXPECT_TRUE(p.badge()->isVisible());
    EXPECT_EQ(p.badgeText(), "00:00 · Camera 0");
    RecorderModelAccess::setIsPaused(model(), true);
    // 75.5 s is 1 minute and 15.5 seconds; the fraction is dropped, giving 01:15.
    model().setElapsed(75.5);
    EXPECT_EQ(p.badgeText(), "PAUSED 01:15 · Camera 0");
    RecorderModelAccess::setIsPaused(model(), false);
    // The camera is turned off between two takes. The elapsed time is not set again and still
    // holds 75.5, so the next badge reads 01:15, now without a camera name.
    model().setIsRecording(false);
    model().setCameraEnabled(false);
    model().setIsRecording(true);
    EXPECT_EQ(p.badgeText(), "01:15");
}

TEST_F(Page, LastRecordingLine)
{
    devicesReady();
    RecordPage& p = page();
    p.show();
    // With no recent take the line explains where recordings go, and there is nothing to play.
    EXPECT_EQ(p.lastRecordingText(), "Recordings are saved to Videos → Kestrine and listed in the Library.");
    EXPECT_FALSE(p.playButton()->isVisible());

    // A take no longer in the folder: the library opens on the constructed item.
    const QString gone = RecordingLibrary::defaultDirectory() + "/Kestrine 2026-03-05 at 14.07.09.mov";
    // With no file on disk to ask, the day shown has to come from the file's name.
    model().setRecent({ gone });
    EXPECT_TRUE(p.playButton()->isVisible());
    EXPECT_TRUE(p.lastRecordingText().contains("Mar 5")) << p.lastRecordingText().toStdString();
    p.playButton()->click();
    // An assertion that ends the test here, because shown[0] below would read past the end of an
    // empty list.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].url, gone);
    // The item is built without a file to measure, so its size is 0 and not an error.
    EXPECT_EQ(shown[0].bytes, 0);
    p.editButton()->click();
    EXPECT_EQ(edited, QStringList{ gone });
    // While the next take records, the three buttons are disabled.
    model().setIsRecording(true);
    EXPECT_FALSE(p.playButton()->isEnabled());
    EXPECT_FALSE(p.editButton()->isEnabled());
    EXPECT_FALSE(p.revealButton()->isEnabled());
}

TEST_F(Page, NoticeBannerDismisses)
{
    devicesReady();
    RecordPage& p = page();
    p.show();
    // 38 characters repeated 12 times give 456, far more than one line of the banner holds. The
    // tags and the ampersand are there to show that the text is not read as markup.
    const QString longText = QString("A long notice <b>not bold</b> & more. ").repeated(12);
    model().setNotice(Notice{ QUuid::createUuid(), Notice::Kind::warning, longText });
    ASSERT_TRUE(p.banner()->isVisible());
    EXPECT_EQ(p.banner()->text(), longText);
    EXPECT_EQ(p.banner()->symbol(), "exclamationmark.triangle.fill");
    // The width is capped, so the length has to go into the height, which is checked next.
    EXPECT_LE(p.banner()->width(), NoticeBanner::maximumWidth);
    // The text is never cut: the banner grows in height.
    EXPECT_GT(p.banner()->height(), 60);
    p.banner()->closeButton()->click();
    // Closing has to clear the notice in the model as well as hide the widget. Animations are not
    // switched on in this test, so the banner goes at once; NoticeBannerSlidesInAndOut covers the
    // animated exit.
    EXPECT_FALSE(model().notice().has_value());
    EXPECT_FALSE(p.banner()->isVisible());
}

TEST_F(Page, CameraShortcutsPickTheFirstNineAvailable)
{
    devicesReady(2);
    RecordPage& p = page();
    p.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p) || true);
    // Index i stands for Ctrl and the digit i + 1: keys[1] is Ctrl+2 and keys[8] is Ctrl+9. The
    // same shortcut objects are read again after the list has grown to ten cameras, so they have
    // to survive that change.
    const auto& keys = p.dock()->cameraShortcuts();
    EXPECT_TRUE(keys[0]->isEnabled());
    EXPECT_TRUE(keys[1]->isEnabled());
    EXPECT_FALSE(keys[2]->isEnabled());
    // Emitting the signal directly runs the handler without a key press, so the result does not
    // depend on which window has the focus.
    emit keys[1]->activated();
    settle();
    EXPECT_EQ(model().selectedCameraID(), QStringLiteral("cam1"));
    // The emitted signal also bypasses the shortcut's disabled state. The handler itself therefore
    // has to ignore an index past the two cameras, and the selection stays at cam1.
    emit keys[2]->activated();
    settle();
    EXPECT_EQ(model().selectedCameraID(), QStringLiteral("cam1"));
    EXPECT_EQ(keys[1]->key(), QKeySequence(Qt::CTRL | Qt::Key_2));

    // Ten cameras: nine shortcuts, the tenth camera has none.
    devicesReady(10);
    for (auto* key : keys)
        EXPECT_TRUE(key->isEnabled());
    EXPECT_EQ(keys.size(), 9u);
    EXPECT_EQ(keys[8]->key(), QKeySequence(Qt::CTRL | Qt::Key_9));
}

TEST_F(Page, BoostTitles)
{
    // 4.5 reads as +4, so the fraction does not show. NaN, infinity and 1e30 read as off: none of
    // them fits an int, and converting such a value without a check is undefined behaviour in C++.
    const struct {
        float db;
        const char* title;
    } table[] = {
        { 0, "Boost off" }, { 18, "Boost +18 dB" }, { 4.5f, "Boost +4 dB" }, { 6, "Boost +6 dB" },
        { std::nanf(""), "Boost off" }, { INFINITY, "Boost off" }, { 1e30f, "Boost off" },
    };
    for (const auto& row : table)
        EXPECT_EQ(RecordDock::boostTitle(row.db), row.title) << row.db;
    EXPECT_EQ(RecordDock::boostItem(0), "Off");
    EXPECT_EQ(RecordDock::boostItem(12), "+12 dB");
    devicesReady();
    // The same odd values now go through the model, which shows that the button's text is built by
    // the same rule as boostTitle().
    model().setMicBoostDB(std::nanf(""));
    EXPECT_EQ(page().dock()->boostMenu()->text(), "Boost off");
    model().setMicBoostDB(4.5f);
    EXPECT_EQ(page().dock()->boostMenu()->text(), "Boost +4 dB");
    // The menu's items: Off, +6, +12, +18 dB, none checked.
    QStringList items;
    // The model still holds 4.5 dB here. That equals none of the four steps, so no item may be
    // checked, not even the nearest one.
    for (QAction* a : qobject_cast<QToolButton*>(page().dock()->boostMenu())->menu()->actions()) {
        items << a->text();
        EXPECT_FALSE(a->isChecked());
    }
    EXPECT_EQ(items, QStringList({ "Off", "+6 dB", "+12 dB", "+18 dB" }));
}

TEST_F(Page, RecordButtonEnablingRules)
{
    // The rows follow one rule: permission must be granted, then screen mode needs the screen
    // permission and camera mode needs a camera that is both on and selected. The first row passes
    // with no camera at all, and the third passes without the screen permission.
    const struct {
        PermissionState permission;
        RecordingMode mode;
        bool screenPermission, cameraOn, cameraSelected;
        bool enabled;
    } table[] = {
        { PermissionState::granted, RecordingMode::screen, true, false, false, true },
        { PermissionState::granted, RecordingMode::screen, false, true, true, false },
        { PermissionState::granted, RecordingMode::camera, false, true, true, true },
        { PermissionState::granted, RecordingMode::camera, true, false, true, false },
        { PermissionState::granted, RecordingMode::camera, true, true, false, false },
        { PermissionState::checking, RecordingMode::screen, true, true, true, false },
        { PermissionState::cameraDenied, RecordingMode::camera, true, true, true, false },
    };
    devicesReady();
    RecordDock* dock = page().dock();
    for (const auto& row : table) {
        model().setPermission(row.permission);
        model().assignMode(row.mode);
        // The fixture's permission source gets the row's value along with the model, so the two
        // agree if the state is read again.
        permissions->screen = row.screenPermission;
        model().setCameraEnabled(row.cameraOn);
        model().setScreenPermission(row.screenPermission);
        model().setSelectedCameraID(row.cameraSelected ? std::optional<QString>("cam0") : std::nullopt);
        const auto at = ::testing::Message() << int(row.permission) << int(row.mode) << row.screenPermission
                                             << row.cameraOn << row.cameraSelected;
        // Checks the dock's rule and the button separately, since a right answer from the rule
        // does not prove that the widget was updated.
        EXPECT_EQ(dock->recordEnabled(), row.enabled) << at;
        EXPECT_EQ(dock->recordButton()->isEnabled(), row.enabled) << at;
        // "Record from dock" needs only the permission.
        EXPECT_EQ(dock->dockButton()->isEnabled(), row.permission == PermissionState::granted) << at;
    }
    // Busy: disabled, but a busy enabled button stays opaque; the text says "Saving…".
    model().setPermission(PermissionState::granted);
    // The last row ended with the camera denied, so a state that allows recording is built again.
    // Only then does the disabled button below prove that being busy is the cause.
    model().assignMode(RecordingMode::screen);
    model().setScreenPermission(true);
    model().setIsBusy(true);
    EXPECT_FALSE(dock->recordButton()->isEnabled());
    EXPECT_EQ(dock->recordButton()->shownText(), "Saving…");
    EXPECT_FALSE(dock->dockButton()->isEnabled());
    model().setIsBusy(false);
    EXPECT_EQ(dock->recordButton()->shownText(), "Record Screen");
    EXPECT_EQ(dock->recordButton()->toolTip(), "Start recording (Ctrl+R)");
    model().setIsRecording(true);
    EXPECT_EQ(dock->recordButton()->shownText(), "Stop");
    EXPECT_EQ(dock->recordButton()->toolTip(), "Stop recording (Ctrl+R)");
    EXPECT_EQ(dock->pauseButton()->toolTip(), "Pause (Ctrl+P) — the paused part is left out of the file");
    EXPECT_EQ(dock->recordButton()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_EQ(dock->pauseButton()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
}

TEST_F(Page, DockDuringATakeAndWithTheMicrophoneOff)
{
    devicesReady();
    // Which controls stay usable during a take: the tiles' switches and the microphone picker
    // lock, while the camera picker and the boost menu do not. Pause takes its place in the dock
    // and "Record from dock" leaves it.
    RecordDock* dock = page().dock();
    page().show();
    model().setIsRecording(true);
    EXPECT_FALSE(dock->cameraTile()->accessory()->isEnabled());
    EXPECT_FALSE(dock->micTile()->accessory()->isEnabled());
    EXPECT_FALSE(dock->audioTile()->accessory()->isEnabled());
    EXPECT_FALSE(dock->micPicker()->isEnabled());
    EXPECT_TRUE(dock->cameraPicker()->isEnabled());
    EXPECT_TRUE(dock->boostMenu()->isEnabled());
    EXPECT_TRUE(dock->pauseButton()->isVisible());
    EXPECT_FALSE(dock->dockButton()->isVisible());
    model().setIsRecording(false);

    model().setMicEnabled(false);
    EXPECT_FALSE(dock->micPicker()->isEnabled());
    EXPECT_EQ(dock->micTile()->symbol(), "mic.slash");
    // A null effect means the row is drawn plainly, so an effect that is present marks the row as
    // inactive.
    EXPECT_TRUE(dock->levelRow()->graphicsEffect());
    EXPECT_TRUE(dock->boostMenu()->isEnabled());
    // With the switch off, the word "off" stands where the microphone's name would be, even though
    // Desk mic is still selected.
    EXPECT_EQ(dock->meter()->toolTip(), "Live level of off. Speak: the bar should reach the yellow part.");
    model().setMicEnabled(true);
    EXPECT_FALSE(dock->levelRow()->graphicsEffect());
    EXPECT_EQ(dock->meter()->toolTip(), "Live level of Desk mic. Speak: the bar should reach the yellow part.");

    // Titles and texts of the tiles.
    EXPECT_EQ(dock->cameraTile()->title(), "Camera");
    model().assignMode(RecordingMode::screen);
    EXPECT_EQ(dock->cameraTile()->title(), "Camera bubble");
    EXPECT_EQ(dock->cameraStatus()->text(), "Computer camera");
    model().setSystemAudio(true);
    EXPECT_EQ(dock->audioLine()->text(), "Apps & browser sound");
    EXPECT_EQ(dock->audioNote()->text(), "Mixed with your mic");
    // The missing permission replaces the note about mixing although system audio is still on.
    model().setScreenPermission(false);
    EXPECT_EQ(dock->audioNote()->text(), "Needs Screen Recording permission");
    // A camera name with markup and line breaks shows literally in the picker.
    model().setCameras({ camera("x", "A & <b>B</b>\nC", CameraKind::external) });
    // The line break turns into a single space, which keeps the name on one row; the tags and the
    // ampersand stay as typed.
    EXPECT_EQ(dock->cameraPicker()->itemText(0), "A & <b>B</b> C");
}

// The sound server lists no microphone (only outputs' monitors): the switch stays on, the
// picker has no row and no selection, and the meter's help says the level is of none.
TEST_F(Page, DockWithoutAMicrophone)
{
    devicesReady();
    RecordDock* dock = page().dock();
    page().show();
    model().setMicrophones({});
    model().setSelectedMicID(std::nullopt);
    settle();
    EXPECT_TRUE(dock->micTile()->accessory()->isChecked());
    EXPECT_EQ(dock->micTile()->symbol(), "mic.fill");
    EXPECT_EQ(dock->micPicker()->count(), 0);
    // -1 is Qt's index for no selection.
    EXPECT_EQ(dock->micPicker()->currentIndex(), -1);
    EXPECT_EQ(dock->micPicker()->currentText(), "");
    // "none" says that there is no microphone, unlike the "off" shown when the switch is off. The
    // row is not faded either, since the switch is still on.
    EXPECT_EQ(dock->meter()->toolTip(), "Live level of none. Speak: the bar should reach the yellow part.");
    EXPECT_FALSE(dock->levelRow()->graphicsEffect());
    keep(dock->micTile()->grab().toImage(), QStringLiteral("microphone-tile-none"));
    keep(dock->grab().toImage(), QStringLiteral("dock-no-microphone"));

    // A microphone comes: it is a row, and selected once the model selects it.
    model().setMicrophones({ MicrophoneInfo{ QStringLiteral("usb"), QStringLiteral("USB mic") } });
    // The row is added first and selected second, so the picker can find the ID when it arrives.
    model().setSelectedMicID(QStringLiteral("usb"));
    EXPECT_EQ(dock->micPicker()->count(), 1);
    EXPECT_EQ(dock->micPicker()->currentText(), "USB mic");
    EXPECT_EQ(dock->meter()->toolTip(), "Live level of USB mic. Speak: the bar should reach the yellow part.");
}

TEST_F(Page, LevelMeterLevels)
{
    // barWidth() cuts off below zero but not above one: 1.5 of 200 gives 300. The spoken value
    // drops fractions, so 0.629 reads 62 although the bar is 125.8 wide, and it keeps the sign of
    // -0.2 while the bar is 0. NaN counts as zero in both.
    const struct {
        double level, width;
        const char* value;
    } table[] = { { 0, 0, "0 percent" }, { 1, 200, "100 percent" }, { 1.5, 300, "150 percent" },
                  { 0.629, 125.8, "62 percent" }, { -0.2, 0, "-20 percent" }, { std::nan(""), 0, "0 percent" } };
    for (const auto& row : table) {
        EXPECT_NEAR(LevelMeter::barWidth(200, row.level), row.width, 1e-9) << row.level;
        EXPECT_EQ(LevelMeter::accessibleValue(row.level), row.value) << row.level;
    }
    // Drawn: at 0 only the track; at 1 the gradient's red end shows at the trailing edge.
    LevelMeter meter;
    // At 200 by 6, x = 195 lies just inside the trailing end, x = 20 near the start, and y = 3
    // halfway down.
    meter.resize(200, 6);
    meter.setLevel(0);
    const QImage empty = meter.grab().toImage();
    meter.setLevel(1);
    const QImage full = meter.grab().toImage();
    const QColor end = full.pixelColor(195, 3);
    EXPECT_GT(end.red(), 200);
    EXPECT_LT(end.green(), 120);
    // Rules out a track that happens to have the gradient's end colour, which would make the
    // checks above pass at any level.
    EXPECT_NE(empty.pixelColor(195, 3), end);
    EXPECT_GT(full.pixelColor(20, 3).green(), 200);
}

// A new level slides the bar there linearly over 0.08 s rather than jumping, from wherever it
// stands; what is read out is the level itself at once.
TEST_F(Page, LevelMeterSlidesToANewLevel)
{
    // A named local, so that animations stay on for the steps that follow and not just for one
    // statement.
    const AnimationsOn on;
    LevelMeter meter;
    meter.resize(200, 6);
    meter.setLevel(1);
    EXPECT_EQ(meter.accessibleDescription(), "100 percent");
    EXPECT_EQ(meter.shownLevel(), 0);
    QVariantAnimation* slide = meter.motion()->animation();
    ASSERT_TRUE(slide);
    EXPECT_EQ(slide->duration(), 80);
    // 40 of 80 ms is half the time, and on a linear curve that is half the way from 0 to 1.
    slide->setCurrentTime(40);
    EXPECT_NEAR(meter.shownLevel(), 0.5, 1e-9);
    // Drawn as it stands: green a quarter in, the bare track three quarters in.
    const QImage half = meter.grab().toImage();
    // At 0.5 the bar covers 100 of the 200 pixels, so x = 50 lies on it and x = 150 beyond it.
    EXPECT_GT(half.pixelColor(50, 3).green(), 200);
    EXPECT_LT(half.pixelColor(150, 3).green(), 160);
    // A new level midway turns back from there.
    meter.setLevel(0.2);
    ASSERT_TRUE(meter.motion()->animation());
    // The slide starts from the 0.5 shown, not from the old target of 1. Half the way to 0.2 is
    // 0.5 - 0.3 / 2 = 0.35. The animation is fetched again, as the one held in slide may have been
    // replaced.
    meter.motion()->animation()->setCurrentTime(40);
    EXPECT_NEAR(meter.shownLevel(), 0.35, 1e-9);
    // The animation is null once a slide has finished, and by then the level must be exactly the
    // target.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !meter.motion()->animation(); }));
    EXPECT_EQ(meter.shownLevel(), 0.2);
    // Off, the bar shows a level at once.
    Animations::setEnabled(false);
    meter.setLevel(0.7);
    EXPECT_EQ(meter.shownLevel(), 0.7);
}

// The banner moves in from the stage's bottom edge while fading in, and leaves the same way
// with the text it had, over 0.2 s on an ease-out curve.
TEST_F(Page, NoticeBannerSlidesInAndOut)
{
    devicesReady();
    RecordPage& p = page();
    p.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    // The page is exposed and laid out before animations go on, so the slide measured below is the
    // banner's own.
    settle();
    const AnimationsOn on;
    model().setNotice(Notice{ QUuid::createUuid(), Notice::Kind::info, "Saved." });
    NoticeBanner* banner = p.banner();
    ASSERT_TRUE(banner->isVisible());
    QVariantAnimation* slide = p.bannerMotion()->animation();
    ASSERT_TRUE(slide);
    EXPECT_EQ(slide->duration(), 200);
    const QRect stage = p.stage()->stageRect();
    // At rest the banner's lower edge is 12 pixels above the stage's bottom. With a bottom of 500
    // and a height of 40 its y is 448.
    const int rest = stage.bottom() - 12 - banner->height();
    EXPECT_GT(banner->y(), stage.bottom());
    EXPECT_EQ(drawnOpacity(banner), 0);
    slide->setCurrentTime(100);
    // Past half way at half the time: the curve eases out.
    EXPECT_GT(drawnOpacity(banner), 0.5);
    EXPECT_LT(drawnOpacity(banner), 1);
    // The midpoint between the bottom edge and the resting place: for 500 and 448 it is 500 - 26 =
    // 474. Easing out, the banner must already be above that at half the time, but not yet at
    // rest.
    EXPECT_LT(banner->y(), stage.bottom() - (stage.bottom() - rest) / 2);
    EXPECT_GT(banner->y(), rest);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !p.bannerMotion()->animation(); }));
    EXPECT_EQ(banner->y(), rest);
    EXPECT_EQ(drawnOpacity(banner), 1);

    banner->closeButton()->click();
    // The model lets go of the notice at once while the banner is still leaving, so the banner has
    // to keep its own copy of the text.
    EXPECT_FALSE(model().notice().has_value());
    ASSERT_TRUE(p.bannerMotion()->animation());
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->text(), "Saved.");
    p.bannerMotion()->animation()->setCurrentTime(100);
    EXPECT_GT(banner->y(), rest);
    // The same curve on the way out: at half the time more than half of the fading is done.
    EXPECT_LT(drawnOpacity(banner), 0.5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !banner->isVisible(); }));
    EXPECT_FALSE(p.bannerMotion()->animation());
}

TEST_F(Page, MeterTicksRepaintTheMeterAlone)
{
    devicesReady();
    RecordPage& p = page();
    p.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    settle();
    LevelMeter* meter = p.dock()->meter();
    int pagePaints = 0;
    // The two counters are nested so that both watch the same twenty ticks: the outer one counts
    // the meter's paints, the inner one the dock's.
    const int meterPaints = countPaints(meter, [&] {
        pagePaints = countPaints(p.dock(), [&] {
            for (int i = 0; i < 20; ++i) {
                // Levels run from 0.05 to 1 in steps of 0.05, so each tick is a real change.
                model().live().setMicLevel(0.05 * (i + 1));
                QCoreApplication::processEvents();
                QTest::qWait(1);
            }
        });
    });
    // Qt merges repaint requests that arrive close together, so twenty ticks may give fewer than
    // twenty paints; only the dock's count is exact.
    EXPECT_GE(meterPaints, 1);
    EXPECT_EQ(pagePaints, 0);
}

} // namespace
} // namespace kestrine::test
