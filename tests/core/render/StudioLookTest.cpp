// The per-frame questions of a studio look: zoom crop, pointer visibility, motion sub-frames.
#include "core/render/StudioSetup.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrine;
using LookRender = StudioSetup::LookRender;

namespace {

void expectRect(const QRectF& r, double x, double y, double w, double h)
{
    EXPECT_NEAR(r.x(), x, 1e-12);
    EXPECT_NEAR(r.y(), y, 1e-12);
    EXPECT_NEAR(r.width(), w, 1e-12);
    EXPECT_NEAR(r.height(), h, 1e-12);
}

LookRender withHidden(std::vector<TimeRange> ranges)
{
    LookRender look(std::make_shared<const CameraPath>(std::vector<ZoomSegment>{}, 10, ZoomSpeed::medium));
    look.hiddenCursor = std::move(ranges);
    return look;
}

// A pointer path with one sample per listed point at 1/30 s steps from 0.
CursorPath pointerPath(const std::vector<QPointF>& points)
{
    CursorPath path;
    for (std::size_t i = 0; i < points.size(); ++i) {
        path.times.push_back(double(i) / 30);
        CursorFrame f;
        f.point = points[i];
        path.frames.push_back(f);
    }
    return path;
}

} // namespace

TEST(StudioLook, CropOfACameraStateStaysInsideTheFrame)
{
    const QRectF whole(0, 0, 1, 1);
    // Level at most 1.0005: the whole frame.
    expectRect(LookRender::crop({1.0005, {0.9, 0.9}}, whole), 0, 0, 1, 1);
    expectRect(LookRender::crop({0.5, {0.9, 0.9}}, whole), 0, 0, 1, 1);
    // Just above: a square of side 1 / level.
    const double s = 1 / 1.0006;
    expectRect(LookRender::crop({1.0006, {0.5, 0.5}}, whole), 0.5 - s / 2, 0.5 - s / 2, s, s);
    // Centres at the very edges give crops touching those edges, never leaving the picture.
    expectRect(LookRender::crop({2, {0, 0}}, whole), 0, 0, 0.5, 0.5);
    expectRect(LookRender::crop({2, {1, 1}}, whole), 0.5, 0.5, 0.5, 0.5);
    expectRect(LookRender::crop({4, {1, 0.5}}, whole), 0.75, 0.375, 0.25, 0.25);
    // Placed into an edit's crop of the screen.
    const QRectF frame(0.25, 0.1, 0.5, 0.8);
    expectRect(LookRender::crop({1, {0.5, 0.5}}, frame), 0.25, 0.1, 0.5, 0.8);
    expectRect(LookRender::crop({2, {0.5, 0.5}}, frame), 0.375, 0.3, 0.25, 0.4);

    // Through the camera path: a long zoom settles on its level and centre.
    ZoomSegment zoom{QUuid::createUuid(), 1, 20, 2, QPointF(1, 0)};
    LookRender look(std::make_shared<const CameraPath>(std::vector<ZoomSegment>{zoom}, 30, ZoomSpeed::fast));
    expectRect(look.crop(0), 0, 0, 1, 1);
    const QRectF settled = look.crop(15);
    EXPECT_NEAR(settled.x(), 0.5, 1e-6);
    EXPECT_NEAR(settled.y(), 0, 1e-6);
    EXPECT_NEAR(settled.width(), 0.5, 1e-6);
}

TEST(StudioLook, PointerFadesAroundHiddenRanges)
{
    const LookRender none = withHidden({});
    EXPECT_EQ(none.cursorVisibility(3), 1);

    const LookRender look = withHidden({{QUuid::createUuid(), 2, 3}});
    const struct {
        double t;
        double visibility;
    } rows[] = {
        {2, 0}, {2.5, 0}, {2.999, 0},          // inside, start included
        {1.925, 0.5}, {1.85, 1}, {0, 1},        // fading out over the 0.15 s before
        {3, 0}, {3.075, 0.5}, {3.15, 1}, {9, 1}, // the end is outside, fading back in
    };
    for (const auto& r : rows)
        EXPECT_NEAR(look.cursorVisibility(r.t), r.visibility, 1e-9) << "t = " << r.t;

    // Overlapping and neighbouring ranges: the smallest value wins.
    const LookRender two = withHidden({{QUuid::createUuid(), 2, 3}, {QUuid::createUuid(), 3.1, 4}});
    EXPECT_NEAR(two.cursorVisibility(3.03), 0.2, 1e-9);
    EXPECT_NEAR(two.cursorVisibility(3.07), 0.2, 1e-9);
    EXPECT_EQ(two.cursorVisibility(3.5), 0);
}

