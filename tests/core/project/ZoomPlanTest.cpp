/*
 * Follows zooms from a recording to the part of the picture that is shown. A timeline's clicks and
 * manual boxes become segments through derivedZooms(), unless an edited list is set, in which case
 * activeZooms() returns that list. ZoomPlan::crop() then takes a time, the segments and a pointer
 * source and gives a rectangle in unit coordinates, where (0, 0, 1, 1) is the whole picture. A
 * segment with a centre stays on it, and one without follows the pointer. Derived identifiers are
 * new on each call, so the tests compare segments by content.
 */
#include "core/project/RecordingTimeline.h"
#include "core/project/ZoomPlan.h"
#include "core/project/ZoomSegment.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using kestrine::RecordingTimeline;
using kestrine::ZoomSegment;
namespace ZoomPlan = kestrine::ZoomPlan;

namespace {

struct Span {
    double start;
    double end;
    double level;
    // Left empty for a segment that follows the pointer, as those made from clicks do.
    std::optional<QPointF> center = std::nullopt;
};

// Start, end, level and centre of each segment, compared exactly where the inputs are exact.
void expectSegments(const std::vector<ZoomSegment>& actual, const std::vector<Span>& expected)
{
    // Stops here on a size mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(actual[i].start, expected[i].start);
        EXPECT_DOUBLE_EQ(actual[i].end, expected[i].end);
        EXPECT_DOUBLE_EQ(actual[i].level, expected[i].level);
        EXPECT_EQ(actual[i].center, expected[i].center);
        EXPECT_FALSE(actual[i].id.isNull());
    }
}

// Builds a 1920 × 1080 timeline whose clicks all sit in the middle of the picture; only their
// times vary, which is what the segment tables depend on. An empty clickZoomLevel turns click
// zooms off but leaves boxes working.
RecordingTimeline timeline(std::optional<double> clickZoomLevel, double duration,
                           std::vector<double> clickTimes,
                           std::vector<RecordingTimeline::ManualZoom> boxes = {})
{
    RecordingTimeline t({1920, 1080}, {1920, 1080}, {1280, 720}, clickZoomLevel);
    t.duration = duration;
    for (double time : clickTimes)
        t.clicks.push_back({time, 0.5, 0.5});
    t.manualZooms = std::move(boxes);
    return t;
}

// Makes a new identifier on each call, so two segments built from equal arguments still differ
// under ==.
ZoomSegment segment(double start, double end, double level, std::optional<QPointF> center = {})
{
    return {QUuid::createUuid(), start, end, level, center};
}

} // namespace

