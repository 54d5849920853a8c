// Clicks of the real X pointer (a private Xvfb, buttons pressed through XTest) as the timeline
// gets them: every press between two readings counts, also one far shorter than a frame, at the
// first reading after it, whichever window it was meant for.
#include "EngineFixture.h"

#include "core/project/TimelineRecorder.h"
#include "platform/capture/x11/X11PointerSource.h"
#include "support/PrivatePulse.h"
#include "support/X11Fixtures.h"

#include <xcb/xcb.h>

#include <mutex>
#include <string>

namespace {

using namespace kestrine;
using namespace kestrine::test;
using namespace kestrine::platform::capture;

constexpr double kFrame = 1.0 / 30;
constexpr int kClicks = 10;

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class PointerClicksOnX : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        server = PrivateXvfb::start(QStringLiteral("%1x%2x24").arg(kScreenWidth).arg(kScreenHeight));
        if (!server) {
            if (missingComponentFails())
                FAIL() << "Xvfb did not start";
            GTEST_SKIP() << "no Xvfb";
        }
        other = std::make_unique<X11Client>(server->display());
        // Another program's window under the pointer that wants its clicks: each press is
        // grabbed for it while the button is down.
        window = other->window(QRect(0, 0, kScreenWidth, kScreenHeight));
        const std::uint32_t events = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE;
        xcb_change_window_attributes(other->get(), window, XCB_CW_EVENT_MASK, &events);
        other->map(window);
        other->movePointer(kScreenWidth / 4, kScreenHeight / 2);
    }

    // A tap of the left button as short as a touchpad's.
    void tap(int physicalButton = 1)
    {
        other->button(physicalButton, true);
        sleepMs(5);
        other->button(physicalButton, false);
    }

    std::unique_ptr<PrivateXvfb> server;
    std::unique_ptr<X11Client> other;
    xcb_window_t window = 0;
};

// The readings a recorder gets at the times of a test clock, one frame apart.
struct Readings {
    Readings(std::shared_ptr<X11PointerSource> p, double* c) : pointer(std::move(p)), clock(c) {}
    std::shared_ptr<X11PointerSource> pointer;
    double* clock;
    TimelineRecorder recorder{QSizeF(kScreenWidth, kScreenHeight), QSizeF(kScreenWidth, kScreenHeight),
                              QSizeF(1280, 720), std::nullopt};
    std::vector<bool> down;

    void sample()
    {
        *clock += kFrame;
        const auto at = pointer->location();
        const bool isDown = pointer->isLeftButtonDown();
        down.push_back(isDown);
        std::optional<QPointF> p;
        if (at)
            p = QPointF(at->x() / kScreenWidth, at->y() / kScreenHeight);
        recorder.sample(*clock, p, isDown, std::nullopt, 0);
    }
};

TEST_F(PointerClicksOnX, TenTapsOf5msGiveTenClicksEachAtTheFirstReadingAfterItsPress)
{
    double clock = 100;
    Readings r{X11PointerSource::connect(server->display().c_str(), [&] { return clock; }), &clock};
    ASSERT_TRUE(r.pointer);
    ASSERT_TRUE(r.pointer->watchesPresses());
    r.sample();
    std::vector<double> pressedBefore;
    for (int i = 0; i < kClicks; ++i) {
        // Pressed and released between two readings: the reading sees the button up.
        tap();
        r.sample();
        pressedBefore.push_back(clock);
        sleepMs(20);
        // A reading with no press since: up again, so the next press is a click of its own.
        r.sample();
    }
    const RecordingTimeline timeline = r.recorder.finish(clock);
    ASSERT_EQ(timeline.clicks.size(), std::size_t(kClicks));
    for (int i = 0; i < kClicks; ++i) {
        EXPECT_DOUBLE_EQ(timeline.clicks[std::size_t(i)].time, pressedBefore[std::size_t(i)]) << "click " << i;
        EXPECT_DOUBLE_EQ(timeline.clicks[std::size_t(i)].x, 0.25);
        EXPECT_DOUBLE_EQ(timeline.clicks[std::size_t(i)].y, 0.5);
    }
    // Down exactly at the readings after the taps.
    for (std::size_t i = 0; i < r.down.size(); ++i)
        EXPECT_EQ(r.down[i], i % 2 == 1) << "reading " << i;
}

