/*
 * Lays out captions with CaptionText and checks both the measured lines and the drawn pixels.
 * Layout tests compare line rectangles with the wrap width and the block size; drawing tests pass
 * a laid-out text to draw() and find the ink through inkBounds(), which reads the alpha channel.
 * Pixels are premultiplied RGBA, so the colour checks depend on alpha too.
 */
#include "platform/image/CaptionText.h"

#include <gtest/gtest.h>

#include <QRect>

using kestrine::platform::image::Bitmap;
using kestrine::platform::image::CaptionText;

namespace {

const QString kLongText = QStringLiteral(
    "the quick brown fox jumps over the lazy dog while the band keeps playing");

// The bounding box of the pixels whose alpha is above `threshold`, within rows [top, bottom).
QRect inkBounds(const Bitmap& b, int top = 0, int bottom = -1, int threshold = 60)
{
    // A negative bottom stands for the full height, so callers can leave it out.
    if (bottom < 0)
        bottom = b.height();
    // Uniting a null QRect with a pixel gives that pixel, so the box needs no first-hit case, and
    // it stays empty when no pixel passes the threshold.
    QRect box;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < b.width(); ++x)
            if (b.pixel(x, y)[3] > threshold)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

TEST(CaptionText, UsesDejaVuSansWhenInstalled)
{
    EXPECT_EQ(CaptionText::fontFamily(), QStringLiteral("DejaVu Sans"));
}

TEST(CaptionText, WrapsAtTheWidthWithEveryLineWithinIt)
{
    const double wrap = 400;
    // A wrap width far beyond the text keeps it on one line, which gives the natural width and the
    // height of a single line for the comparisons below.
    const CaptionText unwrapped(kLongText, 40, 100000);
    ASSERT_EQ(unwrapped.lines().size(), 1u);
    // More than 800 wide cannot fit on two lines of 400, hence the three or more lines expected
    // next.
    ASSERT_GT(unwrapped.size().width(), 2 * wrap);

    const CaptionText wrapped(kLongText, 40, wrap);
    EXPECT_GE(wrapped.lines().size(), 3u);
    EXPECT_LE(wrapped.size().width(), wrap);
    double heights = 0;
    for (const QRectF& line : wrapped.lines()) {
        EXPECT_GT(line.width(), 0);
        EXPECT_LE(line.width(), wrap);
        heights += line.height();
    }
    EXPECT_DOUBLE_EQ(wrapped.size().height(), heights);
    EXPECT_NEAR(wrapped.size().height(), wrapped.lines().size() * unwrapped.size().height(), 0.01);

    // Lines follow each other without gaps or overlaps.
    for (std::size_t i = 1; i < wrapped.lines().size(); ++i)
        EXPECT_NEAR(wrapped.lines()[i].top(), wrapped.lines()[i - 1].bottom(), 0.01);

    // A single word wider than the wrap width is broken between characters.
    const CaptionText word(QStringLiteral("Supercalifragilisticexpialidocious"), 60, 300);
    EXPECT_GE(word.lines().size(), 2u);
    for (const QRectF& line : word.lines())
        EXPECT_LE(line.width(), 300);

    // Line breaks in the text start new lines.
    EXPECT_EQ(CaptionText(QStringLiteral("one\ntwo"), 40, wrap).lines().size(), 2u);
}

TEST(CaptionText, CentresEachLineInTheBlockAndTheBlockInTheRect)
{
    // Lines of different lengths: each is centred in the block.
    const CaptionText text(QStringLiteral("a rather long first line\nshort"), 36, 1000);
    ASSERT_EQ(text.lines().size(), 2u);
    const QRectF first = text.lines()[0];
    const QRectF second = text.lines()[1];
    EXPECT_GT(first.width(), 2 * second.width());
    // The longest line sets the block's width, so it starts at the block's left edge while the
    // short one is indented.
    EXPECT_NEAR(first.left(), 0, 0.01);
    EXPECT_NEAR(first.center().x(), text.size().width() / 2, 0.01);
    EXPECT_NEAR(second.center().x(), text.size().width() / 2, 0.01);

    // Drawn into a rect much wider than the block, the ink is centred across the rect and
    // starts at its top; the short line's ink sits centred too.
    const QSize canvas(800, 200);
    const QRectF rect(100, 30, 600, text.size().height());
    const Bitmap bitmap = text.draw(canvas, rect, Qt::white);
    ASSERT_EQ(bitmap.width(), 800);
    ASSERT_EQ(bitmap.height(), 200);
    const QRect ink = inkBounds(bitmap);
    ASSERT_FALSE(ink.isEmpty());
    // QRect::right() is the last column inside, so 1 is added to get the far edge: ink in columns
    // 300 to 499 has its centre at (300 + 499 + 1) / 2 = 400, the middle of the rect.
    EXPECT_NEAR((ink.left() + ink.right() + 1) / 2.0, rect.center().x(), 3);
    EXPECT_GE(ink.top(), rect.top());
    EXPECT_LE(ink.bottom(), rect.bottom());
    // Line rectangles are relative to the block, so the rect's top is added to find the canvas row
    // where the second line begins.
    const int split = int(rect.top() + first.bottom());
    const QRect shortInk = inkBounds(bitmap, split, canvas.height());
    ASSERT_FALSE(shortInk.isEmpty());
    EXPECT_NEAR((shortInk.left() + shortInk.right() + 1) / 2.0, rect.center().x(), 3);
    EXPECT_GT(shortInk.left(), ink.left() + 50);
}

TEST(CaptionText, MeasuredSizeGrowsWithFontSize)
{
    const QString text = QStringLiteral("Hello captions");
    const QSizeF small = CaptionText::measure(text, 28, 5000);
    const QSizeF medium = CaptionText::measure(text, 41.6, 5000);
    const QSizeF large = CaptionText::measure(text, 74.24, 5000);
    EXPECT_LT(small.width(), medium.width());
    EXPECT_LT(medium.width(), large.width());
    EXPECT_LT(small.height(), medium.height());
    EXPECT_LT(medium.height(), large.height());
    // Unhinted text scales in proportion to the font size.
    EXPECT_NEAR(large.width() / small.width(), 74.24 / 28, 0.05);
    EXPECT_NEAR(large.height() / small.height(), 74.24 / 28, 0.05);
}

TEST(CaptionText, LaysOutNonAsciiText)
{
    // Precomposed and combining forms shape to the same width.
    const double precomposed = CaptionText::measure(QString::fromUtf8("caf\u00e9 na\u00efve"), 40, 5000).width();
    // Here the accents are separate code points, U+0301 and U+0308, after a plain e and i.
    const double combining = CaptionText::measure(QString::fromUtf8("cafe\u0301 nai\u0308ve"), 40, 5000).width();
    EXPECT_GT(precomposed, 0);
    EXPECT_NEAR(precomposed, combining, 0.5);

    const QString mixed = QString::fromUtf8("Grüße aus Köln — Ελλάδα — Привет, мир! — Æøå ŁĘŻ");
    const CaptionText text(mixed, 40, 500);
    EXPECT_GE(text.lines().size(), 2u);
    for (const QRectF& line : text.lines())
        EXPECT_LE(line.width(), 500);
    // The canvas leaves 50 pixels on either side and about 10 rows above and below the text.
    const Bitmap bitmap = text.draw(QSize(600, int(text.size().height()) + 20),
                                    QRectF(50, 10, 500, text.size().height()), Qt::white);
    EXPECT_FALSE(inkBounds(bitmap).isEmpty());
}

TEST(CaptionText, EmptyTextMeasuresZeroAndDrawsOnlyTheBackdrop)
{
    const CaptionText text(QString(), 40, 500);
    EXPECT_EQ(text.size(), QSizeF(0, 0));
    EXPECT_TRUE(text.lines().empty());

    const Bitmap bare = text.draw(QSize(40, 20), QRectF(0, 0, 40, 20), Qt::white);
    ASSERT_FALSE(bare.isNull());
    // Threshold 0 counts even the faintest pixel, so nothing at all may be drawn.
    EXPECT_TRUE(inkBounds(bare, 0, -1, 0).isEmpty());

    const Bitmap boxed = text.draw(QSize(40, 20), QRectF(0, 0, 40, 20), Qt::white,
                                   CaptionText::Backdrop{QColor(0, 0, 0, 153), 4});
    EXPECT_EQ(boxed.pixel(20, 10)[3], 153);
}

TEST(CaptionText, DrawsTextInItsColourOverTheRoundedBackdrop)
{
    const double f = 60;
    const CaptionText text(QStringLiteral("Hi there"), f, 1000);
    // At font size 60 this is 33 by 18, so the box has room for the backdrop around the text, and
    // the corner radius below is 21.
    const QSizeF padding(0.55 * f, 0.3 * f);
    const QSize box(int(std::ceil(2 * padding.width() + text.size().width())),
                    int(std::ceil(2 * padding.height() + text.size().height())));
    const CaptionText::Backdrop backdrop{QColor::fromRgbF(0, 0, 0, 0.6), 0.35 * f};
    const QRectF rect(QPointF(padding.width(), padding.height()),
                      QSizeF(std::ceil(text.size().width()), std::ceil(text.size().height())));

    const Bitmap white = text.draw(box, rect, Qt::white, backdrop);
    ASSERT_EQ(white.width(), box.width());
    ASSERT_EQ(white.height(), box.height());
    // Rounded corners stay transparent; the edges' middles carry the 60 % black.
    EXPECT_EQ(white.pixel(0, 0)[3], 0);
    EXPECT_EQ(white.pixel(box.width() - 1, box.height() - 1)[3], 0);
    // Row 1 at half the width lies clear of the rounded corners and above the text, so it shows
    // the backdrop alone: 0.6 * 255 = 153.
    const std::uint8_t* edge = white.pixel(box.width() / 2, 1);
    EXPECT_NEAR(edge[3], 153, 1);
    EXPECT_EQ(edge[0], 0);
    // Solid white strokes are opaque white.
    int solid = 0;
    for (int y = 0; y < white.height(); ++y)
        for (int x = 0; x < white.width(); ++x) {
            const std::uint8_t* p = white.pixel(x, y);
            if (p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255)
                ++solid;
        }
    EXPECT_GT(solid, 100);

    // Without a backdrop, red text leaves only red ink.
    const Bitmap red = text.draw(box, rect, QColor(255, 0, 0));
    const QRect ink = inkBounds(red);
    ASSERT_FALSE(ink.isEmpty());
    // One pixel of slack allows for glyph edges that spill past the measured size.
    EXPECT_TRUE(QRectF(rect).adjusted(-1, -1, 1, 1).contains(QRectF(ink)));
    // Premultiplied red has its red equal to alpha at any coverage, so a half-covered pixel reads
    // about (128, 0, 0, 128).
    for (int y = ink.top(); y <= ink.bottom(); ++y)
        for (int x = ink.left(); x <= ink.right(); ++x) {
            const std::uint8_t* p = red.pixel(x, y);
            ASSERT_EQ(p[1], 0);
            ASSERT_EQ(p[2], 0);
            ASSERT_EQ(p[0], p[3]);
        }
}

TEST(CaptionText, RejectsBadFontSizesAndEmptyCanvases)
{
    EXPECT_THROW(CaptionText(QStringLiteral("x"), 0, 100), std::invalid_argument);
    EXPECT_THROW(CaptionText(QStringLiteral("x"), -3, 100), std::invalid_argument);
    // NaN compares false with any number, so a test for size <= 0 would let it through.
    EXPECT_THROW(CaptionText(QStringLiteral("x"), std::nan(""), 100), std::invalid_argument);
    // A canvas without area is no error: the result is a null bitmap.
    EXPECT_TRUE(CaptionText(QStringLiteral("x"), 20, 100).draw(QSize(0, 10), QRectF(), Qt::white).isNull());
}
