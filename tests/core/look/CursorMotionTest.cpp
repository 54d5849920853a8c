#include "core/look/CursorMotion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace kestrine;

namespace {

CursorStyle style(double smoothing, bool hideWhenIdle = false,
                  CursorStyle::ClickEffect click = CursorStyle::ClickEffect::ring)
{
    CursorStyle s;
    s.smoothing = smoothing;
    s.hideWhenIdle = hideWhenIdle;
    s.click = click;
    return s;
}

// A still pointer sampled at `times`, with optional clicks at some of them.
struct Feed {
    CursorStateTracker tracker;
    explicit Feed(const CursorStyle& s) : tracker(s) {}
    std::optional<CursorFrame> at(double t, QPointF p = {0.5, 0.5}, bool clicked = false)
    {
        return tracker.frame(t, p, std::nullopt, clicked, 0);
    }
};

} // namespace

TEST(CursorSmoother, RateFromSmoothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double smoothing;
        double omega;
    } cases[] = {{-1, 0}, {0, 0}, {1e-9, 34 - 24e-9}, {0.5, 22}, {0.65, 34 - 24 * 0.65}, {0.999, 34 - 24 * 0.999},
                 {1, 10}, {3, 10}, {nan, 10}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(CursorSmoother(c.smoothing).omega, c.omega) << c.smoothing;
    EXPECT_NEAR(CursorSmoother(0.65).omega, 18.4, 1e-12);
}

TEST(CursorSmoother, OneImplicitSpringStep)
{
    CursorSmoother s(1); // rate 10
    EXPECT_EQ(s.step(QPointF(0, 0), 0.05), QPointF(0, 0)); // the first sample jumps
    // dt 0.1: f = 3, m = 1, so the position moves a quarter of the way.
    const std::optional<QPointF> p = s.step(QPointF(1, -2), 0.1);
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->x(), 0.25);
    EXPECT_DOUBLE_EQ(p->y(), -0.5);
    EXPECT_DOUBLE_EQ(s.velocity.x(), 2.5);
    EXPECT_DOUBLE_EQ(s.velocity.y(), -5);

    // A step of 0 s, a negative one or NaN moves nothing.
    for (double dt : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        CursorSmoother copy = s;
        EXPECT_EQ(copy.step(QPointF(1, -2), dt), p) << dt;
    }

    // Losing the pointer forgets the position: it comes back where it is.
    EXPECT_FALSE(s.step(std::nullopt, 0.1));
    EXPECT_EQ(s.velocity, QPointF());
    EXPECT_EQ(s.step(QPointF(0.9, 0.1), 0.1), QPointF(0.9, 0.1));
}

TEST(CursorSmoother, LongStepsAdvanceATenthOfASecond)
{
    CursorSmoother a(0.65);
    CursorSmoother b(0.65);
    a.step(QPointF(0.1, 0.1), 0);
    b.step(QPointF(0.1, 0.1), 0);
    EXPECT_EQ(a.step(QPointF(0.9, 0.4), 0.3), b.step(QPointF(0.9, 0.4), 0.1));
    EXPECT_EQ(a.velocity, b.velocity);
}

TEST(CursorStateTracker, SmoothingZeroFollowsTheRawPointer)
{
    CursorStateTracker tracker(style(0));
    const QPointF raws[] = {{0.1, 0.1}, {0.5, 0.2}, {0.52, 0.9}, {0.0, 0.0}};
    double t = 0;
    for (const QPointF& raw : raws) {
        const auto frame = tracker.frame(t, raw, std::nullopt, false, 3);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->point, raw);
        EXPECT_EQ(frame->shape, 3);
        t += 1.0 / 30;
    }
    EXPECT_FALSE(tracker.frame(t, std::nullopt, std::nullopt, false, 3));
}

