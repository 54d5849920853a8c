#include "core/project/ZoomTracker.h"

#include <gtest/gtest.h>

using kestrine::ZoomTracker;

namespace {

void expectRect(const QRectF& r, double x, double y, double w, double h)
{
    EXPECT_NEAR(r.x(), x, 1e-12);
    EXPECT_NEAR(r.y(), y, 1e-12);
    EXPECT_NEAR(r.width(), w, 1e-12);
    EXPECT_NEAR(r.height(), h, 1e-12);
}

} // namespace

TEST(ZoomTracker, CropStaysInsideTheUnitSquare)
{
    expectRect(ZoomTracker::crop(2, {0.05, 0.5}), 0, 0.25, 0.5, 0.5);
    expectRect(ZoomTracker::crop(4, {0.99, 0.99}), 0.75, 0.75, 0.25, 0.25);
    expectRect(ZoomTracker::crop(2, {0.5, 0.5}), 0.25, 0.25, 0.5, 0.5);
    expectRect(ZoomTracker::crop(0.5, {0.9, 0.1}), 0, 0, 1, 1); // below 1 is the full frame
}

TEST(ZoomTracker, AClickZoomsWithTheSprings)
{
    ZoomTracker tracker(2, 2);
    EXPECT_EQ(tracker.level(), 2);
    // The first update has no step: nothing moves and the full frame comes back.
    EXPECT_EQ(tracker.update(0, QPointF(0.8, 0.3), false), ZoomTracker::fullFrame);
    EXPECT_EQ(tracker.zoom(), 1);
    EXPECT_EQ(tracker.center(), QPointF(0.5, 0.5));

    // A click 1/30 s later: one implicit spring step with ω = 9 takes the zoom to 1.0533,
    // past 1.01, so the centre pans (ω = 7) instead of jumping.
    const QRectF first = tracker.update(1.0 / 30, QPointF(0.8, 0.3), true);
    EXPECT_NEAR(tracker.zoom(), 1.0532544378698223, 1e-12);
    EXPECT_NEAR(tracker.zoomVelocity(), 1.5976331360946745, 1e-12);
    EXPECT_NEAR(tracker.center().x(), 0.5107377647918189, 1e-12);
    EXPECT_NEAR(tracker.center().y(), 0.4928414901387874, 1e-12);
    EXPECT_NEAR(tracker.centerVelocity().x(), 0.32213294375456536, 1e-12);
    EXPECT_EQ(tracker.targetCenter(), QPointF(0.8, 0.3));
    EXPECT_EQ(first, ZoomTracker::crop(tracker.zoom(), tracker.center()));
}

TEST(ZoomTracker, ZoomStartingFromTheFullFrameJumpsToTheClick)
{
    // With no step the zoom stays at 1 (≤ 1.01) while the target is 2: the centre jumps.
    ZoomTracker tracker(2, 2);
    EXPECT_EQ(tracker.update(5, QPointF(0.8, 0.3), true), ZoomTracker::fullFrame);
    EXPECT_EQ(tracker.center(), QPointF(0.8, 0.3));
    EXPECT_EQ(tracker.centerVelocity(), QPointF(0, 0));
}

TEST(ZoomTracker, HoldsTheZoomForTwoSecondsAfterTheLastClickThenSettlesBack)
{
    ZoomTracker tracker(2, 2);
    tracker.update(0, std::nullopt, false);
    // Times in 1/32 s steps, so that "2 s after the click" is exact.
    const double step = 1.0 / 32;
    tracker.update(1, QPointF(0.5, 0.5), true);
    double t = 1;
    while (t < 3) {
        t += step;
        tracker.update(t, QPointF(0.5, 0.5), false);
    }
    ASSERT_EQ(t, 3.0);
    // Settled and snapped onto the level exactly, still held at t + 2.
    EXPECT_EQ(tracker.zoom(), 2);
    EXPECT_EQ(tracker.zoomVelocity(), 0);
    expectRect(tracker.update(t, QPointF(0.5, 0.5), false), 0.25, 0.25, 0.5, 0.5);

    // Just after the hold, the target is the full frame again.
    tracker.update(t + step, QPointF(0.5, 0.5), false);
    EXPECT_LT(tracker.zoom(), 2);
    while (t < 6) {
        t += step;
        tracker.update(t, QPointF(0.5, 0.5), false);
    }
    EXPECT_EQ(tracker.zoom(), 1);
    EXPECT_EQ(tracker.update(t + step, QPointF(0.5, 0.5), false), ZoomTracker::fullFrame);

    // A held button keeps the zoom: the hold runs from the release.
    ZoomTracker held(2, 2);
    held.update(0, QPointF(0.5, 0.5), true);
    for (double h = 0; h < 5; h += step)
        held.update(h, QPointF(0.5, 0.5), true);
    for (double h = 5; h < 6.9; h += step)
        held.update(h, QPointF(0.5, 0.5), false);
    EXPECT_EQ(held.zoom(), 2);
    for (double h = 6.9; h < 9; h += step)
        held.update(h, QPointF(0.5, 0.5), false);
    EXPECT_EQ(held.zoom(), 1);
}

