// The camera bubble: its geometry as tables, and the panel the model shows.
#include "BarFixture.h"

#include "app/bar/CameraBubblePanel.h"
#include "app/bar/FloatingPanel.h"
#include "app/window/RecordControls.h"

#include <QGuiApplication>
#include <QScreen>

namespace kestrine::test {
namespace {

TEST(BubbleGeometryTest, FirstFrameSitsFortyPointsInFromTheVisibleAreasBottomLeft)
{
    const QRectF visible(0, 25, 1920, 1055);
    EXPECT_EQ(BubbleGeometry::firstFrame(240, visible), QRectF(40, 25 + 1055 - 40 - 240, 240, 240));
    EXPECT_EQ(BubbleGeometry::firstFrame(160, QRectF(-1440, 0, 1440, 900)), QRectF(-1400, 700, 160, 160));
}

TEST(BubbleGeometryTest, ResizingKeepsTheCentreAndTheRingFollowsTheSide)
{
    const QRectF medium(100, 200, 240, 240);
    const QRectF large = BubbleGeometry::resized(medium, 340);
    EXPECT_EQ(large.center(), medium.center());
    EXPECT_EQ(large.size(), QSizeF(340, 340));
    struct Case {
        double side, border;
    };
    for (const Case& c : {Case{160, 3}, Case{240, 4}, Case{340, 340.0 / 60}, Case{100, 3}})
        EXPECT_DOUBLE_EQ(BubbleGeometry::borderWidth(c.side), c.border) << c.side;
}

TEST(BubbleGeometryTest, NormalisedCentreCountsFromTheScreensBottomLeft)
{
    struct Case {
        QRectF frame;
        std::optional<QRectF> screen;
        QPointF expected;
    };
    const QRectF main(0, 0, 2000, 1000);
    for (const Case& c : {
             Case{QRectF(900, 400, 200, 200), main, {0.5, 0.5}},
             Case{QRectF(1400, 400, 200, 200), main, {0.75, 0.5}},   // right half: x above 0.5
             Case{QRectF(900, 0, 200, 200), main, {0.5, 0.9}},       // towards the top: y towards 1
             Case{QRectF(-900, 400, 200, 200), QRectF(-1000, 0, 1000, 1000), {0.2, 0.5}}, // a screen to the left
             Case{QRectF(900, 400, 200, 200), std::nullopt, {0.1, 0.15}},
             Case{QRectF(900, 400, 200, 200), QRectF(0, 0, 0, 1000), {0.1, 0.15}},  // a placeholder screen
             Case{QRectF(900, 400, 200, 200), QRectF(0, 0, 2000, 0), {0.1, 0.15}},
         }) {
        const QPointF n = BubbleGeometry::normalizedCenter(c.frame, c.screen);
        EXPECT_DOUBLE_EQ(n.x(), c.expected.x()) << c.frame.x();
        EXPECT_DOUBLE_EQ(n.y(), c.expected.y()) << c.frame.x();
    }
}

TEST(BubbleGeometryTest, ABubbleWhoseScreenWentMovesToTheMainScreenAtTheSameNormalisedCentre)
{
    const QRectF gone(-1000, 0, 1000, 800);
    const QRectF main(0, 0, 2000, 1000);
    const QRectF visible(0, 30, 2000, 970);
    // At (0.5, 0.5) of the screen that went: the same place on the main one.
    QRectF moved = BubbleGeometry::rehomed(QRectF(-620, 280, 240, 240), gone, main, visible);
    EXPECT_EQ(moved.center(), QPointF(1000, 500));
    EXPECT_EQ(moved.size(), QSizeF(240, 240));
    // Near the gone screen's top left: kept inside the visible area.
    moved = BubbleGeometry::rehomed(QRectF(-1000, 0, 240, 240), gone, main, visible);
    EXPECT_TRUE(visible.contains(moved)) << moved.x() << "," << moved.y();
}

// Qt's global coordinates keep each screen's top left where the X root has it and divide the
// distances from there by the screen's device pixel ratio; the capture works in the root's pixels.
TEST(RootPixelsTest, PanelFramesBecomeTheRootsPixelsAroundTheirScreensTopLeft)
{
    struct Case {
        QRectF global;
        QPointF origin;
        double ratio;
        QRectF pixels;
    };
    for (const Case& c : {
             Case{QRectF(40, 600, 240, 240), QPointF(0, 0), 1, QRectF(40, 600, 240, 240)},
             Case{QRectF(40, 600, 240, 240), QPointF(0, 0), 2, QRectF(80, 1200, 480, 480)},
             // A second monitor to the right of a first one 1280 pixels wide.
             Case{QRectF(1300, 100, 160, 160), QPointF(1280, 0), 2, QRectF(1320, 200, 320, 320)},
             Case{QRectF(-900, 50, 100, 100), QPointF(-1000, 0), 1.5, QRectF(-850, 75, 150, 150)},
         }) {
        EXPECT_EQ(FloatingPanel::rootPixels(c.global, c.origin, c.ratio), c.pixels) << c.ratio << " " << c.origin.x();
        EXPECT_EQ(FloatingPanel::fromRootPixels(c.pixels, c.origin, c.ratio), c.global) << c.ratio << " " << c.origin.x();
    }
    // Without a screen the rectangle stays as it is.
    EXPECT_EQ(FloatingPanel::rootPixels(QRectF(1, 2, 3, 4), nullptr), QRectF(1, 2, 3, 4));
}

class CameraBubbleTest : public BarFixture {};

TEST_F(CameraBubbleTest, FirstShowPlacesAMirroredCircleAndEveryShowReportsTheCentre)
{
    CameraBubblePanel bubble(nullptr);
    std::vector<QPointF> reports;
    bubble.onMove = [&](QPointF c) { reports.push_back(c); };
    EXPECT_FALSE(bubble.globalFrame());
    EXPECT_EQ(bubble.normalizedCenter(), QPointF(0.1, 0.15));

    bubble.show(BubbleSize::medium);
    const QRectF visible(QGuiApplication::primaryScreen()->availableGeometry());
    ASSERT_TRUE(bubble.globalFrame());
    EXPECT_EQ(*bubble.globalFrame(), BubbleGeometry::firstFrame(240, visible));
    EXPECT_DOUBLE_EQ(bubble.borderWidth(), 4);
    ASSERT_NE(bubble.previewView(), nullptr);
    EXPECT_TRUE(bubble.previewView()->mirrored());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back(), bubble.normalizedCenter());
    QWidget* panel = bubble.panel();
    EXPECT_TRUE(panel->windowFlags() & Qt::X11BypassWindowManagerHint);
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));

    const QPointF centre = bubble.globalFrame()->center();
    bubble.show(BubbleSize::large);
    EXPECT_EQ(bubble.globalFrame()->size(), QSizeF(340, 340));
    EXPECT_EQ(bubble.globalFrame()->center(), centre);
    EXPECT_DOUBLE_EQ(bubble.borderWidth(), 340.0 / 60);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports.back(), reports.front()); // the centre did not move; reported again

    bubble.show(BubbleSize::small);
    EXPECT_DOUBLE_EQ(bubble.borderWidth(), 3);

    bubble.hide();
    EXPECT_FALSE(bubble.globalFrame());
    EXPECT_EQ(bubble.normalizedCenter(), reports.back());
    bubble.show(BubbleSize::small);
    EXPECT_EQ(bubble.globalFrame()->center(), centre);
    EXPECT_EQ(reports.size(), 4u);
}

