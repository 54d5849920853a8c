// The screen capture over the synthetic screen and attached device: listing, planning, the
// sizes of what is captured, what reaches the owner, the failures, and the desktop picture.
#include "app/capture/ScreenCapture.h"

#include "core/capture/RecorderError.h"
#include "platform/capture/synthetic/SyntheticDevices.h"
#include "platform/capture/synthetic/SyntheticDisplays.h"
#include "platform/capture/synthetic/TestPattern.h"
#include "support/DesktopSetting.h"
#include "support/EnvironmentGuard.h"
#include "support/ScratchDir.h"
#include "support/PrivatePulse.h"
#include "support/WriterFixtures.h"
#include "support/X11Fixtures.h"

#include <QImage>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace kestrine {
namespace {

using namespace platform::capture;
namespace image = platform::image;
namespace media = platform::media;
using Layout = SyntheticDisplays::Layout;

// Checks ScreenCapture mostly over a made-up screen and phone, so that layouts, idle ticks and
// unplugging can be staged exactly. That staging is process-wide state behind static calls, which
// the fixture resets around each test; a layout has to be set before the capture that should see
// it starts. Received gathers what the callbacks deliver behind a mutex, and startCapture turns
// the expected exceptions into text to compare. Tests of running streams wait until enough has
// arrived, stop the capture and then look at what was collected.
const SyntheticChoice synthetic = SyntheticChoice::all();

// Two owners distinct from this process, whose windows may therefore be listed; their last field
// is the name that the expected titles start with.
const RunningApplication notes{501, "notes", "Notes"};
const RunningApplication editor{502, "editor", "Editor"};

// Fills in layer 0 and on screen, the state of an ordinary visible window. A test that needs
// another layer or a hidden window changes the field afterwards.
ScreenWindow window(std::uint32_t id, QRectF frame, std::optional<QString> title, std::optional<RunningApplication> owner)
{
    return {id, frame, std::move(title), std::move(owner), 0, true};
}

// Collects what a capture hands its owner.
struct Received {
    // Guards the three vectors, as the handlers may run on another thread than the test. It isn't
    // recursive: a test that holds it must not call frameCount() or soundCount(), which lock it
    // themselves.
    std::mutex lock;
    std::vector<std::pair<std::shared_ptr<const image::PixelBuffer>, media::MediaTime>> frames;
    std::vector<std::shared_ptr<const media::AudioBuffer>> sound;
    // One entry for each report, whose value is the error's text or nullopt for a stop without
    // error. An empty vector therefore means that no stop was reported at all.
    std::vector<std::optional<QString>> stops;