TEST(ZoomTracker, StepsAreLimitedToATenthOfASecond)
{
    ZoomTracker slow(2, 2), capped(2, 2);
    slow.update(0, QPointF(0.3, 0.3), false);
    capped.update(0, QPointF(0.3, 0.3), false);
    slow.update(0.5, QPointF(0.3, 0.3), true);
    capped.update(0.1, QPointF(0.3, 0.3), true);
    EXPECT_EQ(slow.zoom(), capped.zoom());
    EXPECT_EQ(slow.center(), capped.center());

    // A time that goes backwards steps nothing.
    const double zoom = slow.zoom();
    slow.update(0.2, QPointF(0.3, 0.3), true);
    EXPECT_EQ(slow.zoom(), zoom);
}

TEST(ZoomTracker, RecentresOnlyWhenThePointerNearsTheCropEdges)
{
    ZoomTracker tracker(2, 2);
    tracker.update(0, QPointF(0.5, 0.5), true);
    for (double t = 0; t < 1.5; t += 1.0 / 32)
        tracker.update(t, QPointF(0.5, 0.5), true);
    ASSERT_EQ(tracker.zoom(), 2);
    // The crop is 0.25 … 0.75; its inner 60 % runs from 0.35 to 0.65.
    tracker.update(1.5, QPointF(0.6, 0.4), false);
    EXPECT_EQ(tracker.targetCenter(), QPointF(0.5, 0.5));
    tracker.update(1.5 + 1.0 / 32, QPointF(0.7, 0.5), false);
    EXPECT_EQ(tracker.targetCenter(), QPointF(0.7, 0.5));

    // Without a zoom level there is nothing to re-centre.
    ZoomTracker flat(1, 2);
    flat.update(0, QPointF(0.5, 0.5), true);
    flat.update(0.1, QPointF(0.95, 0.95), false);
    EXPECT_EQ(flat.targetCenter(), QPointF(0.5, 0.5));
}

TEST(ZoomTracker, LevelsBelowOneNeverZoom)
{
    for (double level : {0.5, std::nan("")}) {
        ZoomTracker tracker(level, 2);
        EXPECT_EQ(tracker.level(), 1);
        for (double t = 0; t < 1; t += 0.05)
            EXPECT_EQ(tracker.update(t, QPointF(0.2, 0.2), true), ZoomTracker::fullFrame);
    }
}

TEST(ZoomTracker, AManualAreaOverridesClicks)
{
    ZoomTracker tracker(2, 2);
    tracker.setManual(QRectF(0.1, 0.2, 0.25, 0.5));
    ASSERT_TRUE(tracker.isManual());
    EXPECT_EQ(tracker.manual()->zoom, 2);
    EXPECT_EQ(tracker.manual()->center, QPointF(0.225, 0.45));

    tracker.update(0, QPointF(0.9, 0.9), true);
    for (double t = 0; t < 2; t += 1.0 / 32)
        tracker.update(t, QPointF(0.9, 0.9), true);
    EXPECT_EQ(tracker.targetCenter(), QPointF(0.225, 0.45));
    EXPECT_EQ(tracker.zoom(), 2);

    tracker.setManual(QRectF(0.4, 0.4, 0.1, 0.1));
    EXPECT_EQ(tracker.manual()->zoom, 4); // not 10

    // Clearing it zooms out even within 2 s of a click.
    ZoomTracker clicked(2, 2);
    clicked.update(0, QPointF(0.5, 0.5), true);
    clicked.setManual(QRectF(0.4, 0.4, 0.2, 0.2));
    clicked.update(0.1, QPointF(0.5, 0.5), true);
    clicked.setManual(std::nullopt);
    EXPECT_FALSE(clicked.isManual());
    double t = 0.1;
    for (; t < 1.5; t += 1.0 / 32)
        clicked.update(t, QPointF(0.5, 0.5), false);
    EXPECT_EQ(clicked.update(t, QPointF(0.5, 0.5), false), ZoomTracker::fullFrame);

    // A box without width is no area.
    tracker.setManual(QRectF(0.4, 0.4, 0, 0.3));
    EXPECT_FALSE(tracker.isManual());
}