TEST(CursorStateTracker, SmoothedPointStartsOnTheRawPointAndLags)
{
    CursorStateTracker tracker(style(0.65, true));
    const auto first = tracker.frame(5, QPointF(0.2, 0.3), std::nullopt, false, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->point, QPointF(0.2, 0.3));
    EXPECT_EQ(first->alpha, 1);
    EXPECT_EQ(first->press, 1);
    EXPECT_TRUE(first->clickAges.empty());

    const auto second = tracker.frame(5 + 1.0 / 30, QPointF(0.8, 0.3), std::nullopt, false, 0);
    ASSERT_TRUE(second);
    EXPECT_GT(second->point.x(), 0.2);
    EXPECT_LT(second->point.x(), 0.8);
    EXPECT_DOUBLE_EQ(second->point.y(), 0.3);
}

TEST(CursorStateTracker, IdleFade)
{
    Feed feed(style(0, true));
    feed.at(0);
    const struct {
        double t;
        double alpha;
    } still[] = {{1, 1}, {2, 1}, {2.1, 1 - 0.1 / 0.35}, {2.175, 0.5}, {2.35, 0}, {3, 0}};
    for (const auto& c : still)
        EXPECT_NEAR(feed.at(c.t)->alpha, c.alpha, 1e-9) << c.t;

    // Moving at most 0.0005 on both axes is no movement (steps chosen exact in binary).
    const QPointF nudged(0.5 + 1.0 / 2048, 0.5 - 1.0 / 2048);
    EXPECT_NEAR(feed.at(3.1, nudged)->alpha, 0, 1e-12);
    // More than that on one axis is.
    const QPointF moved(nudged.x(), nudged.y() - 1.0 / 1024);
    EXPECT_EQ(feed.at(3.2, moved)->alpha, 1);
    EXPECT_NEAR(feed.at(3.2 + 2.175, moved)->alpha, 0.5, 1e-9);
    // A click restarts the idle time like a movement.
    feed.at(6, moved, true);
    EXPECT_EQ(feed.at(8, moved)->alpha, 1);
    EXPECT_NEAR(feed.at(8.175, moved)->alpha, 0.5, 1e-9);

    // Without hideWhenIdle the pointer never fades.
    Feed shown(style(0, false));
    shown.at(0);
    EXPECT_EQ(shown.at(60)->alpha, 1);
}

TEST(CursorStateTracker, ClickSqueezeAndAges)
{
    Feed feed(style(0));
    const auto atClick = feed.at(0, {0.5, 0.5}, true);
    EXPECT_EQ(atClick->press, 1); // sin(0)
    EXPECT_EQ(atClick->clickAges, std::vector<double>{0});

    EXPECT_NEAR(feed.at(0.05)->press, 1 - 0.15 * std::sin(std::numbers::pi / 4), 1e-12);
    EXPECT_NEAR(feed.at(0.1)->press, 0.85, 1e-12);
    EXPECT_EQ(feed.at(0.2)->press, 1);
    EXPECT_EQ(feed.at(0.3)->press, 1);

    const auto late = feed.at(0.4375);
    ASSERT_EQ(late->clickAges.size(), 1u);
    EXPECT_DOUBLE_EQ(late->clickAges[0], 0.4375);

    // An age of exactly 0.45 is no longer listed, though the click is dropped only after it.
    EXPECT_TRUE(feed.at(0.45)->clickAges.empty());
    EXPECT_EQ(feed.tracker.clicks, std::vector<double>{0});
    feed.at(0.5);
    EXPECT_TRUE(feed.tracker.clicks.empty());

    // Several recent clicks, oldest first; the squeeze follows the newest.
    feed.at(1, {0.5, 0.5}, true);
    feed.at(1.25, {0.5, 0.5}, true);
    const auto both = feed.at(1.35);
    ASSERT_EQ(both->clickAges.size(), 2u);
    EXPECT_NEAR(both->clickAges[0], 0.35, 1e-12);
    EXPECT_NEAR(both->clickAges[1], 0.1, 1e-12);
    EXPECT_NEAR(both->press, 0.85, 1e-12);
}

