#include "core/look/CameraPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>

using namespace kestrine;

namespace {

ZoomSegment zoom(double start, double end, double level, std::optional<QPointF> center = std::nullopt)
{
    return ZoomSegment{QUuid::createUuid(), start, end, level, center};
}

std::size_t sampleAt(double t)
{
    return static_cast<std::size_t>(std::llround(t * CameraPath::samplesPerSecond));
}

const QRectF fullFrame(0, 0, 1, 1);

} // namespace

TEST(CameraPath, SampleCounts)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double duration;
        std::size_t samples;
    } cases[] = {
        {1, 122},        // times 0 ... 1.00833 s
        {0.5, 62},
        {1.0 / 240, 3},  // part of a step still needs a whole one
        {0, 2},
        {-3, 2},
        {nan, 2},        // a duration that is not a number, or infinite, gives the shortest path
        {inf, 2},
        {-inf, 2},
    };
    for (const auto& c : cases) {
        const CameraPath path({}, c.duration, ZoomSpeed::medium);
        EXPECT_EQ(path.count(), c.samples) << c.duration;
        EXPECT_EQ(path.xs().size(), c.samples);
        EXPECT_EQ(path.ys().size(), c.samples);
    }
}

TEST(CameraPath, LongDurationsAreCappedAndHoldTheLastSample)
{
    const double day = 24 * 3600;
    const CameraPath path({zoom(day - 1, day + 3600, 2, QPointF(0.3, 0.3))}, day + 7200, ZoomSpeed::fast);
    ASSERT_EQ(path.count(), CameraPath::maxSteps + 2);
    const std::size_t last = path.count() - 1;
    // The zoom that starts a second before the cap is under way at the last sample, and
    // every later time holds that sample.
    EXPECT_GT(path.levels()[last], 1.5);
    for (double t : {day + 1, day + 3000, 1e300, std::numeric_limits<double>::infinity()}) {
        const CameraPath::State s = path.state(t);
        EXPECT_EQ(s.level, path.levels()[last]);
        EXPECT_EQ(s.center, QPointF(path.xs()[last], path.ys()[last]));
    }
}

TEST(CameraPath, NoZoomsStayOnTheFullFrame)
{
    const CameraPath path({}, 3, ZoomSpeed::slow);
    for (std::size_t i = 0; i < path.count(); ++i) {
        EXPECT_EQ(path.levels()[i], 1);
        EXPECT_EQ(path.xs()[i], 0.5);
        EXPECT_EQ(path.ys()[i], 0.5);
    }
    for (double t : {-1.0, 0.0, 0.4, 2.99, 100.0})
        EXPECT_EQ(path.crop(t), fullFrame) << t;
}

TEST(CameraPath, ZoomStartsByJumpingToItsAim)
{
    const CameraPath path({zoom(0, 2, 2, QPointF(0.3, 0.4))}, 3, ZoomSpeed::medium);
    // Sample 0 takes no spring step, but the centre is already the aim.
    EXPECT_EQ(path.levels()[0], 1);
    EXPECT_EQ(path.xs()[0], 0.3);
    EXPECT_EQ(path.ys()[0], 0.4);
    // First step from 1 towards 2 at rate 8: 257/256, below 1.01, so the centre stays put.
    EXPECT_NEAR(path.levels()[1], 1.00390625, 1e-12);
    EXPECT_EQ(path.xs()[1], 0.3);
    EXPECT_EQ(path.ys()[1], 0.4);
    // The zoom then grows around the aim and the level never overshoots.
    for (std::size_t i = 1; i < sampleAt(2); ++i) {
        EXPECT_GT(path.levels()[i], path.levels()[i - 1]);
        EXPECT_LT(path.levels()[i], 2);
        EXPECT_NEAR(path.xs()[i], 0.3, 1e-12);
    }
    EXPECT_NEAR(path.levels()[sampleAt(2) - 1], 2, 0.01);
}