    // The handlers keep this object's address, so it must stay in place for as long as the capture
    // may call them. Connect before start(), or the first pictures can be missed.
    void connect(ScreenCapture& capture)
    {
        capture.onFrame = [this](const std::shared_ptr<const image::PixelBuffer>& f, const media::MediaTime& t) {
            std::lock_guard guard(lock);
            frames.emplace_back(f, t);
        };
        capture.onAudio = [this](const std::shared_ptr<const media::AudioBuffer>& b) {
            std::lock_guard guard(lock);
            sound.push_back(b);
        };
        capture.onStop = [this](const std::optional<DeviceError>& error) {
            std::lock_guard guard(lock);
            stops.push_back(error ? std::optional(error->localizedDescription()) : std::nullopt);
        };
    }
    std::size_t frameCount()
    {
        std::lock_guard guard(lock);
        return frames.size();
    }
    std::size_t soundCount()
    {
        std::lock_guard guard(lock);
        return sound.size();
    }
};

class ScreenCaptureTest : public ::testing::Test {
protected:
    // Reset on both sides of a test: here in case something earlier in the process left its
    // staging behind, and in TearDown so that nothing staged here reaches later tests.
    void SetUp() override
    {
        SyntheticDisplays::restore();
        SyntheticDevices::restore();
    }
    void TearDown() override
    {
        SyntheticDisplays::restore();
        SyntheticDevices::restore();
    }
};

// Keeps the order of the options, so one comparison with a list checks both the wording and the
// sorting.
QStringList titles(const std::vector<ScreenSourceOption>& options)
{
    QStringList out;
    for (const auto& o : options)
        out << o.title;
    return out;
}

TEST_F(ScreenCaptureTest, ListsTheMainDisplayFirstThenTheOthersFromTheLeft)
{
    Layout layout;
    // Given as 7, 2, 3 so that the input order can't pass for the sorted one. Display 2 is the
    // main one and comes first although 3 lies further left; the rest go by left edge, -1512
    // before 1920.
    layout.displays = {
        {7, QRectF(1920, 0, 1280, 800), 1280, 800},   // no screen of its name
        {2, QRectF(0, 0, 1920, 1080), 1920, 1080},    // main, right of display 3
        {3, QRectF(-1512, 0, 1512, 982), 1512, 982},
    };
    // Display 7 has no entry here, so its title is made from its id, "Display 7", while its size
    // still comes from the display.
    layout.screens = {{2, "Built-in Display", 2}, {3, "Studio", 1}};
    layout.mainDisplayID = 2;
    SyntheticDisplays::setLayout(layout);

    const auto sources = ScreenCapture::availableSources(synthetic);
    EXPECT_EQ(titles(sources.displays),
              (QStringList{"Built-in Display (1920×1080)", "Studio (1512×982)", "Display 7 (1280×800)"}));
    ASSERT_EQ(sources.displays.size(), 3u);
    EXPECT_EQ(sources.displays[0].source, ScreenSource::display(2));
    EXPECT_EQ(sources.displays[2].source, ScreenSource::display(7));
}

TEST_F(ScreenCaptureTest, ListsOtherProgramsWindowsOfAtLeast100PointsByTitle)
{
    // Carries this process's real pid, which is what marks window 7 as the recorder's own and
    // keeps it off the list.
    const RunningApplication own{std::int64_t(::getpid()), "kestrine", "Kestrine"};
    const RunningApplication nameless{503, "x", ""};
    Layout layout = SyntheticDisplays::defaultLayout();
    // Windows 11 and 12 are large, titled and owned, so the layer and the hidden state are the one
    // reason each has to be left out.
    ScreenWindow above = window(11, QRectF(0, 0, 400, 400), "Panel", editor);
    above.windowLayer = 1;
    ScreenWindow hidden = window(12, QRectF(0, 0, 400, 400), "Hidden", editor);
    hidden.isOnScreen = false;
    layout.windows = {
        window(1, QRectF(0, 0, 400, 300), "Notes 10", notes),
        window(2, QRectF(0, 0, 400, 300), "notes 9", notes),
        window(3, QRectF(0, 0, 400, 300), " \t ", editor),          // only spaces: the name alone
        window(4, QRectF(0, 0, 400, 300), "\tdraft.txt  ", editor),  // trimmed
        window(5, QRectF(0, 0, 100, 100), "Square", editor),         // exactly 100: listed
        window(6, QRectF(0, 0, 100, 99), "Too low", editor),
        window(7, QRectF(0, 0, 400, 300), "Recorder", own),
        window(8, QRectF(0, 0, 400, 300), "Nameless", nameless),
        window(9, QRectF(0, 0, 400, 300), "Ownerless", std::nullopt),
        window(10, QRectF(0, 0, 400, 300), std::nullopt, notes),      // no title: the name alone
        above,
        hidden,
    };
    SyntheticDisplays::setLayout(layout);

    const auto windows = ScreenCapture::availableSources(synthetic).windows;
    // Six of the twelve remain. The order ignores case, as "draft.txt" stands before "Square", and
    // compares digits as numbers, as "notes 9" stands before "Notes 10"; a plain character
    // comparison would turn both pairs round. A bare program name comes before the same name with
    // a title.
    EXPECT_EQ(titles(windows), (QStringList{"Editor", "Editor — draft.txt", "Editor — Square", "Notes",
                                            "Notes — notes 9", "Notes — Notes 10"}));
    ASSERT_EQ(windows.size(), 6u);
    // The bare names say nothing of which window they stand for, so the ids are checked: 3 had a
    // title of spaces, 10 had none.
    EXPECT_EQ(windows[0].source, ScreenSource::window(3));
    EXPECT_EQ(windows[3].source, ScreenSource::window(10));
}

// Starts a capture of `source` on the synthetic screen; its result or the error's text.
struct Outcome {
    // Set when start() returned; when it threw, this is empty and error holds the message.
    std::optional<ScreenCapture::Started> started;
    QString error;
};
// Two exception types are turned into text, since start() reports screen and device failures
// differently. An exception of another type passes through and fails the test that called this.
Outcome startCapture(ScreenCapture& capture, const ScreenSource& source)
{
    try {
        return {capture.start(source, {}), {}};
    } catch (const ScreenCaptureError& e) {
        return {std::nullopt, e.message()};
    } catch (const RecorderError& e) {
        return {std::nullopt, e.message()};
    }
}

TEST_F(ScreenCaptureTest, CapturesAtTheDisplaysScaleAtMost2560PixelsWide)
{
    Layout layout;
    layout.displays = {
        {1, QRectF(0, 0, 1512, 982), 1512, 982},
        {2, QRectF(1512, 0, 1920, 1080), 1920, 1080},
        {3, QRectF(3432, 0, 800, 600), 800, 600}, // no screen: scale 2
    };
    layout.screens = {{1, "Built-in", 2}, {2, "Wide", 1}};
    layout.mainDisplayID = 1;
    SyntheticDisplays::setLayout(layout);

    // Display 1 at scale 2 would be 3024×1964; the limit brings the width to 2560 and the height
    // to 1964 × 2560 / 3024 = 1662.6, taken as 1662. Display 2 keeps 1920×1080 at scale 1, and
    // display 3 doubles 800×600 to 1600×1200. The region stays in points, whatever the scale.
    const struct {
        std::uint32_t id;
        QSize size;
        QRectF region;
    } cases[] = {
        {1, {2560, 1662}, QRectF(0, 0, 1512, 982)},
        {2, {1920, 1080}, QRectF(1512, 0, 1920, 1080)},
        {3, {1600, 1200}, QRectF(3432, 0, 800, 600)},
        // A display that went after it was chosen: the main one is recorded.
        {9, {2560, 1662}, QRectF(0, 0, 1512, 982)},
    };
    for (const auto& c : cases) {
        auto capture = ScreenCapture::make(synthetic);
        Received received;
        received.connect(*capture);
        const Outcome outcome = startCapture(*capture, ScreenSource::display(c.id));
        ASSERT_TRUE(outcome.started) << c.id << " " << outcome.error.toStdString();
        EXPECT_EQ(outcome.started->size, c.size) << c.id;
        EXPECT_EQ(outcome.started->region, c.region) << c.id;
        // Waits for real frames because the promised size in Started and the size of the delivered
        // buffers are separate things; the loop below compares the latter.
        ASSERT_TRUE(test::waitUntil([&] { return received.frameCount() >= 2; }));
        capture->stop();
        // Taken after stop(), not around it: a handler still at work needs this same lock to
        // finish.
        std::lock_guard guard(received.lock);
        for (const auto& [frame, time] : received.frames) {
            EXPECT_EQ(QSize(frame->width(), frame->height()), c.size);
            EXPECT_EQ(frame->format(), image::PixelFormat::BGRA);
        }
    }
}

TEST_F(ScreenCaptureTest, AWindowIsCroppedFromTheDisplayItMostlyLiesOn)
{
    Layout layout;
    layout.displays = {{1, QRectF(0, 0, 1000, 800), 1000, 800}, {2, QRectF(1000, 0, 1000, 800), 1000, 800}};
    layout.screens = {{1, "Main", 2}, {2, "Second", 1}};
    layout.mainDisplayID = 1;
    // The edges decide here. Window 21 lies on fractions of a point, 22 straddles the border at x
    // = 1000, and 23 reaches from y = 751 past the display's bottom at 800.
    layout.windows = {
        window(21, QRectF(100.5, 50.25, 800, 600), "Letter", notes),
        window(22, QRectF(888, 100, 400, 300), "Across", notes), // 112 points on the main, 288 on the second
        window(23, QRectF(100, 751, 400, 300), "Low", notes),    // 49 points high on the display
        window(24, QRectF(100, 100, 400, 300), "Orphan", std::nullopt),
    };
    SyntheticDisplays::setLayout(layout);

    // Window 21 spans 100.5 to 900.5 and 50.25 to 650.25, widened to whole points 100 to 901 and
    // 50 to 651: 801×601, doubled by scale 2 to 1602×1202. Window 22 keeps just its 288 points on
    // display 2, at scale 1. Window 23 shows too little, 24 has no owner and 99 isn't in the
    // layout; these three are refused alike.
    const struct {
        std::uint32_t id;
        std::optional<QSize> size;
        QRectF region;
    } cases[] = {
        {21, QSize(1602, 1202), QRectF(100, 50, 801, 601)},
        {22, QSize(288, 300), QRectF(1000, 100, 288, 300)},
        {23, std::nullopt, {}},
        {24, std::nullopt, {}},
        {99, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        auto capture = ScreenCapture::make(synthetic);
        const Outcome outcome = startCapture(*capture, ScreenSource::window(c.id));
        if (!c.size) {
            EXPECT_FALSE(outcome.started) << c.id;
            // Compared with the message made from the kind, so a new wording of the error needs no
            // change here.
            EXPECT_EQ(outcome.error, ScreenCaptureError(ScreenCaptureError::Kind::sourceGone).message()) << c.id;
            continue;
        }
        ASSERT_TRUE(outcome.started) << c.id << " " << outcome.error.toStdString();
        EXPECT_EQ(outcome.started->size, *c.size) << c.id;
        EXPECT_EQ(outcome.started->region, c.region) << c.id;
    }
}

TEST_F(ScreenCaptureTest, WithoutAnyDisplayThereIsNothingToRecord)
{
    // An empty layout has neither displays nor windows. The same emptiness is told apart by what
    // was asked for: a display gives the missing-display message, a window counts as gone.
    SyntheticDisplays::setLayout({});
    auto capture = ScreenCapture::make(synthetic);
    EXPECT_EQ(startCapture(*capture, ScreenSource::display(1)).error,
              "No display found to record.");
    EXPECT_EQ(startCapture(*ScreenCapture::make(synthetic), ScreenSource::window(101)).error,
              ScreenCaptureError(ScreenCaptureError::Kind::sourceGone).message());
}

TEST_F(ScreenCaptureTest, AScreenThatCannotBeAskedIsNotAllowedWhilePlanningAndTheErrorItselfWhileListing)
{
    // The X server of the real backend is out of reach.
    test::EnvironmentGuard display("DISPLAY", QStringLiteral(":4711"));
    const SyntheticChoice real{};
    // One unreachable server, three forms: start() turns it into notAllowed, availableSources()
    // lets the DeviceError through, and snapshot() throws a ScreenCaptureError. Callers that list
    // sources have to catch a different type from those that record.
    EXPECT_EQ(startCapture(*ScreenCapture::make(real), ScreenSource::display(1)).error,
              ScreenCaptureError(ScreenCaptureError::Kind::notAllowed).message());
    EXPECT_THROW(ScreenCapture::availableSources(real), DeviceError);
    EXPECT_THROW(ScreenCapture::snapshot(ScreenSource::display(1), {}, 1280, real), ScreenCaptureError);
}

TEST_F(ScreenCaptureTest, IdlePicturesAndEmptySoundNeverReachTheOwner)
{
    // 15 idle samples (half a second of a still screen) and 20 empty sound buffers come first.
    SyntheticDisplays::sendIdleFrames(15);
    SyntheticDisplays::sendEmptyAudioBuffers(20);
    auto capture = ScreenCapture::make(synthetic);
    Received received;
    received.connect(*capture);
    capture->capturesSystemAudio = true;
    // Read from the steady clock in seconds, the scale that the frame times are compared on below.
    // Taken before start(), so it is a lower bound for the first tick.
    const double started = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    ASSERT_TRUE(startCapture(*capture, ScreenSource::display(1)).started);
    // Both conditions are needed: pictures and sound arrive separately, and the checks below look
    // into both vectors.
    ASSERT_TRUE(test::waitUntil([&] { return received.frameCount() >= 5 && received.soundCount() >= 10; }));
    capture->stop();

    std::lock_guard guard(received.lock);
    // The first picture is the pattern's first: the idle ticks used up no number, and none of
    // them came as a picture.
    ASSERT_FALSE(received.frames.empty());
    EXPECT_EQ(TestPattern::readFrameNumber(*received.frames.front().first), 0);
    // Fifteen idle ticks at 30 a second put the first picture at least 14 whole intervals, about
    // 0.47 seconds, after the start. An earlier time would mean that the idle ticks were skipped
    // rather than waited out.
    EXPECT_GE(received.frames.front().second.seconds(), started + 14.0 / 30);
    for (const auto& [frame, time] : received.frames)
        EXPECT_TRUE(frame);
    for (const auto& buffer : received.sound) {
        EXPECT_GT(buffer->frameCount(), 0);
        EXPECT_EQ(buffer->format, (media::AudioFormat{48000, 2, media::SampleFormat::float32}));
    }
    // Gapless after the empty ones.
    for (std::size_t i = 1; i < received.sound.size(); ++i)
        EXPECT_EQ(received.sound[i]->time, received.sound[i - 1]->time + received.sound[i - 1]->duration());
    // A stop that the owner asked for isn't reported back through onStop.
    EXPECT_TRUE(received.stops.empty());
}

TEST_F(ScreenCaptureTest, WithoutComputerAudioNoSoundComes)
{
    auto capture = ScreenCapture::make(synthetic);
    Received received;
    received.connect(*capture);
    ASSERT_TRUE(startCapture(*capture, ScreenSource::display(1)).started);
    // The sound handler is connected, but capturesSystemAudio was left alone. Five pictures show
    // that the stream really ran, so the count of zero isn't due to stopping too early.
    ASSERT_TRUE(test::waitUntil([&] { return received.frameCount() >= 5; }));
    capture->stop();
    EXPECT_EQ(received.soundCount(), 0u);
}

TEST_F(ScreenCaptureTest, ADisplayThatGoesWhileRecordedStopsTheStreamWithItsError)
{
    auto capture = ScreenCapture::make(synthetic);
    Received received;
    received.connect(*capture);
    ASSERT_TRUE(startCapture(*capture, ScreenSource::display(1)).started);
    ASSERT_TRUE(test::waitUntil([&] { return received.frameCount() >= 1; }));
    // Taken away while the stream runs, after at least one picture, so this tests the loss of a
    // display in use and not a failed start.
    SyntheticDisplays::removeDisplay(1);
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(received.lock);
        return !received.stops.empty();
    }));
    // Counted after the report has arrived. At 30 pictures a second the 150 ms pause would let
    // about four more through if the stream were still going.
    const std::size_t frames = received.frameCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(received.frameCount(), frames); // no picture after the report
    std::lock_guard guard(received.lock);
    ASSERT_EQ(received.stops.size(), 1u);
    EXPECT_EQ(received.stops[0], QStringLiteral("The display was disconnected."));
}