TEST(CursorStateTracker, ClickEffectNoneListsNoAgesButStillSqueezes)
{
    Feed feed(style(0, false, CursorStyle::ClickEffect::none));
    feed.at(0, {0.5, 0.5}, true);
    const auto frame = feed.at(0.1);
    EXPECT_TRUE(frame->clickAges.empty());
    EXPECT_NEAR(frame->press, 0.85, 1e-12);
}

TEST(CursorStateTracker, ButtonAddsAClickOnItsDownEdgeOverTheArea)
{
    CursorStateTracker tracker(style(0));
    const QPointF p(0.4, 0.4);
    tracker.frame(0, p, false, false, 0);
    for (int i = 1; i <= 10; ++i)
        tracker.frame(i / 30.0, p, true, false, 0); // held down for ten samples
    EXPECT_EQ(tracker.clicks, std::vector<double>{1 / 30.0});

    // Unknown button state changes nothing; releasing and pressing again is a new click.
    tracker.frame(0.4, p, std::nullopt, false, 0);
    tracker.frame(0.41, p, false, false, 0);
    tracker.frame(0.42, p, true, false, 0);
    EXPECT_EQ(tracker.clicks.size(), 2u);

    // A press off the area adds nothing, now or when the pointer comes back still held.
    CursorStateTracker outside(style(0));
    outside.frame(0, std::nullopt, true, false, 0);
    outside.frame(0.1, p, true, false, 0);
    EXPECT_TRUE(outside.clicks.empty());
}

TEST(CursorPath, OnlyForTimelinesWhosePointerIsDrawn)
{
    RecordingTimeline timeline({1920, 1080}, {1920, 1080}, {1280, 720}, std::nullopt);
    timeline.sampleTimes = {0, 0.1};
    timeline.cursorX = {0.5, 0.5};
    timeline.cursorY = {0.5, 0.5};
    EXPECT_FALSE(CursorPath::make(timeline, CursorStyle()));
    timeline.cursorDrawn = false;
    EXPECT_FALSE(CursorPath::make(timeline, CursorStyle()));
    timeline.cursorDrawn = true;
    EXPECT_TRUE(CursorPath::make(timeline, CursorStyle()));
}

namespace {

RecordingTimeline replayFixture()
{
    RecordingTimeline timeline({1920, 1080}, {1920, 1080}, {1280, 720}, std::nullopt);
    timeline.cursorDrawn = true;
    timeline.sampleTimes = {0.0, 0.1, 0.2, 0.3, 0.4};
    timeline.cursorX = {0.2, 0.4, -1, 0.5, 0.7};
    timeline.cursorY = {0.3, 0.3, -1, 0.6, 0.6};
    timeline.cursorShapeIDs = std::vector<int>{1, 2, 2};
    // Out of order on purpose: one before the first sample, two between samples 0 and 1.
    timeline.clicks = {{0.07, 0.4, 0.3}, {-1, 0.2, 0.3}, {0.05, 0.4, 0.3}};
    return timeline;
}

} // namespace

TEST(CursorPath, ReplaysTheRecordedSamples)
{
    const std::optional<CursorPath> path = CursorPath::make(replayFixture(), style(0));
    ASSERT_TRUE(path);
    EXPECT_EQ(path->times, replayFixture().sampleTimes);
    ASSERT_EQ(path->frames.size(), 5u);

    // The click before the first sample lands on it; the two between samples 0 and 1
    // become one click at sample 1.
    ASSERT_TRUE(path->frames[0]);
    EXPECT_EQ(path->frames[0]->point, QPointF(0.2, 0.3));
    EXPECT_EQ(path->frames[0]->clickAges, std::vector<double>{0});
    EXPECT_EQ(path->frames[0]->shape, 1);
    ASSERT_TRUE(path->frames[1]);
    ASSERT_EQ(path->frames[1]->clickAges.size(), 2u);
    EXPECT_DOUBLE_EQ(path->frames[1]->clickAges[0], 0.1);
    EXPECT_EQ(path->frames[1]->clickAges[1], 0);
    EXPECT_EQ(path->frames[1]->shape, 2);

    // No pointer, no frame; the shape list ran out, so shape 0 after it.
    EXPECT_FALSE(path->frames[2]);
    ASSERT_TRUE(path->frames[3]);
    EXPECT_EQ(path->frames[3]->point, QPointF(0.5, 0.6)); // back where it is, no sliding in
    EXPECT_EQ(path->frames[3]->shape, 0);

    // The replay is what a live tracker makes from the same samples and clicks.
    CursorStateTracker tracker(style(0));
    EXPECT_EQ(path->frames[0], tracker.frame(0.0, QPointF(0.2, 0.3), std::nullopt, true, 1));
    EXPECT_EQ(path->frames[1], tracker.frame(0.1, QPointF(0.4, 0.3), std::nullopt, true, 2));
}