TEST(CameraPath, AimIsClampedSoTheCropStaysInside)
{
    const CameraPath path({zoom(0, 1, 2, QPointF(0.1, 0.9))}, 1, ZoomSpeed::medium);
    EXPECT_EQ(path.xs()[0], 0.25);
    EXPECT_EQ(path.ys()[0], 0.75);
    // A level below 1 is aimed at as the full frame.
    const CameraPath below({zoom(0, 1, 0.5, QPointF(0.1, 0.9))}, 1, ZoomSpeed::medium);
    for (std::size_t i = 0; i < below.count(); ++i) {
        EXPECT_EQ(below.levels()[i], 1);
        EXPECT_EQ(below.xs()[i], 0.5);
    }
}

TEST(CameraPath, HighestLevelWinsThenEarliestStart)
{
    // Levels 2 and 3 at once: the level-3 zoom is followed.
    const CameraPath higher({zoom(0, 2, 2, QPointF(0.3, 0.3)), zoom(0, 2, 3, QPointF(0.6, 0.6))}, 2,
                            ZoomSpeed::medium);
    EXPECT_EQ(higher.xs()[0], 0.6);
    EXPECT_NEAR(higher.levels()[sampleAt(1.5)], 3, 0.05);

    // Equal levels: the zoom that starts earlier, whatever the order of the list.
    const CameraPath equal({zoom(0.5, 3, 2, QPointF(0.7, 0.7)), zoom(0.2, 3, 2, QPointF(0.35, 0.4))}, 3,
                           ZoomSpeed::medium);
    for (double t : {0.3, 1.0, 2.5}) {
        EXPECT_NEAR(equal.xs()[sampleAt(t)], 0.35, 1e-9) << t;
        EXPECT_NEAR(equal.ys()[sampleAt(t)], 0.4, 1e-9) << t;
    }

    // Equal levels and starts: the first in the list.
    const CameraPath same({zoom(0, 1, 2, QPointF(0.3, 0.3)), zoom(0, 1, 2, QPointF(0.7, 0.7))}, 1,
                          ZoomSpeed::medium);
    EXPECT_EQ(same.xs()[0], 0.3);
}

TEST(CameraPath, PointerIsAskedOnlyWhereTheZoomFollowsIt)
{
    std::vector<double> asked;
    const auto cursor = [&](double t) -> std::optional<QPointF> {
        asked.push_back(t);
        if (t < 0.75)
            return QPointF(0.6, 0.65);
        return std::nullopt; // the pointer left: the aim stays where it was
    };
    const CameraPath path({zoom(0.5, 1.0, 2), zoom(1.0, 1.5, 2, QPointF(0.3, 0.3))}, 2, ZoomSpeed::fast, cursor);

    ASSERT_EQ(asked.size(), 60u); // the samples in [0.5, 1.0)
    for (std::size_t i = 0; i < asked.size(); ++i) {
        EXPECT_GE(asked[i], 0.5);
        EXPECT_LT(asked[i], 1.0);
        if (i > 0) {
            EXPECT_GT(asked[i], asked[i - 1]);
        }
    }
    // Before the pointer left, the centre jumped to it; afterwards it stays.
    EXPECT_NEAR(path.xs()[sampleAt(0.5) + 1], 0.6, 1e-12);
    EXPECT_NEAR(path.xs()[sampleAt(0.99)], 0.6, 1e-9);
    EXPECT_NEAR(path.ys()[sampleAt(0.99)], 0.65, 1e-9);
}

TEST(CameraPath, PointerThatGivesNothingKeepsTheMiddle)
{
    const CameraPath path({zoom(0, 1, 2)}, 1, ZoomSpeed::medium,
                          [](double) -> std::optional<QPointF> { return std::nullopt; });
    for (std::size_t i = 0; i < path.count(); ++i) {
        EXPECT_EQ(path.xs()[i], 0.5);
        EXPECT_EQ(path.ys()[i], 0.5);
    }
    // Without a lookup at all, the same.
    const CameraPath none({zoom(0, 1, 2)}, 1, ZoomSpeed::medium);
    EXPECT_EQ(none, path);
}

