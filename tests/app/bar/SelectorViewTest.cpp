// The zoom picker: its arithmetic as tables, the view alone driven by synthetic mouse, key and
// wheel events, its picture probed over a known backdrop, and the picker's panel over a fake
// keyboard handover.
#include "app/bar/KeyboardHandover.h"
#include "app/bar/SelectorView.h"
#include "app/bar/ZoomSelectorPanel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kestrine::test {
namespace {

// Follows a pick from raw input to its result. SelectorGeometry turns the press and the current
// point into a box, SelectorView keeps the drag, the wheel sum and the level and reports through
// onLevel and finish, and ZoomSelectorPanel puts the view over a screen, takes the keyboard and
// gives it back at the end. The view works in its own coordinates, while the panel takes the
// region and returns the box in the screen's. The geometry and view tests share the region (100,
// 50, 800, 600), so their expected numbers can be compared.
std::string text(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// Compares position and size one by one, since values such as 800 / 3 have no exact double. A NaN
// fails as well, because a comparison with it is false.
void expectNear(const QRectF& actual, const QRectF& expected)
{
    const double e = 1e-9;
    EXPECT_TRUE(std::abs(actual.x() - expected.x()) < e && std::abs(actual.y() - expected.y()) < e
                && std::abs(actual.width() - expected.width()) < e && std::abs(actual.height() - expected.height()) < e)
        << text(actual) << " is not " << text(expected);
}

// ---- Arithmetic ----

TEST(SelectorGeometryTest, ShownBoxIsAClickUnderTwelvePointsAndAFittedAreaFromThere)
{
    const QRectF region(100, 50, 800, 600);
    // start is the press and current the pointer. While both sides are under 12 points it counts
    // as a click and the box is centred on the press; once either side reaches 12 the box is
    // fitted around the drag.
    struct Case {
        const char* what;
        QPointF start, current;
        double level;
        QRectF box;
    };
    // A click at level 2 gives 800 / 2 by 600 / 2. At (120, 60) that box would start at (-80,
    // -90), so it is moved to the region's corner (100, 50) at full size. The 12 x 1 drag has its
    // centre at (506, 350.5) and gets the smallest box, a quarter of each side, 200 x 150, from
    // (406, 275.5).
    const Case cases[] = {
        {"a click in the middle at level 2: half the region", {500, 350}, {500, 350}, 2, {300, 200, 400, 300}},
        {"a click near the top left corner: moved inside", {120, 60}, {120, 60}, 2, {100, 50, 400, 300}},
        {"a click near the bottom right corner: moved inside", {890, 640}, {890, 640}, 2, {500, 350, 400, 300}},
        {"a click at level 3", {500, 350}, {500, 350}, 3, {500 - 800.0 / 6, 250, 800.0 / 3, 200}},
        {"an 11 x 11 drag is a click at the press", {500, 350}, {511, 361}, 2, {300, 200, 400, 300}},
        {"a 12 x 1 drag is fitted (at most 4x)", {500, 350}, {512, 351}, 2, {406, 275.5, 200, 150}},
        {"a 1 x 12 drag upwards is fitted", {500, 362}, {501, 350}, 2, {400.5, 281, 200, 150}},
        {"a 400 x 100 drag: the wider side fits", {200, 100}, {600, 200}, 2, {200, 0 + 50, 400, 300}},
        {"a drag leaving the region is clipped first", {800, 500}, {950, 690}, 2, {700, 500, 200, 150}},
    };
    // In the last row the drag is clipped to (800, 500, 100, 150). The height of 150 asks for a
    // width of 200 at the region's proportions, and around the centre 850 that would reach 950, so
    // the box is moved left to end at 900.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectNear(SelectorGeometry::shownBox(c.start, c.current, region, c.level), c.box);
    }
}

TEST(SelectorGeometryTest, TheScreenOverlappingTheRegionMostIsChosenTheEarlierOnATie)
{
    // The screens meet at x = 1920. The region (1800, 100, 1000, 600) has 120 points of its width
    // on the first and 880 on the second, and (1820, 0, 200, 100) has 100 on each.
    const QRectF first(0, 0, 1920, 1080);
    const QRectF second(1920, 0, 1280, 1024);
    struct Case {
        const char* what;
        QRectF region;
        std::vector<QRectF> screens;
        // Empty only when there are no screens; a region that meets none of them still gets the
        // first.
        std::optional<int> chosen;
    };
    const Case cases[] = {
        {"wholly on the first", {0, 0, 1920, 1080}, {first, second}, 0},
        {"mostly on the second", {1800, 100, 1000, 600}, {first, second}, 1},
        {"half on each: the earlier", {1820, 0, 200, 100}, {first, second}, 0},
        {"on neither: the first", {5000, 5000, 10, 10}, {first, second}, 0},
        {"a single screen, not met", {-500, -500, 10, 10}, {second}, 0},
        {"no screen", {0, 0, 100, 100}, {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectorGeometry::chosenScreen(c.region, c.screens), c.chosen) << c.what;
}

TEST(SelectorGeometryTest, OnlyAFiniteRegionWithAreaCanBePicked)
{
    // A test for width <= 0 alone would let NaN through, as that comparison is false for it, hence
    // the rows with NaN.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        QRectF region;
        bool pickable;
    };
    // Neither a negative position nor a size below one point rules a region out; only a side that
    // is zero, negative or not finite, or such a position, does.
    for (const Case& c : {Case{{0, 0, 100, 100}, true}, Case{{-50, 10, 0.5, 0.5}, true}, Case{{0, 0, 0, 100}, false},
                          Case{{0, 0, 100, 0}, false}, Case{{0, 0, -100, 100}, false}, Case{{nan, 0, 100, 100}, false},
                          Case{{0, 0, inf, 100}, false}, Case{{0, -inf, 100, 100}, false}, Case{{0, 0, 100, nan}, false}})
        EXPECT_EQ(SelectorGeometry::pickable(c.region), c.pickable) << text(c.region);
}

TEST(SelectorGeometryTest, TheLabelSitsUnderTheBoxButAboveTheRegionsBottomAndTheHintUnderItsTop)
{
    // The region ends at y = 650. The label's y is the smaller of the box's bottom + 34 and 650 -
    // 8 = 642, and the last two boxes lie on either side of where the two meet.
    const QRectF region(100, 50, 800, 600);
    struct Case {
        QRectF box;
        QPointF place;
    };
    for (const Case& c : {Case{{300, 200, 400, 300}, {500, 534}},        // 34 below the box
                          Case{{500, 350, 400, 300}, {700, 642}},        // the box at the bottom: 8 above it
                          Case{{100, 300, 200, 308}, {200, 642}},        // 34 below would be 642 exactly
                          Case{{100, 300, 200, 307}, {200, 641}}})
        EXPECT_EQ(SelectorGeometry::labelPlace(c.box, region), c.place) << text(c.box);
    // x is the region's middle, 100 + 400, and y is 52 points under its top at 50.
    EXPECT_EQ(SelectorGeometry::hintPlace(region), QPointF(500, 102));
    // The text's bottom at the place, centred on it; the capsule 12 points wider each side and 4 taller.
    EXPECT_EQ(SelectorGeometry::textRect({500, 534}, {60, 16}), QRectF(470, 518, 60, 16));
    // The margins count on both sides: 470 - 12 = 458 and 518 - 4 = 514 for the corner, 60 + 24
    // and 16 + 8 for the size.
    EXPECT_EQ(SelectorGeometry::capsule({500, 534}, {60, 16}), QRectF(458, 514, 84, 24));
}

// ---- The view, driven ----

struct Step {
    // The kind decides which members count: the mouse kinds read at, key reads value and
    // modifiers, and the two wheel kinds read value alone.
    enum Kind { press, move, release, rightPress, hover, key, pixels, notches } kind;
    QPointF at{};
    double value = 0;                     // a key, or a wheel delta
    Qt::KeyboardModifiers modifiers = {}; // for a key
};

Step press(QPointF p) { return {Step::press, p}; }
Step move(QPointF p) { return {Step::move, p}; }
Step release(QPointF p) { return {Step::release, p}; }
Step hover(QPointF p) { return {Step::hover, p}; }
// A key code fits a double exactly, so it can travel in value, and run() casts it back.
Step key(int k, Qt::KeyboardModifiers m = {}) { return {Step::key, {}, double(k), m}; }
Step pixels(double dy) { return {Step::pixels, {}, dy}; }
Step notches(double n) { return {Step::notches, {}, n}; }

// Sends the event straight to the view, so it is handled before this returns and needs no real
// pointer. button is the one that changed and buttons are those held afterwards: a move in a drag
// has NoButton and the left one held, a hover has neither.
void mouse(SelectorView& view, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, at, view.mapToGlobal(at), button, buttons, {});
    QApplication::sendEvent(&view, &e);
}

// A wheel event with `pixels` (a touchpad's precise delta) or only `angle` (a wheel's eighths of a degree).
void wheel(SelectorView& view, QPoint pixels, QPoint angle)
{
    // The phase goes with the kind of device: only a precise delta comes as part of a scroll. The
    // position is fixed in the middle of the region, as the wheel steps do not depend on it.
    QWheelEvent e({500, 350}, view.mapToGlobal(QPointF(500, 350)), pixels, angle, Qt::NoButton, {},
                  pixels.isNull() ? Qt::NoScrollPhase : Qt::ScrollUpdate, false);
    QApplication::sendEvent(&view, &e);
}

void run(SelectorView& view, const Step& s)
{
    switch (s.kind) {
    case Step::press:
        return mouse(view, QEvent::MouseButtonPress, s.at, Qt::LeftButton, Qt::LeftButton);
    case Step::move:
        return mouse(view, QEvent::MouseMove, s.at, Qt::NoButton, Qt::LeftButton);
    case Step::release:
        return mouse(view, QEvent::MouseButtonRelease, s.at, Qt::LeftButton, Qt::NoButton);
    case Step::rightPress:
        return mouse(view, QEvent::MouseButtonPress, s.at, Qt::RightButton, Qt::RightButton);
    case Step::hover:
        return mouse(view, QEvent::MouseMove, s.at, Qt::NoButton, Qt::NoButton);
    case Step::key:
        return QTest::keyClick(&view, Qt::Key(int(s.value)), s.modifiers);
    case Step::pixels:
        // A touchpad sends an angle beside its pixels. 24 pixels bring 96 here, less than a
        // notch's 120, so a view that went by the angle would not step where the table expects a
        // step.
        return wheel(view, QPoint(0, int(s.value)), QPoint(0, int(s.value * 4)));
    case Step::notches:
        // Qt counts 120 eighths of a degree to a notch, so a quarter notch is 30. The null pixel
        // delta marks it as a plain wheel.
        return wheel(view, QPoint(), QPoint(0, int(s.value * 120)));
    }
}

class SelectorViewTest : public ::testing::Test {
protected:
    SelectorViewTest()
    {
        // Larger than the region by 100 points left and right and 50 above and below, which leaves
        // room for presses and probes outside it.
        view.resize(1000, 700);
        view.setRegion(QRectF(100, 50, 800, 600));
        view.onLevel = [this](double level) { reported.push_back(level); };
        // finish only records, and nothing closes the view here, so it can still be asked about
        // its state after an end.
        view.finish = [this](std::optional<QRectF> box) { finished.push_back(box); };
        view.show();
    }