TEST(CursorPath, FrameAtATime)
{
    const std::optional<CursorPath> path = CursorPath::make(replayFixture(), style(0));
    ASSERT_TRUE(path);

    EXPECT_FALSE(path->frame(-0.01));
    EXPECT_FALSE(path->frame(std::numeric_limits<double>::quiet_NaN()));

    // Between two samples with a pointer: point and alpha move, ages advance, the shape and
    // the squeeze are the earlier sample's.
    const auto between = path->frame(0.025);
    ASSERT_TRUE(between);
    EXPECT_NEAR(between->point.x(), 0.25, 1e-12);
    EXPECT_NEAR(between->point.y(), 0.3, 1e-12);
    EXPECT_EQ(between->shape, 1);
    EXPECT_EQ(between->press, path->frames[0]->press);
    ASSERT_EQ(between->clickAges.size(), 1u);
    EXPECT_NEAR(between->clickAges[0], 0.025, 1e-12);

    // The next sample has no pointer: the earlier frame unchanged, ages not advanced.
    EXPECT_EQ(path->frame(0.15), path->frames[1]);
    // On a sample without pointer: none.
    EXPECT_FALSE(path->frame(0.25));
    // After the last sample: the last frame.
    EXPECT_EQ(path->frame(99), path->frames[4]);
    EXPECT_EQ(path->frame(0.4), path->frames[4]);

    // Ages that pass 0.45 on the way to the next sample are dropped.
    RecordingTimeline sparse = replayFixture();
    sparse.sampleTimes = {0, 1};
    sparse.cursorX = {0.1, 0.9};
    sparse.cursorY = {0.1, 0.9};
    sparse.clicks = {{0, 0.1, 0.1}};
    const auto sparsePath = CursorPath::make(sparse, style(0));
    EXPECT_EQ(sparsePath->frame(0.4)->clickAges.size(), 1u);
    EXPECT_TRUE(sparsePath->frame(0.5)->clickAges.empty());
}

TEST(CursorPath, IdleFadeIsInterpolatedBetweenSamples)
{
    RecordingTimeline timeline = replayFixture();
    timeline.sampleTimes = {0, 2, 3};
    timeline.cursorX = {0.5, 0.5, 0.5};
    timeline.cursorY = {0.5, 0.5, 0.5};
    timeline.clicks.clear();
    const auto path = CursorPath::make(timeline, style(0, true));
    ASSERT_TRUE(path);
    EXPECT_EQ(path->frames[1]->alpha, 1);
    EXPECT_EQ(path->frames[2]->alpha, 0);
    EXPECT_NEAR(path->frame(2.5)->alpha, 0.5, 1e-12);
}

TEST(CursorPath, ShortPointerListsReadAsNoPointer)
{
    RecordingTimeline timeline = replayFixture();
    timeline.cursorX.resize(2);
    timeline.cursorY.resize(1);
    timeline.cursorShapeIDs.reset();
    const auto path = CursorPath::make(timeline, style(0));
    ASSERT_TRUE(path);
    ASSERT_EQ(path->frames.size(), 5u);
    EXPECT_TRUE(path->frames[0]);
    EXPECT_EQ(path->frames[0]->shape, 0);
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_FALSE(path->frames[i]) << i;
}