TEST(CameraPath, GlidesBackAfterTheZoomEnds)
{
    const CameraPath path({zoom(0, 1, 2.5, QPointF(0.2, 0.8))}, 4, ZoomSpeed::medium);
    const std::size_t end = sampleAt(1);
    for (std::size_t i = end + 1; i < path.count(); ++i) {
        EXPECT_LT(path.levels()[i], path.levels()[i - 1]) << i;
        EXPECT_GT(path.levels()[i], 1) << i; // never snapped to its target
    }
    EXPECT_LT(path.levels().back(), 1.01);
    EXPECT_NEAR(path.xs().back(), 0.5, 0.01);
    EXPECT_NEAR(path.ys().back(), 0.5, 0.01);
    // The centre moves back steadily, without jumping.
    for (std::size_t i = end + 1; i < path.count(); ++i)
        EXPECT_GE(path.xs()[i], path.xs()[i - 1]);
}

TEST(CameraPath, StateInterpolatesBetweenSamples)
{
    const CameraPath path({zoom(0, 2, 2, QPointF(0.3, 0.4)), zoom(0.5, 2, 3)}, 2, ZoomSpeed::medium,
                          [](double t) { return std::optional<QPointF>(QPointF(0.5 + t / 10, 0.5)); });
    const std::size_t i = 70;
    const double t = (static_cast<double>(i) + 0.25) / 120;
    const CameraPath::State s = path.state(t);
    EXPECT_NEAR(s.level, path.levels()[i] + 0.25 * (path.levels()[i + 1] - path.levels()[i]), 1e-12);
    EXPECT_NEAR(s.center.x(), path.xs()[i] + 0.25 * (path.xs()[i + 1] - path.xs()[i]), 1e-12);
    EXPECT_NEAR(s.center.y(), path.ys()[i] + 0.25 * (path.ys()[i + 1] - path.ys()[i]), 1e-12);

    // On a sample, that sample.
    EXPECT_NEAR(path.state(static_cast<double>(i) / 120).level, path.levels()[i], 1e-12);

    // Before 0 (and NaN) the first sample.
    EXPECT_EQ(path.state(-1).level, path.state(0).level);
    EXPECT_EQ(path.state(-1).center, path.state(0).center);
    EXPECT_EQ(path.state(std::numeric_limits<double>::quiet_NaN()).center, path.state(0).center);
}

TEST(CameraPath, CropFollowsLevelAndCentre)
{
    const CameraPath path({zoom(0, 1, 2, QPointF(0.1, 0.9))}, 3, ZoomSpeed::fast);
    const QRectF zoomed = path.crop(0.9);
    const CameraPath::State s = path.state(0.9);
    EXPECT_NEAR(zoomed.width(), 1 / s.level, 1e-12);
    EXPECT_EQ(zoomed.width(), zoomed.height());
    EXPECT_GE(zoomed.left(), 0);
    EXPECT_LE(zoomed.bottom(), 1 + 1e-12);

    // Around the threshold 1.0005 as the zoom glides out: full frame at or below it.
    bool sawAbove = false;
    bool sawBelow = false;
    for (std::size_t i = sampleAt(1); i < path.count(); ++i) {
        const double t = static_cast<double>(i) / 120;
        const double level = path.state(t).level;
        if (level <= 1.0005) {
            sawBelow = true;
            EXPECT_EQ(path.crop(t), fullFrame) << level;
        } else {
            sawAbove = true;
            EXPECT_NEAR(path.crop(t).width(), 1 / level, 1e-12) << level;
        }
    }
    EXPECT_TRUE(sawAbove);
    EXPECT_TRUE(sawBelow);
}