TEST_F(ScreenCaptureTest, StoppingTwiceOrBeforeStartingDoesNothing)
{
    // This capture was never started, so both stops find nothing to end.
    auto idle = ScreenCapture::make(synthetic);
    idle->stop();
    idle->stop();

    auto capture = ScreenCapture::make(synthetic);
    Received received;
    received.connect(*capture);
    ASSERT_TRUE(startCapture(*capture, ScreenSource::display(1)).started);
    ASSERT_TRUE(test::waitUntil([&] { return received.frameCount() >= 1; }));
    capture->stop();
    // Counted between the two stops: neither a late picture from the first nor a restart by the
    // second may change it during the 100 ms that follow.
    const std::size_t frames = received.frameCount();
    capture->stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(received.frameCount(), frames);
}

TEST_F(ScreenCaptureTest, AStillOfADisplayIsAtMostTheAskedWidth)
{
    const image::Bitmap still = ScreenCapture::snapshot(ScreenSource::display(1), {}, 1280, synthetic);
    // Just the width is asked for; the height follows from the display's shape, here 16:9.
    EXPECT_EQ(still.width(), 1280);
    EXPECT_EQ(still.height(), 720);
}

TEST_F(ScreenCaptureTest, RecordsTheAttachedDevicesScreenAndSound)
{
    EXPECT_EQ(ScreenCapture::deviceSources(synthetic),
              (std::vector<ScreenSourceOption>{{ScreenSource::device("synthetic-iphone"), "Synthetic iPhone"}}));
    auto capture = ScreenCapture::make(synthetic);
    Received received;
    received.connect(*capture);
    capture->capturesSystemAudio = true;
    const Outcome outcome = startCapture(*capture, ScreenSource::device("synthetic-iphone"));
    ASSERT_TRUE(outcome.started) << outcome.error.toStdString();
    EXPECT_EQ(outcome.started->size, QSize(1179, 2556));
    // A phone's picture has no place on the desktop, so the region is empty. Code that maps the
    // pointer into the region must allow for that.
    EXPECT_EQ(outcome.started->region, QRectF());
    ASSERT_TRUE(test::waitUntil([&] { return received.frameCount() >= 3 && received.soundCount() >= 3; }));
    capture->stop();
    std::lock_guard guard(received.lock);
    EXPECT_EQ(received.frames.front().first->width(), 1179);
    EXPECT_EQ(received.sound.front()->format, (media::AudioFormat{48000, 2, media::SampleFormat::float32}));
}