TEST_F(PointerClicksOnX, HeldTappedOtherButtonsMappedAndStalePressesGiveTheClicksOfTheLeftButtonOnly)
{
    double clock = 100;
    Readings r{X11PointerSource::connect(server->display().c_str(), [&] { return clock; }), &clock};
    ASSERT_TRUE(r.pointer);

    // A press from before the readings began is no click of theirs.
    tap();
    r.sample();
    EXPECT_FALSE(r.down.back());

    // Held over three readings: one click, at the first.
    other->button(1, true);
    r.sample();
    r.sample();
    r.sample();
    other->button(1, false);
    r.sample();
    EXPECT_EQ(r.recorder.timeline().clicks.size(), 1u);

    // The right and middle buttons are not the left one.
    tap(3);
    tap(2);
    r.sample();
    EXPECT_FALSE(r.down.back());

    // Readings paused for longer than a run's gap: the press meanwhile belongs to no frame.
    tap();
    clock += X11PointerSource::kReadingsApart + 1;
    r.sample();
    EXPECT_FALSE(r.down.back());
    r.sample();

    // Swapped for the left hand: the physical right button is the left one.
    XcbReply<xcb_get_pointer_mapping_reply_t> current(
        xcb_get_pointer_mapping_reply(other->get(), xcb_get_pointer_mapping(other->get()), nullptr));
    ASSERT_TRUE(current);
    const std::uint8_t* map = xcb_get_pointer_mapping_map(current.get());
    std::vector<std::uint8_t> leftHanded(map, map + xcb_get_pointer_mapping_map_length(current.get()));
    ASSERT_GE(leftHanded.size(), 3u);
    std::swap(leftHanded[0], leftHanded[2]);
    XcbReply<xcb_set_pointer_mapping_reply_t> mapped(xcb_set_pointer_mapping_reply(
        other->get(), xcb_set_pointer_mapping(other->get(), std::uint8_t(leftHanded.size()), leftHanded.data()), nullptr));
    ASSERT_TRUE(mapped);
    ASSERT_EQ(mapped->status, XCB_MAPPING_STATUS_SUCCESS);
    tap(1);
    r.sample();
    EXPECT_FALSE(r.down.back());
    tap(3);
    r.sample();
    EXPECT_TRUE(r.down.back());

    const RecordingTimeline timeline = r.recorder.finish(clock);
    ASSERT_EQ(timeline.clicks.size(), 2u);
    EXPECT_DOUBLE_EQ(timeline.clicks[0].time, timeline.sampleTimes[1]);
    EXPECT_DOUBLE_EQ(timeline.clicks[1].time, timeline.sampleTimes.back());
}

// The X pointer as the engine reads it, with each reading of the button kept.
class ReadingsKept final : public PointerSource {
public:
    explicit ReadingsKept(std::shared_ptr<X11PointerSource> pointer) : pointer_(std::move(pointer)) {}
    std::optional<QPointF> location() const override { return pointer_->location(); }
    bool isLeftButtonDown() const override
    {
        const bool down = pointer_->isLeftButtonDown();
        const std::lock_guard lock(mutex_);
        readings_ += down ? '1' : '0';
        return down;
    }
    std::string readings() const
    {
        const std::lock_guard lock(mutex_);
        return readings_;
    }

private:
    std::shared_ptr<X11PointerSource> pointer_;
    mutable std::mutex mutex_;
    mutable std::string readings_;
};

// A real take: the engine reads the pointer at its own frame times, so the test waits for frames
// written between taps, and judges each click by the frames written around its tap.
class PointerClicksOnXRealTime : public PointerClicksOnX {};

TEST_F(PointerClicksOnXRealTime, TenQuickTapsDuringATakeGiveTenClicksInItsTimeline)
{
    CaptureEngine::Backend b = backend();
    const auto x11 = X11PointerSource::connect(server->display().c_str());
    ASSERT_TRUE(x11);
    const auto kept = std::make_shared<ReadingsKept>(x11);
    b.pointer = kept;
    engine = CaptureEngine::make(std::move(b));
    engine->configureOutputs();
    engine->startRunning();
    feedScreen();
    startComposed(composition());
    ASSERT_TRUE(waitForFrames(5));

    // Frames written before each tap and after its release.
    std::vector<std::pair<int, int>> around;
    for (int i = 0; i < kClicks; ++i) {
        const int before = engine->progress()->frames;
        tap();
        const int after = engine->progress()->frames;
        around.emplace_back(before, after);
        // A frame read after the release carries the press, and one more reads the button up;
        // two frames may be on their way from readings before.
        ASSERT_TRUE(waitForFrames(after + 4));
        sleepMs(20);
    }
    const int dropped = engine->progress()->droppedFrames;
    engine->stopRecording();
    const auto project = engine->takeFinishedProject();
    ASSERT_TRUE(project);
    const RecordingTimeline& timeline = project->timeline;
    std::string seen;
    for (const auto& click : timeline.clicks)
        seen += std::to_string(click.time) + " ";
    std::string longGaps;
    for (std::size_t i = 1; i < timeline.sampleTimes.size(); ++i)
        if (timeline.sampleTimes[i] - timeline.sampleTimes[i - 1] > 3 * kFrame)
            longGaps += std::to_string(timeline.sampleTimes[i - 1]) + "+" +
                        std::to_string(timeline.sampleTimes[i] - timeline.sampleTimes[i - 1]) + " ";
    ASSERT_EQ(timeline.clicks.size(), std::size_t(kClicks))
        << "clicks at " << seen << "; frames dropped " << dropped << "; long gaps " << longGaps << "; readings "
        << kept->readings() << "; samples " << timeline.sampleTimes.size();
    for (int i = 0; i < kClicks; ++i) {
        const auto& click = timeline.clicks[std::size_t(i)];
        const auto sample = std::find(timeline.sampleTimes.begin(), timeline.sampleTimes.end(), click.time);
        ASSERT_NE(sample, timeline.sampleTimes.end());
        // Samples and written frames go one for one; the reading of the frame that carries the
        // press may have been made up to two frames before the count moved.
        const int index = int(sample - timeline.sampleTimes.begin());
        EXPECT_GE(index, around[std::size_t(i)].first - 3) << "click " << i;
        EXPECT_LE(index, around[std::size_t(i)].second + 3) << "click " << i;
        EXPECT_NEAR(click.x, 0.25, 0.01);
        EXPECT_NEAR(click.y, 0.5, 0.01);
    }
}

} // namespace