TEST(CameraPath, EachSpeedUsesItsSpringRate)
{
    double previous = 1;
    for (ZoomSpeed speed : allZoomSpeeds) {
        const CameraPath path({zoom(0, 5, 2, QPointF(0.5, 0.5))}, 5, speed);
        // One implicit spring step from level 1 towards 2.
        const double w = omega(speed);
        const double step = 1.0 / 120;
        const double h = 1 + 2 * w * step;
        const double l = w * w * step * step;
        EXPECT_NEAR(path.levels()[1], (h + 2 * l) / (h + l), 1e-12) << label(speed).toStdString();
        // Faster springs are further along after a third of a second.
        EXPECT_GT(path.levels()[40], previous);
        previous = path.levels()[40];
        // Every speed settles on the level.
        EXPECT_NEAR(path.levels()[sampleAt(4.9)], 2, 0.01);
    }
    EXPECT_NEAR(CameraPath({zoom(0, 5, 2)}, 5, ZoomSpeed::fast).levels()[1], 1.22 / 1.21, 1e-12);
}

namespace {

// Ten minutes of zooms every ten seconds: fixed centres and followed pointers, some overlapping
// at other levels, one from the very start.
std::vector<ZoomSegment> tenMinutesOfZooms()
{
    std::vector<ZoomSegment> zooms{zoom(0, 2.5, 1.5, QPointF(0.2, 0.7))};
    for (int i = 1; i < 60; ++i) {
        const double t = i * 10.0;
        if (i % 3 == 0)
            zooms.push_back(zoom(t, t + 3, 2));
        else
            zooms.push_back(zoom(t, t + 2.5, 1.5 + 0.05 * i, QPointF(0.1 + 0.013 * i, 0.8 - 0.011 * i)));
        if (i % 7 == 0)
            zooms.push_back(zoom(t + 1, t + 4, 3, QPointF(0.6, 0.4)));
    }
    return zooms;
}

// A pointer that wanders, and leaves the picture for a second now and then.
std::optional<QPointF> wanderingPointer(double t)
{
    if (std::fmod(t, 45) < 1)
        return std::nullopt;
    return QPointF(0.5 + 0.4 * std::sin(t * 0.7), 0.5 + 0.4 * std::cos(t * 0.31));
}

} // namespace