TEST_F(CameraBubbleTest, WithoutACompositorTheBubbleIsMaskedToItsCircle)
{
    CameraBubblePanel bubble(nullptr);
    bubble.show(BubbleSize::medium);
    // No X server here, so no compositor: the corners are cut off.
    EXPECT_FALSE(bubble.composited());
    const QRegion mask = bubble.panel()->mask();
    EXPECT_TRUE(mask.contains(QPoint(120, 120)));
    EXPECT_FALSE(mask.contains(QPoint(3, 3)));
    EXPECT_FALSE(mask.contains(QPoint(236, 236)));
    const QImage picture = bubble.panel()->grab().toImage();
    keep(picture, QStringLiteral("bubble-medium"));
    // Black inside without a camera frame, the white ring at the edge.
    EXPECT_TRUE(near(picture.pixelColor(picture.width() / 2, picture.height() / 2), Qt::black, 8));
    EXPECT_TRUE(near(picture.pixelColor(picture.width() / 2, 1), Qt::white, 40));
}

TEST_F(CameraBubbleTest, TheModelShowsTheBubbleAndDraggingItReportsTheNewCentre)
{
    RecorderModel& m = barModel();
    m.setMode(RecordingMode::screen);
    settle();
    ASSERT_NE(m.bubble(), nullptr);
    ASSERT_TRUE(m.bubble()->isVisible());
    QWidget* panel = m.bubble()->panel();
    const QPointF before = m.bubbleCenter();
    dragBy(panel, QPoint(300, -200));
    EXPECT_GT(m.bubbleCenter().x(), before.x());
    EXPECT_GT(m.bubbleCenter().y(), before.y());
    EXPECT_EQ(m.bubbleCenter(), m.bubble()->normalizedCenter());
    ASSERT_FALSE(engine->bubbleFrames.empty());
    EXPECT_EQ(engine->bubbleFrames.back(), m.bubble()->globalFrame());
}

} // namespace
} // namespace kestrine::test
