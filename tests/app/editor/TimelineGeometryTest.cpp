// The timeline's drawings as numbers: tick steps, block geometry and label thresholds, stripes,
// the waveform's columns, the film strip's tiles, and the export panel's texts and rule.
#include "app/editor/EditorTimeline.h"
#include "app/editor/ExportPanel.h"
#include "app/editor/LaneBlocks.h"
#include "core/project/ZoomSegment.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrine;

namespace {

TEST(TimelineGeometry, TickSteps)
{
    struct Case {
        double duration, width, step;
    };
    for (const Case c : {Case{60, 700, 10}, {3, 700, 1}, {45, 700, 5}, {100, 40, 120}, {10000, 70, 3600},
                         {0, 700, 0}, {60, 0, 0}, {60, 1400, 5}, {-1, 700, 0}})
        EXPECT_EQ(EditorTimeline::tickStep(c.duration, c.width), c.step) << c.duration << " s in " << c.width;
}

TEST(TimelineGeometry, HeightsAndPositions)
{
    EXPECT_EQ(EditorTimeline::totalHeight(false), 209);
    EXPECT_EQ(EditorTimeline::totalHeight(true), 240);
    EXPECT_EQ(EditorTimeline::rows(false).size(), 5u);
    EXPECT_EQ(EditorTimeline::rows(true).back().name, "Cursor");
    EXPECT_EQ(EditorTimeline::x(30, 1000, 60), 500);
    EXPECT_EQ(EditorTimeline::x(30, 1000, 0), 0);
    EXPECT_EQ(EditorTimeline::x(90, 1000, 60), 1500); // not clamped
    EXPECT_EQ(EditorTimeline::playhead(500, 46), QRectF(499, 0, 2, 46));
}

TEST(LaneBlockGeometry, PlaceWidthAndLabels)
{
    // A 0.1 s item on a 1000-point lane of 60 s: 10 points, not 1.7.
    EXPECT_EQ(LaneBlock::geometry(30, 30.1, 60, 1000), QRectF(500, 2, 10, 30));
    EXPECT_EQ(LaneBlock::geometry(10, 40, 60, 1200), QRectF(200, 2, 600, 30));
    // A length of 0 divides by 1 ms.
    const QRectF zero = LaneBlock::geometry(0.001, 0.002, 0, 1000);
    EXPECT_TRUE(std::isfinite(zero.x()));
    // It reaches past the lane's end: cut a little outside it (its rounded end out of view).
    EXPECT_EQ(zero, QRectF(1000, 2, LaneBlock::radius + 2 * LaneBlock::minimumWidth, 30));
    // No block is drawn much wider than its lane, however far its times reach.
    for (const auto& [start, end] : {std::pair{-1e308, 1e308}, {-1e30, 5.0}, {55.0, 1e30}, {1e308, 2e308}}) {
        const QRectF r = LaneBlock::geometry(start, end, 60, 1000);
        EXPECT_GE(r.left(), -LaneBlock::radius - 2 * LaneBlock::minimumWidth) << start << " " << end;
        EXPECT_LE(r.right(), 1000 + LaneBlock::radius + 2 * LaneBlock::minimumWidth) << start << " " << end;
        EXPECT_TRUE(std::isfinite(r.width())) << start << " " << end;
    }
    EXPECT_FALSE(LaneBlock::showsLabel(44));
    EXPECT_TRUE(LaneBlock::showsLabel(44.5));

    struct Case {
        double width;
        QString label;
        QString symbol;
    };
    for (const Case c : {Case{26, "", ""}, {40, "2\u00d7", ""}, {60, "2\u00d7", "scope"}}) {
        const ZoomSegment zoom{QUuid::createUuid(), 0, c.width / 1000 * 60, 2, QPointF(0.5, 0.5)};
        const auto look = LaneBlock::zoomLook(zoom, 60, 1000, false);
        EXPECT_NEAR(look.rect.width(), std::max(c.width, 10.0), 1e-9);
        EXPECT_EQ(look.label, c.label) << c.width;
        EXPECT_EQ(look.trailingIcon, c.symbol) << c.width;
    }
    const ZoomSegment follows{QUuid::createUuid(), 0, 6, 1.5, std::nullopt};
    EXPECT_EQ(LaneBlock::zoomLook(follows, 60, 1000, true).trailingIcon, "cursorarrow.motionlines");
    EXPECT_EQ(LaneBlock::zoomLook(follows, 60, 1000, true).label, "1.5\u00d7");
}

TEST(LaneBlockGeometry, Stripes)
{
    const auto xs = Stripes::starts(100, 30);
    ASSERT_FALSE(xs.empty());
    EXPECT_EQ(xs.front(), -30);
    EXPECT_EQ(xs.back(), 98);
    EXPECT_EQ(xs.size(), 17u);
    EXPECT_EQ(xs[1] - xs[0], 8);
    const QPainterPath path = Stripes::path(QRectF(10, 2, 100, 30));
    EXPECT_EQ(path.elementCount(), 2 * 17);
    EXPECT_EQ(path.elementAt(0).x, -20);
    EXPECT_EQ(path.elementAt(0).y, 32);
    EXPECT_EQ(path.elementAt(1).x, 10);
    EXPECT_EQ(path.elementAt(1).y, 2);
}

TEST(SoundLaneColumns, EachBarShowsTheLoudestLevelUnderItsColumn)
{
    std::vector<float> levels(3000, 0.0f);
    levels[15] = 1.0f;   // in the second column of a 600-point lane (levels 10 ... 19)
    levels[2999] = 0.5f; // the last column
    const auto bars = TimelineLane::waveformBars(levels, 600, 26);
    ASSERT_EQ(bars.size(), 300u);
    EXPECT_EQ(bars[0], QRectF(0, 12.5, 1.5, 1)); // silence: 1 point high in the middle
    EXPECT_EQ(bars[1], QRectF(2, 2, 1.5, 22));   // the loudest fills the lane less 2 + 2
    EXPECT_EQ(bars[299].height(), 11);

    // Zoomed to 12,000 points a column covers half a level and still shows one.
    const auto wide = TimelineLane::waveformBars(levels, 12000, 26);
    EXPECT_EQ(wide.size(), 6000u);
    EXPECT_EQ(wide[30].height(), 22); // x 60 → level 15
    EXPECT_EQ(wide[31].height(), 22); // x 62 → level 15 too

    // Only the columns asked for.
    EXPECT_EQ(TimelineLane::waveformBars(levels, 600, 26, 100, 110).size(), 6u);
    EXPECT_TRUE(TimelineLane::waveformBars({}, 600, 26).empty());
    EXPECT_TRUE(TimelineLane::waveformBars(levels, 0, 26).empty());
}

TEST(ClipLaneTiles, OneTilePerFrameAtLeastAPointWide)
{
    EXPECT_EQ(TimelineLane::tileWidth(960, 48), 20);
    EXPECT_EQ(TimelineLane::tileWidth(30, 48), 1);
    EXPECT_EQ(TimelineLane::tileWidth(960, 0), 0);
}

TEST(ExportPanelTexts, ProgressAndTheLongGifRule)
{
    EXPECT_EQ(ExportPanel::progressText(0.999), "Exporting\u2026 99%");
    EXPECT_EQ(ExportPanel::progressText(0), "Exporting\u2026 0%");
    EXPECT_EQ(ExportPanel::progressText(0.64), "Exporting\u2026 64%");
    EXPECT_FALSE(ExportPanel::warnsLongGif(30));
    EXPECT_TRUE(ExportPanel::warnsLongGif(30.01));
    EXPECT_FALSE(ExportPanel::warnsLongGif(12));
}

TEST(LaneTexts, HintsAndHelp)
{
    EXPECT_EQ(TimelineLane::blockHelp(EditorTimeline::Lane::clip, {}, 12.4, 15.9),
              "Left out: 00:12\u201300:15. Drag to move, drag an edge to resize.");
    EXPECT_EQ(TimelineLane::blockHelp(EditorTimeline::Lane::speed, "2\u00d7", 12.4, 15.9),
              "2\u00d7 from 00:12 to 00:15. Drag to move, drag an edge to resize.");
    EXPECT_EQ(TimelineLane::blockHelp(EditorTimeline::Lane::blur, "Email", 3, 9),
              "Email 00:03\u201300:09. Drag to move, drag an edge to resize.");
    EXPECT_EQ(TimelineLane::blockHelp(EditorTimeline::Lane::cursor, {}, 3, 6), "Cursor hidden 00:03\u201300:06");
    EXPECT_EQ(TimelineLane::blockHelp(EditorTimeline::Lane::zoom, "2\u00d7", 4.2, 7.5),
              "2\u00d7 zoom, 00:04\u201300:07. Drag to move, drag an edge to resize.");
    EXPECT_EQ(TimelineLane::hint(EditorTimeline::Lane::zoom),
              "No zooms yet. Move the playhead, then Add zoom (Ctrl+Alt+Z).");
}

} // namespace
