// The lane's pointer work as plain functions of x and the width: what a press grabs, and what
// each drag event asks of the lane. Lane 1000 points wide, 100 s long: 10 points a second, a
// snap tolerance of 0.8 s.
#include "app/editor/LaneMouse.h"

#include <gtest/gtest.h>

#include <string>

using namespace kestrine;
using Grab = LaneMouse::Grab;

namespace {

const QUuid a = QUuid::createUuid();
const QUuid b = QUuid::createUuid();

// The minimum length of 0.2 s is what the resize cases below run into when one edge is dragged
// past the other.
LaneMouse lane(std::vector<LaneMouse::Item> items, std::optional<std::pair<double, double>> trim = std::nullopt)
{
    LaneMouse m;
    m.items = std::move(items);
    m.duration = 100;
    m.trim = trim;
    m.minimumLength = 0.2;
    return m;
}

struct HitCase {
    std::string name;
    std::vector<LaneMouse::Item> items;
    std::optional<std::pair<double, double>> trim;
    double x;
    Grab expected;
};

TEST(LaneMouseHitTest, WhatAPressGrabs)
{
    // Block a from 20 to 30 s covers x 200 to 300. A press at 205 takes its start edge, while 207
    // is already the body, 0.7 s into the block. A trim end reaches further: 893 is 7 points from
    // 900 and still grabs it. With the narrow block at 200 to 205, 204 is nearer the end yet takes
    // the start, so only a press beyond the end resizes the end. At -80 the edge at 0 is too far
    // off, but the time is held at 0, which lies in the body.
    const std::vector<HitCase> cases{
        {"start edge", {{a, 20, 30}}, {}, 205, Grab::resize(a, true, 30)},
        {"body", {{a, 20, 30}}, {}, 207, Grab::move(a, 0.7, 10)},
        {"end edge", {{a, 20, 30}}, {}, 296, Grab::resize(a, false, 20)},
        {"narrow block, inside", {{a, 20, 20.5}}, {}, 204, Grab::resize(a, true, 20.5)},
        {"narrow block, left of it", {{a, 20, 20.5}}, {}, 199, Grab::resize(a, true, 20.5)},
        {"narrow block, right of its end", {{a, 20, 20.5}}, {}, 206, Grab::resize(a, false, 20)},
        {"trim start over a cut", {{a, 20, 30}}, std::pair(20.0, 90.0), 205, Grab::of(Grab::Kind::trimStart)},
        {"trim end", {}, std::pair(20.0, 90.0), 893, Grab::of(Grab::Kind::trimEnd)},
        {"trim start before end when both near", {}, std::pair(50.0, 51.0), 505, Grab::of(Grab::Kind::trimStart)},
        {"first block wins", {{a, 20, 30}, {b, 30, 40}}, {}, 300, Grab::resize(a, false, 20)},
        {"an edge beats another body", {{a, 10, 50}, {b, 30, 40}}, {}, 302, Grab::resize(b, true, 40)},
        {"empty space", {{a, 20, 30}}, {}, 500, Grab::of(Grab::Kind::seek)},
        {"far left of the lane counts as its start", {{a, 0, 10}}, {}, -80, Grab::move(a, 0, 10)},
    };
    for (const auto& c : cases) {
        const Grab g = lane(c.items, c.trim).target(c.x, 1000);
        EXPECT_EQ(int(g.kind), int(c.expected.kind)) << c.name;
        EXPECT_EQ(g.id, c.expected.id) << c.name;
        EXPECT_NEAR(g.offset, c.expected.offset, 1e-9) << c.name;
        EXPECT_NEAR(g.length, c.expected.length, 1e-9) << c.name;
        EXPECT_EQ(g.isStart, c.expected.isStart) << c.name;
        EXPECT_NEAR(g.other, c.expected.other, 1e-9) << c.name;
    }
}

// A lane with no duration or no width must give 0 instead of dividing by zero; with both present,
// times are held between 0 and the duration.
TEST(LaneMouseHitTest, WithoutALengthOrWidthEveryPositionIsTheStart)
{
    LaneMouse m = lane({{a, 20, 30}});
    m.duration = 0;
    EXPECT_EQ(LaneMouse::position(50, 0, 1000), 0);
    EXPECT_EQ(LaneMouse::time(500, 100, 0), 0);
    EXPECT_EQ(LaneMouse::tolerance(100, 0), 0);
    EXPECT_EQ(LaneMouse::time(-80, 100, 1000), 0);
    // Unclamped, 5000 points would be 500 s.
    EXPECT_EQ(LaneMouse::time(5000, 100, 1000), 100);
    // Every block sits at 0: a press there takes its start edge, one far off seeks.
    EXPECT_EQ(m.target(3, 1000).kind, Grab::Kind::resize);
    // The block has shrunk to x 0, so 400 is far from both its edges.
    EXPECT_EQ(m.target(400, 1000).kind, Grab::Kind::seek);
}

struct Change {
    QUuid id;
    double start = 0;
    double end = 0;
};

// `start` and `end` are the times the change callback must receive, after snapping and clamping.
struct DragCase {
    std::string name;
    Grab grab;
    std::vector<double> snaps;
    double x;
    double start;
    double end;
};

TEST(LaneMouseDrag, MovesAndResizesWithSnapping)
{
    // A move tries both ends against the snap times and takes the smaller shift. At 302.5 the
    // block would span 30.25 to 40.25, 0.25 s from both 30 and 40.5, and the tie goes to the
    // start. At 303.75 it would span 30.375 to 40.375; the end is 0.125 s away against 0.375, so
    // the block lands on 30.5 to 40.5. Resizes keep the other edge fixed and stop 0.2 s short of
    // it: 30 - 0.2 = 29.8.
    const std::vector<DragCase> cases{
        // The pointer at the block's start (offset 0), so x = s0 × 10.
        {"end snaps", Grab::move(a, 0, 10), {50}, 395, 40, 50},
        {"both snap, tie to the start", Grab::move(a, 0, 10), {30, 40.5}, 302.5, 30, 40},
        {"the end's smaller shift wins", Grab::move(a, 0, 10), {30, 40.5}, 303.75, 30.5, 40.5},
        {"no snap", Grab::move(a, 0, 10), {}, 423, 42.3, 52.3},
        {"stops at 0", Grab::move(a, 0, 10), {}, -80, 0, 10},
        {"stops at the end", Grab::move(a, 0, 10), {}, 2000, 90, 100},
        {"start edge past the end", Grab::resize(a, true, 30), {}, 400, 29.8, 30},
        {"end edge snaps", Grab::resize(a, false, 20), {35}, 355, 20, 35},
        {"end edge before the start", Grab::resize(a, false, 20), {}, 100, 20, 20.2},
    };
    for (const auto& c : cases) {
        LaneMouse m = lane({{a, 20, 30}});
        std::optional<Change> got;
        m.change = [&](const QUuid& id, double s, double e) { got = Change{id, s, e}; };
        m.drag(c.grab, c.x, 1000, c.snaps);
        // Stops the test if the drag reported nothing, because the lines below dereference `got`.
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(got->id, a) << c.name;
        EXPECT_NEAR(got->start, c.start, 1e-9) << c.name;
        EXPECT_NEAR(got->end, c.end, 1e-9) << c.name;
    }
}

// Each trim drag reports only the end it moves; the other stays nullopt. x 425 is 42.5 s, within
// 0.8 s of 42, so the trim end snaps, while 12 s has no snap time near it.
TEST(LaneMouseDrag, TrimEndsSnapAndSeeksDoNot)
{
    LaneMouse m = lane({}, std::pair(0.0, 100.0));
    std::vector<std::pair<std::optional<double>, std::optional<double>>> trims;
    std::vector<double> seeks;
    m.changeTrim = [&](std::optional<double> s, std::optional<double> e) { trims.emplace_back(s, e); };
    m.seek = [&](double t) { seeks.push_back(t); };
    const std::vector<double> snaps{42}; // the playhead as it was at the press
    m.drag(Grab::of(Grab::Kind::trimEnd), 425, 1000, snaps);
    m.drag(Grab::of(Grab::Kind::trimStart), 120, 1000, snaps);
    // The same x as the trim end, but a seek keeps 42.5: snapping would hold the playhead at its
    // own old place.
    m.drag(Grab::of(Grab::Kind::seek), 425, 1000, snaps);
    ASSERT_EQ(trims.size(), 2u);
    EXPECT_EQ(trims[0].first, std::nullopt);
    EXPECT_EQ(trims[0].second, 42);
    EXPECT_EQ(trims[1].first, 12);
    EXPECT_EQ(trims[1].second, std::nullopt);
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_DOUBLE_EQ(seeks[0], 42.5);

    // Without a callback nothing is asked for and nothing breaks.
    LaneMouse bare = lane({}, std::pair(0.0, 100.0));
    bare.drag(Grab::of(Grab::Kind::trimStart), 120, 1000, snaps);
    bare.drag(Grab::move(a, 0, 10), 120, 1000, snaps);
}

TEST(LaneMouseDrag, TheSnapTimesAreTakenForTheGrabbedBlock)
{
    LaneMouse m = lane({{a, 20, 30}}, std::pair(0.0, 100.0));
    std::vector<std::optional<QUuid>> asked;
    // Records the id of each request, so the test can tell which grabs ask for snap times at all.
    m.snapPoints = [&](const std::optional<QUuid>& id) {
        asked.push_back(id);
        return std::vector<double>{1, 2};
    };
    EXPECT_EQ(m.snapsFor(Grab::move(a, 0, 10)), (std::vector<double>{1, 2}));
    EXPECT_EQ(m.snapsFor(Grab::of(Grab::Kind::trimStart)).size(), 2u);
    EXPECT_TRUE(m.snapsFor(Grab::of(Grab::Kind::seek)).empty());
    // Three grabs but two requests: the move passes its block's id, the trim passes nullopt, and
    // the seek gets an empty list without asking.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], a);
    EXPECT_EQ(asked[1], std::nullopt);
}

} // namespace