TEST(StudioLook, MotionSamplesFollowTheMovementWithinTheShutter)
{
    const QSizeF size(1000, 500);
    const std::vector<double> times{1.0, 0.99, 0.98, 0.97, 0.96};
    // The crop's left edge moves by `pixels` output pixels from the last time to the first.
    const auto sliding = [&](double pixels) {
        return [=](double t) { return QRectF((t - 0.96) / 0.04 * pixels / 1000, 0, 0.5, 1); };
    };

    // Fewer than two times, equal times or a still picture: nothing.
    EXPECT_TRUE(StudioSetup::motionSamples(std::span(times).first(1), sliding(30), nullptr, size).empty());
    const std::vector<double> same{1, 1, 1};
    EXPECT_TRUE(StudioSetup::motionSamples(same, sliding(30), nullptr, size).empty());
    EXPECT_TRUE(StudioSetup::motionSamples(times, sliding(0), nullptr, size).empty());
    // Movement relative to the crop's size: 0.45 px of a half-wide crop is 0.9 output pixels: none.
    EXPECT_TRUE(StudioSetup::motionSamples(times, sliding(0.45), nullptr, size).empty());

    // 2 pixels: two samples, the first at the newest time, the last at the oldest.
    const auto two = StudioSetup::motionSamples(times, sliding(1), nullptr, size);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].crop, sliding(1)(1.0));
    EXPECT_EQ(two[1].crop, sliding(1)(0.96));
    EXPECT_FALSE(two[0].cursor);

    // 30 pixels of movement would need 13 samples: capped to 12, evenly spread.
    const auto many = StudioSetup::motionSamples(times, sliding(15), nullptr, size);
    ASSERT_EQ(many.size(), 12u);
    for (std::size_t i = 0; i < many.size(); ++i) {
        const double t = 1.0 + double(i) * (0.96 - 1.0) / 11;
        EXPECT_NEAR(many[i].crop.x(), sliding(15)(t).x(), 1e-12);
    }
    // 9.8 pixels: ceil(9.8 / 2.5) + 1 = 5.
    EXPECT_EQ(StudioSetup::motionSamples(times, sliding(4.9), nullptr, size).size(), 5u);

    // A moving pointer under a still crop: its travel in output pixels counts, and each sample
    // carries the pointer of its time.
    const auto still = [](double) { return QRectF(0, 0, 1, 1); };
    std::vector<QPointF> points;
    for (int i = 0; i <= 30; ++i)
        points.emplace_back(0.3 + 0.006 * i, 0.5); // 6 px per 1/30 s on a 1000-wide output
    const CursorPath path = pointerPath(points);
    const auto withPointer = StudioSetup::motionSamples(times, still, &path, size);
    // From 0.96 to 1.0 s the pointer travels 1.2 frames × 6 px = 7.2 px: ceil(2.88) + 1 = 4.
    ASSERT_EQ(withPointer.size(), 4u);
    ASSERT_TRUE(withPointer[0].cursor);
    ASSERT_TRUE(withPointer[3].cursor);
    EXPECT_NEAR(withPointer[0].cursor->point.x(), 0.3 + 0.006 * 30, 1e-9);
    EXPECT_NEAR(withPointer[3].cursor->point.x(), 0.3 + 0.006 * 28.8, 1e-9);
    // A still pointer adds nothing.
    const CursorPath resting = pointerPath(std::vector<QPointF>(31, QPointF(0.4, 0.4)));
    EXPECT_TRUE(StudioSetup::motionSamples(times, still, &resting, size).empty());
}