TEST_F(ScreenCaptureTest, AnAttachedDeviceThatIsGoneOrSilentFailsTheStart)
{
    const auto phone = SyntheticDevices::attachedDevice();
    // Unplugging affects both ways in: the device leaves the list, and a start with an id
    // remembered from before fails with advice to the user.
    phone->disconnect();
    EXPECT_TRUE(ScreenCapture::deviceSources(synthetic).empty());
    EXPECT_EQ(startCapture(*ScreenCapture::make(synthetic), ScreenSource::device("synthetic-iphone")).error,
              "Writing the recording failed: The iPhone or iPad isn't connected any more. Plug it in, unlock it, and "
              "try again.");
    // Needed before the next case, which would otherwise fail with the message for an unplugged
    // device instead of the one for a silent device.
    phone->reconnect();

    // No picture within 8 seconds; the capture it started is stopped.
    phone->setStopsDelivering(true);
    auto capture = ScreenCapture::make(synthetic);
    Received received;
    received.connect(*capture);
    EXPECT_EQ(startCapture(*capture, ScreenSource::device("synthetic-iphone")).error,
              "Writing the recording failed: No picture from Synthetic iPhone. Unlock it and keep it connected.");
    // Pictures flow again from here. If the failed start had left its capture running, some would
    // reach the connected handlers within the 300 ms, so a count of zero shows that it was ended.
    phone->setStopsDelivering(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(received.frameCount(), 0u);
}

// An unknown device isn't replaced by the main display, as a vanished display id is when a capture
// starts; the still fails with an exception.
TEST_F(ScreenCaptureTest, ADeviceStillThatCannotBeHadIsNoDisplay)
{
    // The shared preview knows only this process's choice of devices; an unknown device has no still.
    EXPECT_THROW(ScreenCapture::snapshot(ScreenSource::device("no-such-device"), {}, 1280, synthetic),
                 ScreenCaptureError);
}

TEST_F(ScreenCaptureTest, TheDesktopPictureOfTheSourcesScreenAtTheSizeAsked)
{
    const auto desktop = test::DesktopSetting::make();
    if (!desktop)
        GTEST_SKIP() << "GNOME's settings schemas are not installed";
    test::ScratchDir dir;
    QImage picture(3000, 2000, QImage::Format_RGB32);
    picture.fill(QColor(90, 20, 160));
    ASSERT_TRUE(picture.save(dir.path() + "/desktop.png"));
    desktop->setPicture(dir.path() + "/desktop.png");

    // A present display, one that is gone, a window and a phone: each source leads to a screen
    // whose desktop picture can be shown.
    for (const ScreenSource& source : {ScreenSource::display(1), ScreenSource::display(9), ScreenSource::window(101),
                                       ScreenSource::device("synthetic-iphone")}) {
        const auto wallpaper = ScreenCapture::wallpaper(source, 1500, synthetic);
        ASSERT_TRUE(wallpaper);
        // The 3000×2000 picture is halved to the asked width, and its height follows to 1000.
        // Index 2 of the pixel holds 160, the blue of the fill, so the bitmap's channels start
        // with red.
        EXPECT_EQ(wallpaper->width(), 1500);
        EXPECT_EQ(wallpaper->height(), 1000);
        EXPECT_EQ(wallpaper->pixel(10, 10)[2], 160);
    }
    // Without any screen there is none.
    SyntheticDisplays::setLayout({});
    // The desktop setting still names the picture; it is the lack of a screen that gives an empty
    // result.
    EXPECT_FALSE(ScreenCapture::wallpaper(ScreenSource::display(1), 1500, synthetic));
}

TEST(ScreenSourceTest, EqualityAndHashFollowTheCaseAndThePayload)
{
    EXPECT_EQ(ScreenSource::display(3), ScreenSource::display(3));
    // The same number under another case is another source; comparing the payload alone would mix
    // up display 3 and window 3.
    EXPECT_NE(ScreenSource::display(3), ScreenSource::window(3));
    EXPECT_NE(ScreenSource::device("a"), ScreenSource::device("b"));
    EXPECT_EQ(qHash(ScreenSource::window(5)), qHash(ScreenSource::window(5)));
    // Hashes may collide in general, but these two must not: a difference shows that the case goes
    // into the hash along with the number.
    EXPECT_NE(qHash(ScreenSource::display(5)), qHash(ScreenSource::window(5)));
    const ScreenSourceOption a{ScreenSource::display(1), "A"}, b{ScreenSource::display(1), "B"};
    // Equality of options includes the title, while id() is the same for both, so a source whose
    // title changes keeps its identity in a list.
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id(), b.id());
    EXPECT_EQ(ScreenCaptureError(ScreenCaptureError::Kind::noDisplay).message(), "No display found to record.");
}


