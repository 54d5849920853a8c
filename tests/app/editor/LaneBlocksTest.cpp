// Lane blocks as painted: blocks that look alike share one drawn picture, so whatever makes a
// block look different must still show, the stripes must stay lined up with the lane wherever a
// block stands, and a picture made for one pixel ratio must not be reused at another.
#include "app/editor/LaneBlocks.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace kestrine;

namespace {

LaneBlock::Look look(double x, double width = 40)
{
    LaneBlock::Look l;
    l.rect = QRectF(x, LaneBlock::top, width, LaneBlock::height);
    l.tint = QColor(200, 60, 60);
    l.label = QStringLiteral("Cut");
    l.icon = QStringLiteral("scissors");
    return l;
}

QImage painted(const LaneBlock::Look& l, qreal ratio = 1, int width = 120)
{
    QImage image(QSize(width, 40) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::black);
    QPainter p(&image);
    LaneBlock::paint(p, l);
    p.end();
    return image;
}

// The pixels of `image` from column `from`, `width` columns wide.
QImage columns(const QImage& image, int from, int width) { return image.copy(from, 0, width, image.height()); }

} // namespace

TEST(LaneBlockPaint, EachDifferenceInTheLookShows)
{
    const LaneBlock::Look base = look(10, 60);
    const QImage plain = painted(base);
    EXPECT_EQ(painted(base), plain) << "the same look paints the same pixels again";

    struct Case {
        const char* what;
        void (*change)(LaneBlock::Look&);
    };
    const Case cases[] = {
        {"selected", [](LaneBlock::Look& l) { l.selected = true; }},
        {"tint", [](LaneBlock::Look& l) { l.tint = QColor(60, 60, 200); }},
        {"striped", [](LaneBlock::Look& l) { l.striped = true; }},
        {"label", [](LaneBlock::Look& l) { l.label = QStringLiteral("Gap"); }},
        {"regular weight", [](LaneBlock::Look& l) { l.labelBold = false; }},
        {"icon", [](LaneBlock::Look& l) { l.icon = QStringLiteral("hare"); }},
        {"trailing icon", [](LaneBlock::Look& l) { l.trailingIcon = QStringLiteral("scope"); }},
        {"width", [](LaneBlock::Look& l) { l.rect.setWidth(50); }},
    };
    for (const Case& c : cases) {
        LaneBlock::Look changed = base;
        c.change(changed);
        EXPECT_NE(painted(changed), plain) << c.what;
    }
}

TEST(LaneBlockPaint, StripesStayLinedUpWithTheLane)
{
    auto striped = [](double x) {
        LaneBlock::Look l = look(x);
        l.label.clear();
        l.striped = true;
        return l;
    };
    const QImage at8 = columns(painted(striped(8)), 8, 40);
    // One stripe period further along, the block looks the same; half a period further, its
    // stripes stand elsewhere within it.
    EXPECT_EQ(columns(painted(striped(16)), 16, 40), at8);
    EXPECT_NE(columns(painted(striped(12)), 12, 40), at8);
    // Inside two blocks that overlap on the lane, the stripes meet at the same lane columns.
    const QRect inside(20, 10, 20, 16);
    EXPECT_EQ(painted(striped(12)).copy(inside), painted(striped(8)).copy(inside));
}

TEST(LaneBlockPaint, ThePixelRatioOfTheTargetIsHonoured)
{
    const LaneBlock::Look l = look(10, 60);
    const QImage one = painted(l, 1);
    const QImage two = painted(l, 2);
    ASSERT_EQ(two.size(), one.size() * 2);
    // The block covers twice the device pixels, and its middle has the same colour at both ratios.
    EXPECT_EQ(two.pixel(2 * 14, 2 * 17), one.pixel(14, 17));
    EXPECT_NE(two.pixel(2 * 66, 2 * 17), QColor(Qt::black).rgb());
    EXPECT_EQ(two.pixel(2 * 72, 2 * 17), QColor(Qt::black).rgb());
    EXPECT_EQ(one.pixel(72, 17), QColor(Qt::black).rgb());
    // Drawn for the finer target, not a picture of the coarser one doubled: somewhere (the
    // rounded corners, the label) two device pixels of one logical pixel differ.
    bool finer = false;
    for (int y = 0; y < two.height() && !finer; ++y)
        for (int x = 0; x + 1 < two.width() && !finer; x += 2)
            finer = two.pixel(x, y) != two.pixel(x + 1, y);
    EXPECT_TRUE(finer);
}