// A path made from an earlier one for changed zooms is, sample for sample and state for state,
// the path simulated from the start; a change in one place simulates little more than the
// stretch it reaches.
TEST(CameraPath, APathMadeFromAnEarlierOneEqualsOneMadeAfresh)
{
    const double duration = 600;
    const auto base = tenMinutesOfZooms();
    const CameraPath earlier(base, duration, ZoomSpeed::medium, wanderingPointer);
    ASSERT_EQ(earlier.simulated(), earlier.count());

    struct Case {
        const char* name;
        std::function<void(std::vector<ZoomSegment>&)> change;
        bool local; // reaches a few seconds in the middle only
    };
    const auto at = [](std::vector<ZoomSegment>& zooms, double start) -> ZoomSegment& {
        for (ZoomSegment& z : zooms)
            if (z.start == start)
                return z;
        throw std::logic_error("no zoom there");
    };
    const std::vector<Case> cases{
        {"a zoom's start later", [&](auto& z) { at(z, 300).start = 300.4; }, true},
        {"a zoom's start earlier", [&](auto& z) { at(z, 300).start = 299.2; }, true},
        {"a zoom's end", [&](auto& z) { at(z, 300).end = 304; }, true},
        {"a zoom's level", [&](auto& z) { at(z, 310).level = 2.2; }, true},
        {"a zoom's centre by a hair", [&](auto& z) { at(z, 310).center = QPointF(0.3, 0.5 + 1e-13); }, true},
        {"a fixed zoom follows the pointer", [&](auto& z) { at(z, 320).center.reset(); }, true},
        {"a followed zoom gets a centre", [&](auto& z) { at(z, 330).center = QPointF(0.9, 0.9); }, true},
        {"a zoom added between others", [](auto& z) { z.push_back(zoom(305, 307, 2.5)); }, true},
        {"a zoom added over another", [](auto& z) { z.push_back(zoom(310.5, 311, 4, QPointF(0.1, 0.1))); }, true},
        {"a zoom added at the same start, lower", [](auto& z) { z.push_back(zoom(310, 312, 1.1)); }, true},
        {"a zoom added at the same start, as high", [&](auto& z) {
             z.insert(z.begin(), zoom(310, 312, at(z, 310).level, QPointF(0.9, 0.1)));
         }, true},
        {"a zoom removed", [&](auto& z) { std::erase_if(z, [](const ZoomSegment& s) { return s.start == 300; }); }, true},
        {"a zoom that never starts", [&](auto& z) { at(z, 300).end = 300; }, true},
        {"the first zoom", [&](auto& z) { at(z, 0).level = 1.7; }, false},
        {"a zoom added at the start", [](auto& z) { z.push_back(zoom(0, 1, 2)); }, false},
        {"a zoom near the end", [&](auto& z) { at(z, 590).end = 600; }, false},
        {"a zoom past the end", [](auto& z) { z.push_back(zoom(598, 700, 2)); }, false},
        {"every zoom moved", [](auto& z) { for (auto& s : z) s.start += 0.1; }, false},
        {"no zooms", [](auto& z) { z.clear(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto zooms = base;
        c.change(zooms);
        const CameraPath fresh(zooms, duration, ZoomSpeed::medium, wanderingPointer);
        const CameraPath made(zooms, duration, ZoomSpeed::medium, wanderingPointer, earlier, base);
        EXPECT_TRUE(made == fresh);
        EXPECT_EQ(made.levels(), fresh.levels());
        if (c.local) {
            EXPECT_LT(made.simulated(), 20 * 120u) << "of " << made.count();
            // What it did not simulate it holds in the earlier path's own blocks, not in copies.
            EXPECT_GE(made.sharedWith(earlier) + 20 * 120u + 2 * CameraPath::blockSamples, made.count());
        }
        // Paths made afresh share nothing.
        EXPECT_EQ(fresh.sharedWith(earlier), 0u);
    }

    // The same zooms in another order, under other identifiers: nothing is simulated.
    auto shuffled = base;
    std::reverse(shuffled.begin(), shuffled.end());
    for (ZoomSegment& z : shuffled)
        z.id = QUuid::createUuid();
    const CameraPath same(shuffled, duration, ZoomSpeed::medium, wanderingPointer, earlier, base);
    EXPECT_TRUE(same == earlier);
    EXPECT_EQ(same.simulated(), 0u);
    EXPECT_EQ(same.sharedWith(earlier), earlier.count());

    // A path of another speed or length is no starting point: the result is still exact.
    for (const auto& [speed, length] : {std::pair{ZoomSpeed::fast, 600.0}, std::pair{ZoomSpeed::medium, 590.0}}) {
        auto zooms = base;
        at(zooms, 300).level = 2.5;
        const CameraPath made(zooms, length, speed, wanderingPointer, earlier, base);
        EXPECT_TRUE(made == CameraPath(zooms, length, speed, wanderingPointer));
        EXPECT_EQ(made.simulated(), made.count());
    }

    // A chain of edits, each path made from the one before, ends where a fresh path is.
    auto zooms = base;
    auto last = std::make_unique<CameraPath>(earlier);
    auto previous = base;
    for (int i = 0; i < 12; ++i) {
        const double start = 50.0 * (i % 6) + 20;
        if (i % 2)
            at(zooms, start).level += 0.25;
        else
            zooms.push_back(zoom(start + 5, start + 6, 2.5 + i * 0.1, i % 4 ? std::nullopt : std::optional(QPointF(0.3, 0.3))));
        last = std::make_unique<CameraPath>(zooms, duration, ZoomSpeed::medium, wanderingPointer, *last, previous);
        previous = zooms;
    }
    EXPECT_TRUE(*last == CameraPath(zooms, duration, ZoomSpeed::medium, wanderingPointer));
}