TEST(DerivedZooms, ClickTables)
{
    // Clicks are sorted, and one at most 2 s after the previous click joins its segment, which
    // ends 2 s after its last click or at the take's end. For 1.0, 2.5 and 6.0 the first gap is
    // 1.5 s, giving 1.0 to 4.5; the next is 3.5 s, so 6.0 starts a new segment.
    const struct {
        const char* name;
        std::optional<double> level;
        std::vector<double> clicks;
        std::vector<Span> expected;
    } cases[] = {
        {"no clicks", 2.0, {}, {}},
        {"click zoom off", std::nullopt, {1, 5}, {}},
        {"level 1 zooms nothing", 1.0, {1, 5}, {}},
        {"gap over 2 s splits", 2.0, {1.0, 2.5, 6.0}, {{1.0, 4.5, 2}, {6.0, 8.0, 2}}},
        {"out of order", 2.0, {6.0, 1.0, 2.5}, {{1.0, 4.5, 2}, {6.0, 8.0, 2}}},
        {"exactly 2 s apart joins", 3.0, {1.0, 3.0}, {{1.0, 5.0, 3}}},
        {"ends at the take's end", 2.0, {19.5}, {{19.5, 20, 2}}},
        {"extension stops at the end", 2.0, {17, 18.8}, {{17, 20, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectSegments(timeline(c.level, 20, c.clicks).derivedZooms(), c.expected);
    }
}

TEST(DerivedZooms, BoxLevelsAndCentres)
{
    // Boxes are in unit coordinates, so a side of 0.5 asks for level 2. The smaller of the two
    // ratios counts, held between 1 and 4, and the centre is the middle of the box.
    const struct {
        QRectF box;
        double level;
        QPointF center;
    } cases[] = {
        {{0.1, 0.2, 0.5, 0.25}, 2, {0.35, 0.325}},   // min(2, 4)
        {{0.4, 0.4, 0.1, 0.1}, 4, {0.45, 0.45}},     // 10 lowered to 4
        {{0.3, 0.3, 0, 0.5}, 1, {0.3, 0.55}},        // no width: level 1
        {{0, 0, 1, 1}, 1, {0.5, 0.5}},               // whole picture
        {{0, 0, 2, 2}, 1, {1, 1}},                   // larger than the picture: never zooms out
        {{0.8, 0.8, -0.5, -0.25}, 2, {0.55, 0.675}}, // not standardised: absolute size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box.width());
        const auto t = timeline(std::nullopt, 10, {}, {{1, 3.0, c.box}});
        expectSegments(t.derivedZooms(), {{1, 3, c.level, c.center}});
    }
}

TEST(DerivedZooms, BoxesSilenceClicksInsideThemAndSortByStart)
{
    // A box open at the end of the take runs to the duration; a click at the box's end counts.
    const auto t = timeline(2.0, 12, {0.5, 3.0, 5.0, 9.5},
                            {{6, std::nullopt, {0, 0, 0.5, 0.5}}, {2, 5.0, {0.5, 0.5, 0.25, 0.25}}});
    // The click at 3.0 falls in the box from 2 to 5 and the one at 9.5 in the box from 6 to 12, so
    // neither makes a segment. Segments may overlap: the click at 0.5 still runs to 2.5, past the
    // first box's start.
    expectSegments(t.derivedZooms(), {
        {0.5, 2.5, 2},
        {2, 5, 4, QPointF(0.625, 0.625)},
        {5, 7, 2},
        {6, 12, 2, QPointF(0.25, 0.25)},
    });
}

TEST(DerivedZooms, BoxBeforeClickAtSameStartAndFreshIdentifiers)
{
    const auto t = timeline(2.0, 10, {4.0}, {{1, 4.0, {0, 0, 0.5, 0.5}}, {4, 6.0, {0, 0, 1, 1}}});
    // The click at 4.0 lies inside the second box and is ignored.
    expectSegments(t.derivedZooms(), {{1, 4, 2, QPointF(0.25, 0.25)}, {4, 6, 1, QPointF(0.5, 0.5)}});

    // A box closed at its own start spans no time, so the click at that time counts.
    const auto u = timeline(2.0, 10, {4.0}, {{4, 4.0, {0, 0, 0.5, 0.5}}});
    const auto first = u.derivedZooms();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_TRUE(first[0].center); // the box comes before the click with the same start
    EXPECT_FALSE(first[1].center);

    // Deriving again gives the same zooms under new identifiers: sameZooms() ignores the
    // identifiers, while != sees them.
    const auto second = u.derivedZooms();
    EXPECT_TRUE(kestrine::sameZooms(first, second));
    EXPECT_NE(first[0].id, second[0].id);
    EXPECT_NE(first, second);
}

TEST(DerivedZooms, ActiveZoomsPreferTheEditorsList)
{
    auto t = timeline(2.0, 20, {1.0});
    EXPECT_EQ(t.activeZooms().size(), 1u);
    // An empty list is not the same as no list: it means that all zooms were removed, so the
    // derived ones must not come back.
    t.zooms = std::vector<ZoomSegment>{};
    EXPECT_TRUE(t.activeZooms().empty());
    const ZoomSegment mine = segment(3, 4, 2.5, QPointF(0.1, 0.9));
    t.zooms = std::vector<ZoomSegment>{mine};
    EXPECT_EQ(t.activeZooms(), std::vector<ZoomSegment>{mine});
}

TEST(ZoomSegment, SameZoomTolerance)
{
    const ZoomSegment base = segment(1, 3, 2, QPointF(0.5, 0.5));
    // Times and levels may differ by about 0.001, as the rows on either side of that show. The
    // centre has no such margin: a shift of 0.0000001 already makes another zoom.
    const struct {
        const char* name;
        ZoomSegment other;
        bool same;
    } cases[] = {
        {"another identifier", segment(1, 3, 2, QPointF(0.5, 0.5)), true},
        {"start off by 0.0005", segment(1.0005, 3, 2, QPointF(0.5, 0.5)), true},
        {"end off by 0.002", segment(1, 3.002, 2, QPointF(0.5, 0.5)), false},
        {"level off by 0.0009", segment(1, 3, 2.0009, QPointF(0.5, 0.5)), true},
        {"level off by 0.0011", segment(1, 3, 2.0011, QPointF(0.5, 0.5)), false},
        {"centre moved a little", segment(1, 3, 2, QPointF(0.5, 0.5000001)), false},
        {"follows the pointer", segment(1, 3, 2), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base.sameZoom(c.other), c.same) << c.name;
        // Compared from both sides, since the result must not depend on which segment is asked.
        EXPECT_EQ(c.other.sameZoom(base), c.same) << c.name;
    }
    EXPECT_TRUE(segment(1, 3, 2).sameZoom(segment(1, 3, 2)));
    EXPECT_TRUE(segment(1, 3, 2).followsMouse());
    EXPECT_FALSE(base.followsMouse());
}

TEST(ZoomSegment, SameZoomsComparesInOrder)
{
    const ZoomSegment a = segment(1, 2, 2);
    const ZoomSegment b = segment(3, 4, 2);
    EXPECT_TRUE(kestrine::sameZooms({}, {}));
    EXPECT_TRUE(kestrine::sameZooms({a, b}, {segment(1, 2, 2), segment(3, 4, 2)}));
    // Segments are paired by position, so the same two in another order do not match.
    EXPECT_FALSE(kestrine::sameZooms({a, b}, {b, a}));
    EXPECT_FALSE(kestrine::sameZooms({a}, {a, b}));
}

TEST(ZoomPlan, OutsideEverySegmentShowsWholePicture)
{
    const std::vector<ZoomSegment> zooms = {segment(2, 4, 2)};
    const auto noCursor = [](double) { return std::optional<QPointF>(); };
    // The edges matter here: at 2.0 the ramp in is only starting, and at 4.45 the ramp out, which
    // runs 0.45 s past the segment's end, has just finished.
    for (double t : {0.0, 1.99, 2.0, 4.45, 10.0})
        EXPECT_EQ(ZoomPlan::crop(t, zooms, noCursor), QRectF(0, 0, 1, 1)) << t;
    EXPECT_EQ(ZoomPlan::crop(3, {}, noCursor), QRectF(0, 0, 1, 1));
    // A level-1 segment has no strength.
    EXPECT_EQ(ZoomPlan::crop(3, {segment(2, 4, 1, QPointF(0.2, 0.2))}, noCursor), QRectF(0, 0, 1, 1));
}

TEST(ZoomPlan, RampsInAndOut)
{
    const std::vector<ZoomSegment> zooms = {segment(2, 4, 2)};
    // Close to the right edge, so that the crop has to be pushed back inside the picture.
    const auto pointer = [](double) { return std::optional<QPointF>(QPointF(0.95, 0.5)); };
    // Halfway through a ramp the zoom is 1.5, so the side is 1 / 1.5 = 2/3. Centred on 0.95 the
    // crop would pass the right edge, so it starts at 1 - 2/3 = 1/3.
    const struct {
        double time;
        double side;
        double originX;
    } cases[] = {
        {2 + 0.225, 2.0 / 3, 1.0 / 3}, // halfway in: h 0.5, w 0.5, zoom 1.5
        {3, 0.5, 0.5},                 // fully in: the pointer at 0.95 pins the square right
        {4, 0.5, 0.5},
        {4 + 0.225, 2.0 / 3, 1.0 / 3}, // halfway out
    };
    for (const auto& c : cases) {
        const QRectF crop = ZoomPlan::crop(c.time, zooms, pointer);
        EXPECT_NEAR(crop.width(), c.side, 1e-12) << c.time;
        EXPECT_NEAR(crop.height(), c.side, 1e-12) << c.time;
        EXPECT_NEAR(crop.x(), c.originX, 1e-12) << c.time;
        EXPECT_NEAR(crop.y(), 0.5 - c.side / 2, 1e-12) << c.time;
    }
}

TEST(ZoomPlan, StrongestSegmentWinsAndCentresFallBack)
{
    const auto none = [](double) { return std::optional<QPointF>(); };
    // Both fully ramped in: the level-3 segment wins whatever the order.
    const ZoomSegment two = segment(0, 10, 2, QPointF(0.2, 0.2));
    // At level 3 the crop is 1/3 wide, so around 0.8 it starts at 0.8 - 1/6 and still fits without
    // being shifted.
    const ZoomSegment three = segment(1, 10, 3, QPointF(0.8, 0.8));
    for (const auto& zooms : {std::vector<ZoomSegment>{two, three}, std::vector<ZoomSegment>{three, two}}) {
        const QRectF crop = ZoomPlan::crop(5, zooms, none);
        EXPECT_NEAR(crop.width(), 1.0 / 3, 1e-12);
        EXPECT_NEAR(crop.x(), 0.8 - 1.0 / 6, 1e-12);
    }
    // On a tie the earlier segment stays.
    const QRectF tie = ZoomPlan::crop(5, {segment(0, 10, 2, QPointF(0.3, 0.3)), two}, none);
    // 0.3 - 0.25 = 0.05 comes from the first segment; the second, centred on 0.2, would have been
    // held at 0.
    EXPECT_NEAR(tie.x(), 0.05, 1e-12);
    // A segment following the pointer without one zooms into the middle.
    EXPECT_EQ(ZoomPlan::crop(5, {segment(0, 10, 2)}, none), QRectF(0.25, 0.25, 0.5, 0.5));
    // A default-constructed CursorFunction counts as having no pointer, just like one that returns
    // nothing.
    EXPECT_EQ(ZoomPlan::crop(5, {segment(0, 10, 2)}, ZoomPlan::CursorFunction()), QRectF(0.25, 0.25, 0.5, 0.5));
}

TEST(ZoomPlan, FollowsTheTimelinesSmoothedPointer)
{
    RecordingTimeline t({1920, 1080}, {1920, 1080}, {1280, 720}, 2.0);
    const double times[] = {0, 0.1, 0.2, 0.3};
    const double xs[] = {0.1, 0.3, 0.5, 0.7};
    for (int i = 0; i < 4; ++i) {
        t.sampleTimes.push_back(times[i]);
        t.cursorX.push_back(xs[i]);
        t.cursorY.push_back(0.5);
        // The bubble lists get one entry per sample too, which keeps them as long as sampleTimes.
        for (auto* list : {&t.bubbleX, &t.bubbleY, &t.bubbleW, &t.bubbleH})
            list->push_back(0);
    }
    // At 0.3 the quarter-second window holds samples 1 to 3: mean x 0.5.
    const QRectF crop = ZoomPlan::crop(0.3, {segment(-1, 10, 2)}, t);
    // 0.5 - 0.25 = 0.25 shows that the mean is used; the latest sample, 0.7, would give 0.45. The
    // segment starts at -1, so its ramp is long over by 0.3.
    EXPECT_NEAR(crop.x(), 0.25, 1e-12);
    EXPECT_NEAR(crop.width(), 0.5, 1e-12);
}
