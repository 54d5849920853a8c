/*
 * Checks the arithmetic that links boxes, frames and zoom levels, and the MouseZoom cases with
 * their raw values. A level is the frame's size divided by the box's, held between 1 and 4. Going
 * the other way, box() turns a point and a level into a rectangle kept inside the frame, and
 * fitted() gives a drag the frame's shape at the level the drag asks for.
 */
#include "core/project/MouseZoom.h"
#include "core/project/ZoomArea.h"

#include <gtest/gtest.h>

#include <limits>

namespace ZoomArea = kestrine::ZoomArea;
using kestrine::MouseZoom;

TEST(ZoomArea, LevelOfABoxInAFrame)
{
    const QRectF frame(0, 0, 1920, 1080);
    EXPECT_EQ(ZoomArea::level(QRectF(100, 100, 0, 50), frame), 1);
    EXPECT_EQ(ZoomArea::level(QRectF(100, 100, 50, -5), frame), 1);
    EXPECT_EQ(ZoomArea::level(QRectF(0, 0, 480, 270), frame), 4);
    // The side with the smaller ratio decides: 1920 / 960 = 2 against 1080 / 100 = 10.8, so the
    // whole box stays in view.
    EXPECT_EQ(ZoomArea::level(QRectF(0, 0, 960, 100), frame), 2);
    EXPECT_EQ(ZoomArea::level(QRectF(0, 0, 100, 100), frame), 4);   // clamped
    EXPECT_EQ(ZoomArea::level(QRectF(0, 0, 3840, 2160), frame), 1); // clamped
    EXPECT_EQ(ZoomArea::level(QRectF(0, 0, 1280, 720), frame), 1.5);
}

TEST(ZoomArea, BoxAroundAPointStaysInTheFrame)
{
    const QRectF frame(0, 0, 1920, 1080);
    EXPECT_EQ(ZoomArea::box({0, 0}, 2, frame), QRectF(0, 0, 960, 540));
    EXPECT_EQ(ZoomArea::box({1900, 1000}, 2, frame), QRectF(960, 540, 960, 540));
    // A quarter of the frame is 480 × 270; centred, it starts at 960 - 240 = 720 and 540 - 135 =
    // 405.
    EXPECT_EQ(ZoomArea::box({960, 540}, 4, frame), QRectF(720, 405, 480, 270));
    EXPECT_EQ(ZoomArea::box({300, 300}, 0.5, frame), frame);
    // A frame anywhere in screen coordinates.
    EXPECT_EQ(ZoomArea::box({2000, 100}, 2, QRectF(1920, 0, 1000, 800)), QRectF(1920, 0, 500, 400));
}

TEST(ZoomArea, FittedDragKeepsTheFrameShapeAroundTheDrag)
{
    const QRectF frame(0, 0, 1920, 1080);
    // 1920 / 400 = 4.8 is lowered to 4, which gives 480 × 270 around the drag's middle at (1200,
    // 550).
    EXPECT_EQ(ZoomArea::fitted(QRectF(1000, 500, 400, 100), frame), QRectF(960, 415, 480, 270));
    // A tall drag: its height sets the level (1080 / 540 = 2).
    EXPECT_EQ(ZoomArea::fitted(QRectF(100, 0, 50, 540), frame), QRectF(0, 0, 960, 540));
    // A drag larger than the frame gives the whole frame.
    EXPECT_EQ(ZoomArea::fitted(QRectF(-100, -100, 3000, 2000), frame), frame);
    // An empty frame leaves the drag as it is.
    EXPECT_EQ(ZoomArea::fitted(QRectF(1, 2, 3, 4), QRectF(0, 0, 0, 100)), QRectF(1, 2, 3, 4));
}

TEST(ZoomArea, LabelsAndLevels)
{
    // Whole values show no decimals and the rest round to one place, so 2.04 keeps its zero as
    // "2.0×".
    const std::pair<double, const char*> labels[] = {
        {1, "1×"}, {3, "3×"}, {2.5, "2.5×"}, {1.5, "1.5×"}, {8, "8×"}, {2.04, "2.0×"}, {1.26, "1.3×"},
        {std::numeric_limits<double>::infinity(), "inf×"},
    };
    for (const auto& [value, text] : labels)
        EXPECT_EQ(ZoomArea::label(value), QString::fromUtf8(text)) << value;

    EXPECT_EQ(ZoomArea::levels, (std::array<double, 4>{1, 1.5, 2, 3}));
    EXPECT_EQ(ZoomArea::defaultLevel, 2);
    EXPECT_EQ(ZoomArea::maxZoom, 4);
}

TEST(MouseZoom, CasesLevelsLabelsAndRawValues)
{
    EXPECT_EQ(kestrine::allMouseZooms, (std::array{MouseZoom::off, MouseZoom::gentle, MouseZoom::strong}));
    const char* raws[] = {"off", "gentle", "strong"};
    const char* labels[] = {"Off", "1.5×", "2×"};
    const std::optional<double> levels[] = {std::nullopt, 1.5, 2.0};
    // The arrays are matched by index, so they must keep the order of allMouseZooms.
    for (std::size_t i = 0; i < 3; ++i) {
        const MouseZoom zoom = kestrine::allMouseZooms[i];
        EXPECT_EQ(kestrine::rawValue(zoom), raws[i]);
        EXPECT_EQ(kestrine::mouseZoomFromRawValue(raws[i]), zoom);
        EXPECT_EQ(kestrine::label(zoom), QString::fromUtf8(labels[i]));
        EXPECT_EQ(kestrine::level(zoom), levels[i]);
    }
    // Raw values match exactly: case and a trailing space both count.
    for (const char* other : {"Off", "", "medium", "strong "})
        EXPECT_EQ(kestrine::mouseZoomFromRawValue(other), std::nullopt) << other;
}