    SelectorView view;
    std::vector<double> reported;
    std::vector<std::optional<QRectF>> finished;
};

TEST_F(SelectorViewTest, MouseKeysAndWheelPickABoxOrALevelOrCancel)
{
    struct Case {
        const char* what;
        double level;
        std::vector<Step> steps;
        std::vector<std::optional<QRectF>> finished; // what finish was told, in order
        // Keys pick by position in 1, 1.5, 2, 3 and not by value: key 4 gives level 3, and key 3
        // at level 2 reports nothing because that level is already set.
        std::vector<double> reported;                // the levels told
        double levelAfter;
        // A click or a fitted drag leaves its box in place after finish. A drag that began outside
        // the region never has one, and its release ends the pick with no box.
        std::optional<QRectF> shown; // the box shown at the end
    };
    const QRectF half(300, 200, 400, 300);
    // Precise scrolling adds up and steps at 24, then starts from zero, also where there is no
    // further level. At level 3 the first 24 are used up, so -23 and -1 make -24 and step down to
    // 2; a sum that had kept the 24 would be back at 0. A level that is not on offer, such as 2.5,
    // counts as index 1: up gives 2 and down gives 1.
    const Case cases[] = {
        {"a click at level 2", 2, {press({500, 350}), release({500, 350})}, {half}, {}, 2, half},
        {"a click near the edge", 2, {press({120, 60}), release({120, 60})}, {QRectF(100, 50, 400, 300)}, {}, 2, QRectF(100, 50, 400, 300)},
        {"an 11 x 11 wobble is a click", 2, {press({500, 350}), move({511, 361}), release({511, 361})}, {half}, {}, 2, half},
        {"a 12 x 1 drag is fitted", 2, {press({500, 350}), move({512, 351}), release({512, 351})},
         {QRectF(406, 275.5, 200, 150)}, {}, 2, QRectF(406, 275.5, 200, 150)},
        {"a drag leaving the region", 2, {press({800, 500}), move({950, 690}), release({950, 690})},
         {QRectF(700, 500, 200, 150)}, {}, 2, QRectF(700, 500, 200, 150)},
        {"a drag from outside shows no box", 2, {press({50, 20}), move({300, 300})}, {}, {}, 2, std::nullopt},
        {"a drag from outside ends with none", 2, {press({50, 20}), move({300, 300}), release({300, 300})},
         {std::nullopt}, {}, 2, std::nullopt},
        {"a release without a press", 2, {release({500, 350})}, {}, {}, 2, std::nullopt},
        {"hovering inside shows the box", 2, {hover({500, 350})}, {}, {}, 2, half},
        {"hovering outside shows none", 2, {hover({50, 20})}, {}, {}, 2, std::nullopt},
        {"a right click cancels", 2, {{Step::rightPress, {500, 350}}}, {std::nullopt}, {}, 2, std::nullopt},
        {"Esc cancels", 2, {key(Qt::Key_Escape)}, {std::nullopt}, {}, 2, std::nullopt},
        {"keys 1 to 4", 2, {key(Qt::Key_1), key(Qt::Key_2), key(Qt::Key_4), key(Qt::Key_3)}, {}, {1, 1.5, 3, 2}, 2, std::nullopt},
        {"3 at level 2 does nothing", 2, {key(Qt::Key_3)}, {}, {}, 2, std::nullopt},
        {"the keypad's digits", 2, {key(Qt::Key_1, Qt::KeypadModifier), key(Qt::Key_4, Qt::KeypadModifier)}, {}, {1, 3}, 3, std::nullopt},
        {"other keys do nothing", 2, {key(Qt::Key_5), key(Qt::Key_A), key(Qt::Key_0, Qt::KeypadModifier)}, {}, {}, 2, std::nullopt},
        {"a click after a key uses its level", 2, {key(Qt::Key_1), press({500, 350}), release({500, 350})},
         {QRectF(100, 50, 800, 600)}, {1}, 1, QRectF(100, 50, 800, 600)},
        {"23 precise points do nothing, 24 step up", 2, {pixels(23), pixels(1)}, {}, {3}, 3, std::nullopt},
        {"24 precise points down step down", 2, {pixels(-24)}, {}, {1.5}, 1.5, std::nullopt},
        {"at the top a step changes nothing but starts the sum again", 3, {pixels(24), pixels(-23), pixels(-1)}, {}, {2}, 2, std::nullopt},
        {"at the bottom likewise", 1, {pixels(-30), pixels(23)}, {}, {}, 1, std::nullopt},
        {"one notch steps at once", 2, {notches(1)}, {}, {3}, 3, std::nullopt},
        {"one notch down", 1.5, {notches(-1)}, {}, {1}, 1, std::nullopt},
        {"eighth notches add up to one", 2, {notches(0.5), notches(0.25), notches(0.25)}, {}, {3}, 3, std::nullopt},
        {"a level not on offer steps up from index 1", 2.5, {notches(1)}, {}, {2}, 2, std::nullopt},
        {"a level not on offer steps down from index 1", 2.5, {notches(-1)}, {}, {1}, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a new view, so that no drag, pointer position or wheel sum reaches the
        // next row. The fixture's own view is not used in this test.
        SelectorView v;
        v.resize(1000, 700);
        v.setRegion(QRectF(100, 50, 800, 600));
        // Set before onLevel is attached, so that the starting level cannot appear among the
        // reported ones.
        v.setLevel(c.level);
        std::vector<double> levels;
        std::vector<std::optional<QRectF>> ends;
        v.onLevel = [&](double level) { levels.push_back(level); };
        v.finish = [&](std::optional<QRectF> box) { ends.push_back(box); };
        v.show();
        for (const Step& s : c.steps)
            run(v, s);
        // Asserted and not just expected, because the loop below uses one index for both lists.
        ASSERT_EQ(ends.size(), c.finished.size());
        for (std::size_t i = 0; i < ends.size(); ++i) {
            ASSERT_EQ(ends[i].has_value(), c.finished[i].has_value());
            if (ends[i])
                expectNear(*ends[i], *c.finished[i]);
        }
        EXPECT_EQ(levels, c.reported);
        EXPECT_EQ(v.level(), c.levelAfter);
        ASSERT_EQ(v.box().has_value(), c.shown.has_value());
        if (c.shown)
            expectNear(*v.box(), *c.shown);
    }
}

TEST_F(SelectorViewTest, TheDragRectangleIsOutlinedFromTwelvePointsUnclippedEvenFromOutside)
{
    // The press is inside the region. The next move makes 11 x 11 and outlines nothing; the one
    // after makes 100 x 12, where x = 950 lies beyond the region's right edge at 900 and must stay
    // unclipped in the outline.
    run(view, press({850, 600}));
    run(view, move({861, 611}));
    EXPECT_FALSE(view.outlinedDrag());
    run(view, move({950, 612}));
    ASSERT_TRUE(view.outlinedDrag());
    EXPECT_EQ(*view.outlinedDrag(), QRectF(850, 600, 100, 12));

    SelectorView outside;
    outside.resize(1000, 700);
    outside.setRegion(QRectF(100, 50, 800, 600));
    run(outside, press({50, 20}));
    run(outside, move({300, 300}));
    EXPECT_EQ(outside.outlinedDrag(), QRectF(50, 20, 250, 280));
    // The outline follows the pointer even for a drag that cannot end in a box.
    EXPECT_FALSE(outside.box());
}

TEST_F(SelectorViewTest, TheHintNamesTheLevelAndBracketsItInTheList)
{
    EXPECT_EQ(SelectorView::hint(2), QStringLiteral("Click to zoom 2× there  ·  or drag over an area  ·  scroll or 1–4: "
                                                     "1× 1.5× [2×] 3×  ·  Esc cancels"));
    // The level is changed by a key, so the text is checked for a level the view reached by
    // itself.
    run(view, key(Qt::Key_1));
    EXPECT_EQ(SelectorView::hint(view.level()), QStringLiteral("Click to zoom 1× there  ·  or drag over an area  ·  "
                                                                "scroll or 1–4: [1×] 1.5× 2× 3×  ·  Esc cancels"));
    EXPECT_EQ(SelectorView::hint(1.5), QStringLiteral("Click to zoom 1.5× there  ·  or drag over an area  ·  "
                                                       "scroll or 1–4: 1× [1.5×] 2× 3×  ·  Esc cancels"));
}

TEST_F(SelectorViewTest, AMoveRedrawsTheOldAndTheNewBoxOnlyAndALevelTheHintToo)
{
    // Lets the first full painting after show() pass, so that it is not mixed up with the updates
    // asked for below.
    QApplication::processEvents();
    run(view, hover({300, 200}));
    // The pointer at (300, 200) gave the box from (100, 50). This one gives the box from (500,
    // 350), which meets the old one only at a corner, so nothing is spared as an overlap.
    run(view, hover({700, 500}));
    const QRegion& update = view.lastUpdate();
    // The old box (100, 50, 400, 300) and the new one (500, 350, 400, 300), with their edges.
    for (QPoint p : {QPoint(100, 50), QPoint(499, 349), QPoint(500, 350), QPoint(899, 649), QPoint(98, 48)})
        EXPECT_TRUE(update.contains(p)) << p.x() << "," << p.y();
    // Nothing far from either.
    for (QPoint p : {QPoint(5, 5), QPoint(700, 100), QPoint(200, 600), QPoint(995, 695)})
        EXPECT_FALSE(update.contains(p)) << p.x() << "," << p.y();

    // Overlapping boxes: where they overlap stays as it is, the rest of each is drawn again.
    run(view, hover({500, 350})); // the box (300, 200, 400, 300)
    // The two boxes share x from 340 to 700 and y from 220 to 500. The dimming there does not
    // change, and leaving it out keeps the redrawn area small while the pointer moves.
    run(view, hover({540, 370})); // the box (340, 220, 400, 300)
    // The first four points lie in just one of the boxes. The last is in the old label, whose text
    // ends at 500 + 34 = 534, and has to be cleared.
    for (QPoint p : {QPoint(320, 300), QPoint(720, 510), QPoint(300, 200), QPoint(739, 519), QPoint(500, 534 - 8)})
        EXPECT_TRUE(view.lastUpdate().contains(p)) << p.x() << "," << p.y();
    // The first three are inside the shared part, the last is far from both boxes.
    for (QPoint p : {QPoint(500, 350), QPoint(400, 300), QPoint(650, 480), QPoint(5, 5)})
        EXPECT_FALSE(view.lastUpdate().contains(p)) << p.x() << "," << p.y();

    run(view, key(Qt::Key_4));
    // The hint, centred 52 points under the region's top, is drawn again too.
    EXPECT_TRUE(view.lastUpdate().contains(QPoint(500, 95)));
    EXPECT_FALSE(view.lastUpdate().contains(QPoint(5, 5)));
}

// ---- The picture ----

// The view drawn on a transparent picture, as the panel's clear background starts.
QImage picture(SelectorView& view)
{
    // Made at the view's size in points, so that a probe's position can be used as a pixel.
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, which Qt would otherwise paint over the
    // transparent start.
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST_F(SelectorViewTest, TheScreenIsDimmedByHalfTheRegionByAQuarterAndTheBoxNotAtAll)
{
    // The box (300, 200, 400, 300) around the pointer.
    run(view, hover({500, 350}));
    // The positions keep clear of the outline, the label and the hint, so that nothing but the
    // dimming is measured.
    struct Probe {
        const char* where;
        QPoint at;
        double dim; // the black's opacity over the screen
    };
    const Probe probes[] = {
        {"outside the region", {40, 680}, 0.5},
        {"outside the region, top right", {960, 20}, 0.5},
        {"inside the region", {130, 640}, 0.25},
        {"inside the region, beside the box", {850, 300}, 0.25},
        {"inside the box", {500, 350}, 0},
        {"inside the box, near its corner", {310, 215}, 0},
    };

    // Over a compositor: black of those opacities over clear.
    const QImage clear = picture(view);
    // Half of 255 is 127.5 and a quarter 63.75; the tolerance of 1 takes up the rounding to whole
    // values. The colour must be pure black, so the channels add up to 0.
    for (const Probe& p : probes) {
        const QColor c = clear.pixelColor(p.at);
        EXPECT_NEAR(c.alpha(), p.dim * 255, 1) << p.where;
        EXPECT_EQ(c.red() + c.green() + c.blue(), 0) << p.where;
    }

    // Without one: over a still of the screen, opaque everywhere.
    QPixmap still(view.size());
    // Three different channel values, so that a swapped channel would show in the probes.
    still.fill(QColor(200, 100, 40));
    view.setBackdrop(still);
    const QImage frozen = picture(view);
    // The red of 200 comes out as 100 outside the region, as 150 inside it and unchanged in the
    // box. The alpha must be full, since nothing behind the window may show through.
    for (const Probe& p : probes) {
        const QColor c = frozen.pixelColor(p.at);
        EXPECT_EQ(c.alpha(), 255) << p.where;
        EXPECT_NEAR(c.red(), 200 * (1 - p.dim), 1) << p.where;
        EXPECT_NEAR(c.green(), 100 * (1 - p.dim), 1) << p.where;
        EXPECT_NEAR(c.blue(), 40 * (1 - p.dim), 1) << p.where;
    }
    // The box's white outline along its edge, and its label's capsule under it (darker than the
    // region's dimming) with white text in it.
    EXPECT_GT(frozen.pixelColor(300, 350).red(), 230);
    const QPointF label = SelectorGeometry::labelPlace(QRectF(300, 200, 400, 300), view.region());
    // Which pixels the letters cover depends on the font, so the brightest one in a small block
    // above the label's place is taken. Green is the channel to look at because the still has only
    // 100 of it, so more than 200 must come from white text.
    int brightest = 0;
    for (int x = int(label.x()) - 12; x <= int(label.x()) + 12; ++x)
        for (int y = int(label.y()) - 14; y < int(label.y()); ++y)
            brightest = std::max(brightest, frozen.pixelColor(x, y).green());
    EXPECT_GT(brightest, 200);
    // Beside the text, inside the capsule: black at 0.75 over the region's dimming.
    EXPECT_NEAR(frozen.pixelColor(int(label.x()) - 17, int(label.y()) - 6).red(), 200 * 0.75 * 0.25, 2);
}

// ---- The panel ----

class FakeHandover : public KeyboardHandover {
public:
    // Held by a shared pointer outside the fake, because the picker owns the fake and one test
    // reads the log after its picker is gone.
    struct Log {
        std::optional<Window> active;
        int asked = 0;
        std::vector<Window> activated;
        std::vector<Window> grabs;
        // Counted beside the grabbed flag, since a second release would leave the flag as it is
        // but show up in the number.
        int releases = 0;
        bool grabbed = false;
    };
    explicit FakeHandover(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    std::optional<Window> activeWindow() override
    {
        // Counted so that a test can prove that the active window was not even asked for.
        ++log_->asked;
        return log_->active;
    }
    void activate(Window window) override { log_->activated.push_back(window); }
    bool grabKeyboard(Window window) override
    {
        log_->grabs.push_back(window);
        log_->grabbed = true;
        return true;
    }
    void releaseKeyboard() override
    {
        ++log_->releases;
        log_->grabbed = false;
    }

private:
    std::shared_ptr<Log> log_;
};

class ZoomSelectorPanelTest : public ::testing::Test {
protected:
    // This number plays the window of another program that had the keyboard before the picker
    // opened.
    ZoomSelectorPanelTest() { log->active = 4242; }

    // Both callbacks append to the fixture's vectors, so repeated opens in one test add up and
    // their number can be checked.
    void open(QRectF region, double level = 2)
    {
        picker.show(
            region, level, [this](double l) { levels.push_back(l); },
            [this](std::optional<QRectF> box) { done.push_back(box); });
    }

    // Declared before picker, whose initialiser copies it: members are initialised in the order of
    // their declaration.
    std::shared_ptr<FakeHandover::Log> log = std::make_shared<FakeHandover::Log>();
    ZoomSelectorPanel picker{std::make_unique<FakeHandover>(log)};
    std::vector<double> levels;
    std::vector<std::optional<QRectF>> done;
};

TEST_F(ZoomSelectorPanelTest, OpensOverItsScreenTakesTheKeyboardAndGivesItBackOnEveryWayOut)
{
    // The origin is added to the regions and boxes below, so the numbers also hold where the main
    // screen does not start at (0, 0).
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    struct Way {
        const char* what;
        // Takes the view and the picker, because the user's ways out go through the view and the
        // model's goes through the picker.
        std::function<void(SelectorView&, ZoomSelectorPanel&)> end;
        std::optional<QRectF> box;
    };
    const QRectF region(screen.x() + 100, screen.y() + 50, 400, 300);
    // In the view the region is (100, 50, 400, 300). A click at (300, 200) at level 2 gives 200 x
    // 150 from (200, 125), and the box handed over has the screen's origin added back.
    const Way ways[] = {
        {"Esc", [](SelectorView& v, ZoomSelectorPanel&) { QTest::keyClick(&v, Qt::Key_Escape); }, std::nullopt},
        {"a right click", [](SelectorView& v, ZoomSelectorPanel&) { QTest::mouseClick(&v, Qt::RightButton, {}, QPoint(300, 200)); }, std::nullopt},
        {"a click", [](SelectorView& v, ZoomSelectorPanel&) { run(v, press({300, 200})); run(v, release({300, 200})); },
         QRectF(screen.x() + 200, screen.y() + 125, 200, 150)},
        {"the model's cancel", [](SelectorView&, ZoomSelectorPanel& p) { p.finish(std::nullopt); }, std::nullopt},
    };
    // One picker is opened again for each way out. The totals are compared with the round, so a
    // missing or a doubled grab, release or end shows in the round where it happens.
    int round = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        ++round;
        open(region);
        ASSERT_TRUE(picker.hasPanel());
        ASSERT_TRUE(picker.view());
        EXPECT_EQ(picker.panel()->geometry(), screen);
        EXPECT_TRUE(picker.panel()->isVisible());
        // The view must get the region in its own coordinates, that is, less the screen's top left
        // corner.
        EXPECT_EQ(picker.view()->region(), region.translated(-QPointF(screen.topLeft())));
        EXPECT_EQ(picker.view()->size(), screen.size());
        EXPECT_EQ(log->asked, round);
        ASSERT_EQ(log->grabs.size(), std::size_t(round));
        EXPECT_EQ(log->grabs.back(), KeyboardHandover::Window(picker.panel()->winId()));
        EXPECT_TRUE(picker.keyboardGrabbed());
        // A QPointer becomes null when its object is deleted, which is how the check at the end of
        // the round sees that the window is really gone.
        QPointer<QWidget> panel = picker.panel();

        way.end(*picker.view(), picker);
        // The picker lets go of its panel within the call that ends it, although the widget is
        // deleted only later.
        EXPECT_FALSE(picker.hasPanel());
        EXPECT_FALSE(log->grabbed);
        EXPECT_EQ(log->releases, round);
        ASSERT_EQ(log->activated.size(), std::size_t(round));
        // The window that was active before the picker opened is made active again.
        EXPECT_EQ(log->activated.back(), 4242u);
        ASSERT_EQ(done.size(), std::size_t(round));
        ASSERT_EQ(done.back().has_value(), way.box.has_value());
        if (way.box)
            expectNear(*done.back(), *way.box);
        QApplication::processEvents();
        // processEvents() does not run deletions that were put off with deleteLater(), so they are
        // sent here. The end can come from inside one of the view's own event handlers, where
        // deleting the view at once would pull it from under the running code.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(panel.isNull());
    }
    // Finishing again does nothing.
    picker.finish(QRectF(0, 0, 10, 10));
    // The extra finish() after the loop had no open picker to end, so there is still one end for
    // each round.
    EXPECT_EQ(done.size(), std::size_t(round));
}

TEST_F(ZoomSelectorPanelTest, ASecondShowIsIgnoredAndOnlyTheFirstPickerEnds)
{
    open(QRectF(0, 0, 400, 300));
    std::vector<std::optional<QRectF>> second;
    // Its region, level and callbacks all differ from the first call's, so whichever of them was
    // taken over would show below.
    picker.show(QRectF(10, 10, 100, 100), 3, nullptr, [&](std::optional<QRectF> box) { second.push_back(box); });
    EXPECT_EQ(picker.view()->level(), 2);
    EXPECT_EQ(log->grabs.size(), 1u);
    QTest::keyClick(picker.view(), Qt::Key_4);
    // Key 4 gives level 3, and it must arrive at the first caller's callback.
    EXPECT_EQ(levels, std::vector<double>{3});
    QTest::keyClick(picker.view(), Qt::Key_Escape);
    EXPECT_EQ(done.size(), 1u);
    EXPECT_TRUE(second.empty());
}

TEST_F(ZoomSelectorPanelTest, AnEmptyOrNonFiniteRegionOpensNothingAndCallsNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const QRectF& region : {QRectF(), QRectF(0, 0, 0, 100), QRectF(nan, 0, 100, 100),
                                 QRectF(0, 0, std::numeric_limits<double>::infinity(), 100)}) {
        open(region);
        EXPECT_FALSE(picker.hasPanel()) << text(region);
    }
    // The region is turned down before the keyboard is touched: no window was asked for and
    // nothing was grabbed. The caller hears nothing either, not even an empty end.
    EXPECT_EQ(log->asked, 0);
    EXPECT_TRUE(log->grabs.empty());
    EXPECT_TRUE(done.empty());
}

TEST_F(ZoomSelectorPanelTest, TheKeyboardGoesBackOnlyToAnotherProgramsWindow)
{
    // A real window of this program, so that its ID is one the picker can recognise as its own.
    QWidget ours;
    ours.show();
    log->active = KeyboardHandover::Window(ours.winId());
    open(QRectF(0, 0, 400, 300));
    QTest::keyClick(picker.view(), Qt::Key_Escape);
    // The keyboard is released all the same; only the step of making the earlier window active is
    // left out.
    EXPECT_TRUE(log->activated.empty());
    EXPECT_EQ(log->releases, 1);

    // Nothing had it: nothing to give back.
    log->active.reset();
    open(QRectF(0, 0, 400, 300));
    QTest::keyClick(picker.view(), Qt::Key_Escape);
    EXPECT_TRUE(log->activated.empty());
    // Both picks still told their end, so the callback does not depend on there being a window to
    // go back to.
    EXPECT_EQ(done.size(), 2u);
}

TEST_F(ZoomSelectorPanelTest, AnOpenPickerThatGoesAwayReleasesTheKeyboardWithoutAnEnd)
{
    {
        // Lives in its own block, so that its destructor runs while the picker is open and before
        // the checks.
        ZoomSelectorPanel gone{std::make_unique<FakeHandover>(log)};
        // Ends are collected in done, so one sent by the destructor would be seen. A caller that
        // is itself being taken down must not be called back at that point.
        gone.show(QRectF(0, 0, 400, 300), 2, nullptr, [&](std::optional<QRectF> box) { done.push_back(box); });
        ASSERT_TRUE(log->grabbed);
    }
    EXPECT_FALSE(log->grabbed);
    EXPECT_TRUE(done.empty());
}

} // namespace
} // namespace kestrine::test