TEST_F(ScreenCaptureTest, AStillScreensLastPictureComesAgainAFewTimesASecond)
{
    // An X server nobody paints on sends its picture once; the capture hands it on again, so an
    // owner that was not listening yet (a take starting later) still gets it.
    const auto server = test::PrivateXvfb::start(QStringLiteral("640x480x24"));
    if (!server) {
        if (test::missingComponentFails())
            FAIL() << "Xvfb did not start";
        GTEST_SKIP() << "no Xvfb";
    }
    test::EnvironmentGuard display("DISPLAY", QString::fromStdString(server->display()));
    const SyntheticChoice real{};
    auto capture = ScreenCapture::make(real);
    Received received;
    received.connect(*capture);
    // The main display's id is asked for here, after DISPLAY points at the private server, as it
    // belongs to that server.
    ASSERT_TRUE(startCapture(*capture, ScreenSource::display(platform::capture::Screens::mainDisplayID(real))).started);
    ASSERT_TRUE(test::waitUntil([&] { return received.frameCount() >= 3; }));
    capture->stop();
    const std::size_t frames = received.frameCount();
    // Long enough for a repeat that comes a few times a second to show itself if the stop had
    // missed it.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(received.frameCount(), frames); // nothing after the stop

    std::lock_guard guard(received.lock);
    // The one picture, each time later.
    for (std::size_t k = 1; k < received.frames.size(); ++k) {
        // Compares the shared pointers, not the pixels: a repeat hands on the same buffer. Its
        // time must still advance by more than 0.2 seconds, which keeps repeats below five a
        // second.
        EXPECT_EQ(received.frames[k].first, received.frames[0].first);
        EXPECT_GT(received.frames[k].second.seconds(), received.frames[k - 1].second.seconds() + 0.2);
    }
}

} // namespace
} // namespace kestrine
