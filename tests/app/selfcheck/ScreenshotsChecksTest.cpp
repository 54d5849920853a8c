// The pieces of the mouse checks that decide where their events land: the search for the clip
// lane in a widget tree and the turn of a point given from a window's bottom left.
#include "app/selfcheck/ScreenshotsChecks.h"

#include "app/editor/LaneMouse.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace kestrine;

namespace {

LaneMouse withTrim(bool trim)
{
    LaneMouse config;
    config.duration = 10;
    if (trim)
        config.trim = std::pair(0.0, 10.0);
    return config;
}

} // namespace

TEST(MouseCheckLanes, DepthFirstInChildOrderWithoutLookingInsideALane)
{
    QWidget root;
    auto* first = new QWidget(&root);
    auto* plain = new LaneMouseView(first);           // no configuration
    auto* untrimmed = new LaneMouseView(first);       // configured, no trim range
    untrimmed->setConfig(withTrim(false));
    auto* outer = new LaneMouseView(&root);           // no trim: skipped, its child not searched
    auto* inner = new LaneMouseView(outer);
    inner->setConfig(withTrim(true));
    auto* second = new QWidget(&root);
    auto* deep = new QWidget(second);
    auto* clip = new LaneMouseView(deep);
    clip->setConfig(withTrim(true));
    auto* later = new LaneMouseView(&root);
    later->setConfig(withTrim(true));

    EXPECT_EQ(Screenshots::lanes(&root), (std::vector<LaneMouseView*>{plain, untrimmed, outer, clip, later}));
    EXPECT_EQ(Screenshots::clipLane(&root), clip);
    EXPECT_EQ(Screenshots::lanes(inner), std::vector<LaneMouseView*>{inner}) << "a lane is its own result";
    EXPECT_EQ(Screenshots::clipLane(first), nullptr);
}

TEST(MouseCheckLanes, APointFromTheBottomLeftTurnsToTheTopLeft)
{
    struct Case {
        QPointF given;
        double height;
        QPointF expected;
    };
    for (const Case& c : {Case{{1019, 764}, 800, {1019, 36}}, Case{{300, 620}, 720, {300, 100}},
                          Case{{0, 0}, 720, {0, 720}}, Case{{5, 720}, 720, {5, 0}}})
        EXPECT_EQ(Screenshots::fromBottomLeft(c.given, c.height), c.expected);
}
