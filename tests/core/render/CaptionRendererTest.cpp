/*
 * Checks how a caption is sized, drawn, placed over a frame and reused between calls. The tests
 * take the font size for a frame width, compare the rendered box with a text layout made at that
 * size, then probe single pixels of the result. Coordinates have their origin at the bottom left,
 * so a box's y is its distance from the frame's lower edge. Reuse is judged by comparing image
 * nodes, not pixels.
 */
#include "core/render/CaptionRenderer.h"

#include "platform/image/CaptionText.h"
#include "support/ImageProbe.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace kestrine {
namespace {

using platform::image::CaptionText;
using platform::image::Color;
using platform::image::Image;
using test::ImageProbe;
using test::Rgba;

// Two width factors and a floor are pinned here: 0.058 × 1280 = 74.24 but 0.032 × 1300 = 41.6, so
// a slightly wider frame gets smaller text. At 400 the factor would give 23.2, and the minimum of
// 28 applies instead.
TEST(CaptionRenderer, FontSizeFollowsTheFrameWidth)
{
    EXPECT_DOUBLE_EQ(CaptionRenderer::fontSize(1280), 74.24);
    EXPECT_DOUBLE_EQ(CaptionRenderer::fontSize(1300), 41.6);
    EXPECT_DOUBLE_EQ(CaptionRenderer::fontSize(1920), 61.44);
    EXPECT_DOUBLE_EQ(CaptionRenderer::fontSize(400), 28);
    EXPECT_DOUBLE_EQ(CaptionRenderer::fontSize(800), 46.4);
}

TEST(CaptionRenderer, BoxIsTheTextPlusPaddingInWholePixels)
{
    CaptionRenderer renderer;
    struct Case {
        double width;
        QString text;
        int lines;
    };
    const Case cases[] = {
        {1920, "Hello there.", 1},
        {1080, "Hello there.", 1},
        // Wraps at 84 % of the frame width.
        {1080, "Here's how I record my screen and my camera at once", 3},
        {1920, "Here's how I record my screen and my camera at once", 2},
    };
    // The expected box comes from a layout built with the same font size and wrap width, so no
    // glyph widths are hard-coded. Padding is 0.55 f at each side and 0.3 f above and below, and
    // the sum is rounded up once per dimension.
    for (const Case& c : cases) {
        const double f = CaptionRenderer::fontSize(c.width);
        const CaptionText layout(c.text, f, 0.84 * c.width);
        const QRectF box = renderer.render(c.text, c.width).extent();
        EXPECT_EQ(box, QRectF(0, 0, std::ceil(1.1 * f + layout.size().width()), std::ceil(0.6 * f + layout.size().height())))
            << c.width << " " << c.text.toStdString();
        EXPECT_EQ(int(layout.lines().size()), c.lines) << c.width << " " << c.text.toStdString();
        EXPECT_LE(layout.size().width(), 0.84 * c.width);
        // Each line of the bold sans font is a little taller than the font size.
        EXPECT_GT(box.height(), c.lines * f + 0.6 * f);
        // The extra 1 allows for rounding the height up to a whole pixel.
        EXPECT_LT(box.height(), c.lines * 1.3 * f + 0.6 * f + 1);
    }
}

TEST(CaptionRenderer, WhiteTextOnARoundedTranslucentBlackBox)
{
    CaptionRenderer renderer;
    const Image caption = renderer.render("Hello there.", 1280);
    const QRectF box = caption.extent();
    const ImageProbe probe(caption, box);
    const double f = 74.24;
    // Corners rounded with radius 0.35 f: the very corner is clear.
    EXPECT_EQ(probe.at(0, 0).a, 0);
    EXPECT_EQ(probe.at(int(box.width()) - 1, int(box.height()) - 1).a, 0);
    // The padding: black at 60 % (premultiplied).
    EXPECT_EQ(probe.at(int(0.3 * f), int(box.height() / 2)), (Rgba{0, 0, 0, 153}));
    // 0.15 f is about row 11, half way into the 22-pixel lower padding, so no glyph can reach it.
    // Alpha 153 is 0.6 × 255.
    EXPECT_EQ(probe.at(int(box.width() / 2), int(0.15 * f)), (Rgba{0, 0, 0, 153}));
    // The text: opaque white strokes somewhere in the middle row band, and only grey between.
    int white = 0;
    for (int y = int(0.3 * f); y < int(box.height() - 0.3 * f); ++y)
        for (int x = int(0.55 * f); x < int(box.width() - 0.55 * f); ++x) {
            const Rgba p = probe.at(x, y);
            if (p == Rgba{255, 255, 255, 255})
                ++white;
            // White blended over black keeps red and blue equal at every coverage; coloured
            // fringes on the glyph edges would break this.
            EXPECT_EQ(p.r, p.b);
        }
    EXPECT_GT(white, 500);
    probe.save("caption-box");
}

TEST(CaptionRenderer, PlacedCentredAt8PercentOrAt20PercentOnPortraitFrames)
{
    CaptionRenderer renderer;
    const QString text = "Here's how I record with my camera";
    struct Case {
        double width, height, bottom;
    };
    // Only frames taller than wide use 20 %: 0.2 × 1920 = 384, while the square one keeps 0.08 ×
    // 1080 = 86.4.
    const Case cases[] = {
        {1920, 1080, 86.4},
        {1080, 1080, 86.4},
        {1080, 1920, 384},
        {608, 1080, 216},
    };
    for (const Case& c : cases) {
        const QRectF box = renderer.render(text, c.width).extent();
        // Compositing over an empty image leaves the caption alone to determine the extent, so its
        // placement can be read from it.
        const QRectF placed = renderer.composite(text, Image::empty(), QSizeF(c.width, c.height)).extent();
        // QRectF's bottom() is y plus height, so subtracting the height gives the box's lower
        // edge; the tolerance absorbs the rounding this adds.
        EXPECT_NEAR(placed.bottom() - placed.height(), c.bottom, 1e-9) << c.width << " x " << c.height;
        EXPECT_NEAR(placed.left(), (c.width - box.width()) / 2, 1e-9) << c.width << " x " << c.height;
        EXPECT_EQ(placed.size(), box.size());
    }
}

TEST(CaptionRenderer, DrawsEachWidthAndTextOnce)
{
    CaptionRenderer renderer;
    const Image first = renderer.render("Once", 1280.2);
    // The key is the whole part of the width.
    EXPECT_EQ(renderer.render("Once", 1280.9).node(), first.node());
    EXPECT_NE(renderer.render("Once", 1281).node(), first.node());
    EXPECT_NE(renderer.render("Twice", 1280.2).node(), first.node());

    // Threads asking at once all get the one picture.
    CaptionRenderer shared;
    // Sized before the threads start, so each thread writes only its own element and the vector
    // never reallocates. The index is captured by value because the loop goes on changing it.
    std::vector<Image> pictures(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < pictures.size(); ++i)
        threads.emplace_back([&, i] { pictures[i] = shared.render("Together", 1920); });
    // All threads must be joined before the pictures are read.
    for (auto& t : threads)
        t.join();
    for (const Image& picture : pictures)
        EXPECT_EQ(picture.node(), pictures.front().node());
}

TEST(CaptionRenderer, AWidthThatIsNotANumberDrawsNothing)
{
    CaptionRenderer renderer;
    EXPECT_TRUE(renderer.render("x", std::nan("")).isEmpty());
    // Cropping gives the frame a definite 10 × 10 extent, which must come back unchanged.
    const Image frame = Image::constantColor(Color{1, 0, 0, 1}).cropped(QRectF(0, 0, 10, 10));
    EXPECT_EQ(renderer.composite("x", frame, QSizeF(std::nan(""), 10)).extent(), frame.extent());
}

TEST(CaptionRenderer, CaptionsOnLandscapeAndPortraitFrames)
{
    // Pictures to look at, with a check that the box darkens the frame where it is placed.
    CaptionRenderer renderer;
    struct Case {
        const char* name;
        int width, height;
        QString text;
    };
    const Case cases[] = {
        {"caption-landscape", 1920, 1080, "Here's how I record my screen and my camera at once"},
        {"caption-portrait", 1080, 1920, "Here's how I record my screen and my camera at once"},
        {"caption-square", 1080, 1080, "Short and sweet."},
    };
    for (const Case& c : cases) {
        const Image frame = Image::fromBitmap(test::gradientPicture(c.width, c.height));
        const QSizeF size(c.width, c.height);
        const Image drawn = renderer.composite(c.text, frame, size);
        const ImageProbe probe(drawn, QRectF(0, 0, c.width, c.height));
        probe.save(c.name);
        const QRectF box = renderer.render(c.text, c.width).extent();
        const QPointF at = CaptionRenderer::placement(size, box.width());
        // Inside the box's left padding the frame shows through at 40 %.
        const int x = int(at.x() + 0.25 * CaptionRenderer::fontSize(c.width));
        const int y = int(at.y() + box.height() / 2);
        // The probe counts rows from the bottom and the gradient from the top, hence the flip: in
        // a 1080-pixel frame, row 100 becomes 979.
        const auto colour = test::gradientColour(c.width, c.height, x, c.height - 1 - y);
        const Rgba p = probe.at(x, y);
        EXPECT_NEAR(p.r, colour[0] * 0.4, 2) << c.name;
        EXPECT_NEAR(p.b, colour[2] * 0.4, 2) << c.name;
        // Just below the box the frame is untouched.
        const Rgba below = probe.at(x, int(at.y()) - 2);
        const auto under = test::gradientColour(c.width, c.height, x, c.height - 1 - (int(at.y()) - 2));
        EXPECT_NEAR(below.r, under[0], 1) << c.name;
    }
}

} // namespace
} // namespace kestrine
