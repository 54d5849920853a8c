/*
 * Runs the recorder model against fake screens and devices to check which screen source it holds,
 * how that source is titled, when a still picture of it is shown and when the camera bubble is
 * visible. A test first sets what the fakes will answer, then calls the model, and calls settle()
 * where the answer arrives later. Changing a fake does nothing by itself: the model learns of new
 * displays, windows or devices when it is told to refresh.
 */
#include "RecorderFakes.h"

namespace kestrine::test {
namespace {

class RecorderSourcesTest : public RecorderFixture {
protected:
    // Changes only what the fake will answer; the model sees it at its next
    // refreshScreenSources(). Numbering starts at 1, so listDisplays(2) offers "Display 1" and
    // "Display 2", and leaving out `windows` lists none.
    void listDisplays(int count, std::vector<ScreenSourceOption> windows = {})
    {
        RecorderScreens::Listing listing;
        for (int i = 1; i <= count; ++i)
            listing.displays.push_back(option(ScreenSource::display(i), QStringLiteral("Display %1").arg(i)));
        listing.windows = std::move(windows);
        // The same member takes an error text in place of a listing, so assigning a whole Listing
        // also ends an earlier failure.
        screens->listing = listing;
    }
};

TEST_F(RecorderSourcesTest, TheMainDisplayIsTheEntireScreenWhileItIsTheOnlyOne)
{
    RecorderModel& m = model();
    EXPECT_EQ(m.screenSourceTitle(), QStringLiteral("Entire screen")); // nothing listed yet
    listDisplays(1);
    m.refreshScreenSources();
    settle();
    EXPECT_EQ(m.screenSourceTitle(), QStringLiteral("Entire screen"));
    listDisplays(2);
    m.refreshScreenSources();
    settle();
    // The selected source is unchanged; the second display alone turns its title from "Entire
    // screen" into its own name.
    EXPECT_EQ(m.screenSourceTitle(), QStringLiteral("Display 1"));
    m.assignScreenSource(ScreenSource::display(2));
    EXPECT_EQ(m.screenSourceTitle(), QStringLiteral("Display 2"));
}

TEST_F(RecorderSourcesTest, AClosedWindowFallsBackToTheMainDisplayAndClearsThePreview)
{
    RecorderModel& m = model();
    m.assignMode(RecordingMode::screen);
    listDisplays(1, {option(ScreenSource::window(77), QStringLiteral("Notes — «draft»"))});
    m.refreshScreenSources();
    settle();
    m.assignScreenSource(ScreenSource::window(77));
    settle();
    ASSERT_TRUE(m.live().sourcePreview());
    EXPECT_EQ(m.sourceSize(), QSizeF(1280, 720));
    EXPECT_EQ(m.screenSourceTitle(), QStringLiteral("Notes — «draft»"));

    // The same window again keeps the picture.
    m.assignScreenSource(ScreenSource::window(77));
    EXPECT_TRUE(m.live().sourcePreview());

    // With stills held back no picture of the display can arrive, so the empty preview below shows
    // that the window's picture was dropped.
    screens->holdStills = true;
    listDisplays(1);
    m.refreshScreenSources();
    // No settle() comes before these checks: the fall-back and the clearing are done when the
    // refresh returns.
    EXPECT_EQ(m.screenSource(), ScreenSource::display(1));
    EXPECT_FALSE(m.live().sourcePreview());
    EXPECT_FALSE(m.sourceSize());
}

TEST_F(RecorderSourcesTest, APictureOfAnEarlierSourceIsDropped)
{
    RecorderModel& m = model();
    m.assignMode(RecordingMode::screen);
    screens->holdStills = true;
    m.refreshSourcePreview();
    ASSERT_EQ(screens->held.size(), 1u);
    m.refreshSourcePreview(); // one at a time
    EXPECT_EQ(screens->held.size(), 1u);
    // The source changes while the first request is still unanswered, so the picture delivered
    // next belongs to a source no longer selected.
    m.assignScreenSource(ScreenSource::window(5));
    screens->deliverStill(QImage(640, 360, QImage::Format_RGBA8888));
    EXPECT_FALSE(m.live().sourcePreview());
    // The dropped picture must still end its request; a request left in flight would turn away
    // every later refresh, as the second one was above.
    EXPECT_FALSE(RecorderModelAccess::previewInFlight(m));
}

TEST_F(RecorderSourcesTest, NoPictureWhileInactiveHiddenOrInCameraMode)
{
    RecorderModel& m = model();
    m.refreshSourcePreview();
    EXPECT_TRUE(screens->stillsAsked.empty());
    m.assignMode(RecordingMode::screen);
    app->active = false;
    m.refreshSourcePreview();
    EXPECT_TRUE(screens->stillsAsked.empty());
    app->active = true;
    // A new QWidget is hidden until show(), which makes it the hidden main window of this step.
    QWidget window;
    m.setMainWindow(&window);
    m.refreshSourcePreview();
    EXPECT_TRUE(screens->stillsAsked.empty());
    window.show();
    m.refreshSourcePreview();
    settle();
    EXPECT_EQ(screens->stillsAsked.size(), 1u);
    screens->stillsFail = true;
    m.startSourcePreview();
    clock->advance(1.6);
    EXPECT_FALSE(m.live().sourcePreview());
    // One still was asked for before, so three means at least two more within 1.6 s: a failed
    // still does not end the repetition.
    EXPECT_GE(screens->stillsAsked.size(), 3u);
}

// Breaks one condition at a time and restores it, so that each hidden bubble has a single cause:
// the mode, the camera switch, a device as the source, or the permission.
TEST_F(RecorderSourcesTest, TheBubbleShowsOnlyWhenAllFourConditionsHold)
{
    devices->cameraList = {camera(QStringLiteral("cam"), QStringLiteral("Cam"), CameraKind::builtIn)};
    startModel();
    RecorderModel& m = model();
    ASSERT_TRUE(m.bubble());
    EXPECT_FALSE(m.bubble()->isVisible()); // camera mode
    m.assignMode(RecordingMode::screen);
    EXPECT_TRUE(m.bubble()->isVisible());
    m.setCameraEnabled(false);
    EXPECT_FALSE(m.bubble()->isVisible());
    m.setCameraEnabled(true);
    EXPECT_TRUE(m.bubble()->isVisible());
    m.assignScreenSource(ScreenSource::device(QStringLiteral("phone")));
    EXPECT_FALSE(m.bubble()->isVisible());
    m.assignScreenSource(ScreenSource::window(3));
    EXPECT_TRUE(m.bubble()->isVisible());
    m.setPermission(PermissionState::cameraDenied);
    // The earlier steps update the bubble by themselves; after setPermission() the test asks for
    // the update.
    m.updateBubble();
    EXPECT_FALSE(m.bubble()->isVisible());
    m.setPermission(PermissionState::granted);
    m.setBubbleSize(BubbleSize::large);
    ASSERT_TRUE(m.bubble()->globalFrame());
    EXPECT_EQ(m.bubble()->globalFrame()->width(), 340);

    // A drag of the panel reports the new centre and frame.
    QWidget* panel = m.bubble()->panel();
    ASSERT_NE(panel, nullptr);
    const QPointF before = m.bubbleCenter();
    dragBy(panel, QPoint(200, -100));
    EXPECT_GT(m.bubbleCenter().x(), before.x());
    // After the drag the model's centre must equal the bubble's own, and the last frame given to
    // the engine must equal the panel's.
    EXPECT_EQ(m.bubbleCenter(), m.bubble()->normalizedCenter());
    ASSERT_FALSE(engine->bubbleFrames.empty());
    EXPECT_EQ(engine->bubbleFrames.back(), m.bubble()->globalFrame());
}

TEST_F(RecorderSourcesTest, AnAwaitedDeviceScreenIsPickedAndAnnounced)
{
    RecorderModel& m = model();
    listDisplays(1);
    m.recordDevice();
    settle();
    EXPECT_EQ(m.mode(), RecordingMode::screen);
    ASSERT_TRUE(m.notice());
    // No device is attached yet, so the request is remembered and a later refresh can fulfil it.
    EXPECT_TRUE(RecorderModelAccess::wantsDevice(m));
    screens->devices = {option(ScreenSource::device(QStringLiteral("ipad")), QStringLiteral("Zoë's iPad"))};
    m.refreshScreenSources();
    settle();
    // Nothing assigned this source: the remembered wish made the refresh pick the device as soon
    // as it was listed.
    EXPECT_EQ(m.screenSource(), ScreenSource::device(QStringLiteral("ipad")));
    EXPECT_EQ(m.notice()->text, QStringLiteral("Zoë's iPad is ready to record."));
    m.recordMacScreen();
    EXPECT_EQ(m.screenSource(), ScreenSource::display(1));
}

TEST_F(RecorderSourcesTest, AFailedListingKeepsTheLists)
{
    RecorderModel& m = model();
    listDisplays(2);
    m.refreshScreenSources();
    settle();
    screens->listing = QStringLiteral("the display server went away");
    m.refreshScreenSources();
    settle();
    // The two displays come from the refresh before; the failed one must not empty the list.
    EXPECT_EQ(m.screenDisplays().size(), 2u);
}

} // namespace
} // namespace kestrine::test
