#include "core/audio/SensitiveScanner.h"

#include "platform/image/Bitmap.h"
#include "platform/media/Asset.h"
#include "platform/media/Composition.h"
#include "platform/media/MediaError.h"
#include "platform/vision/TextRecognizer.h"
#include "support/MediaFixtures.h"
#include "support/TextMovie.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <mutex>

namespace kestrine {
namespace {

using namespace platform::media;
using SensitiveScanner::Sighting;

Sighting seen(double time, const char* text, QRectF rect, SensitiveKind kind = SensitiveKind::email)
{
    return Sighting{time, kind, QString::fromUtf8(text), rect};
}

void expectRect(const QRectF& actual, const QRectF& expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-12);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-12);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-12);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-12);
}

struct Span {
    double start, end;
};

void expectSpans(const std::vector<BlurRegion>& regions, std::vector<Span> expected)
{
    ASSERT_EQ(regions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_DOUBLE_EQ(regions[i].start, expected[i].start) << "region " << i;
        EXPECT_DOUBLE_EQ(regions[i].end, expected[i].end) << "region " << i;
    }
}

TEST(SensitiveScannerRegionsTest, SightingsJoinIntoTracksByTextTimeAndPlace)
{
    const QRectF box(0.2, 0.3, 0.1, 0.02);
    const QRectF elsewhere(0.6, 0.3, 0.1, 0.02);
    const struct {
        const char* name;
        std::vector<Sighting> sightings;
        double duration;
        std::vector<Span> expected;
    } cases[] = {
        {"seen at 4 to 7 s: one region from 3.5 to 8",
         {seen(4, "a@b.co", box), seen(5, "a@b.co", box), seen(6, "a@b.co", box), seen(7, "a@b.co", box)},
         10,
         {{3.5, 8.0}}},
        {"missing at 6 s: a 2 s gap splits it",
         {seen(4, "a@b.co", box), seen(5, "a@b.co", box), seen(7, "a@b.co", box)},
         10,
         {{3.5, 6.0}, {6.5, 8.0}}},
        {"the same text at two places",
         {seen(4, "a@b.co", box), seen(4, "a@b.co", elsewhere), seen(5, "a@b.co", box), seen(5, "a@b.co", elsewhere)},
         10,
         {{3.5, 6.0}, {3.5, 6.0}}},
        {"a different text never joins",
         {seen(4, "a@b.co", box), seen(5, "a@b.cd", box)},
         10,
         {{3.5, 5.0}, {4.5, 6.0}}},
        {"given out of order",
         {seen(7, "a@b.co", box), seen(4, "a@b.co", box), seen(6, "a@b.co", box), seen(5, "a@b.co", box)},
         10,
         {{3.5, 8.0}}},
        {"never before 0, never after the end",
         {seen(0, "a@b.co", box), seen(1, "a@b.co", box), seen(9.8, "x@y.co", box)},
         10,
         {{0, 2.0}, {9.3, 10}}},
        {"the first sample of a scan from 10 s starts half an interval earlier",
         {seen(10, "a@b.co", box)},
         20,
         {{9.5, 11}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectSpans(SensitiveScanner::regions(c.sightings, 1.0, c.duration), c.expected);
    }
    // The interval sets both the joining gap and the margins in time.
    expectSpans(SensitiveScanner::regions({seen(2, "a@b.co", box), seen(4, "a@b.co", box)}, 2.0, 10), {{1.0, 6.0}});
    expectSpans(SensitiveScanner::regions({seen(2, "a@b.co", box), seen(5.3, "a@b.co", box)}, 2.0, 10),
                {{1.0, 4.0}, {4.3, 7.3}});
}

TEST(SensitiveScannerRegionsTest, CentresMustStayWithinFiveHundredthsOfTheTrack)
{
    const auto at = [](double x, double y) { return QRectF(x, y, 0.1, 0.02); };
    // Centres 0.049 apart join, 0.0625 apart don't, horizontally and vertically.
    EXPECT_EQ(SensitiveScanner::regions({seen(1, "t@t.io", at(0.25, 0.5)), seen(2, "t@t.io", at(0.299, 0.5))}, 1, 9).size(), 1u);
    EXPECT_EQ(SensitiveScanner::regions({seen(1, "t@t.io", at(0.25, 0.5)), seen(2, "t@t.io", at(0.3125, 0.5))}, 1, 9).size(), 2u);
    EXPECT_EQ(SensitiveScanner::regions({seen(1, "t@t.io", at(0.25, 0.5)), seen(2, "t@t.io", at(0.25, 0.549))}, 1, 9).size(), 1u);
    EXPECT_EQ(SensitiveScanner::regions({seen(1, "t@t.io", at(0.25, 0.5)), seen(2, "t@t.io", at(0.25, 0.5625))}, 1, 9).size(), 2u);

    // A text scrolling 0.015 a sample: the united box's centre trails it, so the 7th sighting
    // (0.0525 from the centre of the first six) starts a second track that the rest join.
    std::vector<Sighting> scrolling;
    for (int k = 0; k < 10; ++k)
        scrolling.push_back(seen(1 + k, "scroll@me.io", at(0.1 + 0.015 * k, 0.4)));
    const std::vector<BlurRegion> regions = SensitiveScanner::regions(scrolling, 1.0, 20);
    expectSpans(regions, {{0.5, 7.0}, {6.5, 11.0}});
    // The first covers the path of the first six boxes, 0.1 to 0.275 wide, grown by 6 % each side.
    const double firstWidth = 0.175, secondWidth = 0.145;
    expectRect(regions[0].rect, QRectF(0.1 - 0.06 * firstWidth, 0.4 - 0.007, firstWidth * 1.12, 0.034));
    expectRect(regions[1].rect, QRectF(0.19 - 0.06 * secondWidth, 0.4 - 0.007, secondWidth * 1.12, 0.034));
}

TEST(SensitiveScannerRegionsTest, RegionsAreGrownClippedAndLabelled)
{
    const std::vector<BlurRegion> regions = SensitiveScanner::regions(
        {
            seen(1, "4242 4242 4242 4242", QRectF(0.2, 0.3, 0.1, 0.02), SensitiveKind::card),
            // Seen again as another kind (from another line): the track keeps its first kind.
            seen(2, "4242 4242 4242 4242", QRectF(0.2, 0.3, 0.1, 0.02), SensitiveKind::phone),
            seen(1, "tiny@x.io", QRectF(0.5, 0.5, 0.01, 0.01)),
            seen(1, "ghp_edge", QRectF(0.0, 0.98, 0.3, 0.02), SensitiveKind::key),
        },
        1.0, 5);
    ASSERT_EQ(regions.size(), 3u);
    // Grown by 6 % of the width (at least 0.006) left and right, 35 % of the height (at least
    // 0.006) above and below.
    expectRect(regions[0].rect, QRectF(0.194, 0.293, 0.112, 0.034));
    expectRect(regions[1].rect, QRectF(0.494, 0.494, 0.022, 0.022));
    // At the picture's corner: clipped to it.
    expectRect(regions[2].rect, QRectF(0.0, 0.973, 0.318, 0.027));

    EXPECT_EQ(regions[0].found, QStringLiteral("Card number"));
    EXPECT_EQ(regions[1].found, QStringLiteral("Email"));
    EXPECT_EQ(regions[2].found, QStringLiteral("Secret key"));
    QSet<QUuid> ids;
    for (const BlurRegion& r : regions) {
        EXPECT_EQ(r.style, BlurRegion::Style::blur);
        EXPECT_FALSE(r.id.isNull());
        ids.insert(r.id);
    }
    EXPECT_EQ(ids.size(), 3);
    EXPECT_TRUE(SensitiveScanner::regions({}, 1.0, 5).empty());
}

QFont largeFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(40);
    return font;
}

TEST(SensitiveScannerSightingsTest, PiecesOfRecognisedLinesWithTopLeftBoxes)
{
    QImage image(1280, 720, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(largeFont());
    painter.setPen(Qt::black);
    const QString line = QStringLiteral("Write to jane.doe@example.com today");
    painter.drawText(QPointF(100, 600), line);
    painter.drawText(QPointF(100, 200), QStringLiteral("Nothing to hide here"));
    painter.end();

    const QFontMetricsF metrics(largeFont());
    const double left = 100 + metrics.horizontalAdvance(QStringLiteral("Write to "));
    const QRectF ink = metrics.tightBoundingRect(QStringLiteral("jane.doe@example.com")).translated(left, 600);

    platform::vision::TextRecognizer recognizer;
    const std::vector<Sighting> found
        = SensitiveScanner::sightings(recognizer, platform::image::Bitmap::fromQImage(image), 2.5);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, SensitiveKind::email);
    EXPECT_EQ(found[0].text, QStringLiteral("jane.doe@example.com"));
    EXPECT_EQ(found[0].time, 2.5);
    // The box of the address alone, with its origin at the top left (the text is in the lower half).
    EXPECT_NEAR(found[0].rect.left(), ink.left() / 1280, 0.01);
    EXPECT_NEAR(found[0].rect.right(), ink.right() / 1280, 0.01);
    EXPECT_NEAR(found[0].rect.top(), ink.top() / 720, 0.02);
    EXPECT_NEAR(found[0].rect.bottom(), ink.bottom() / 720, 0.02);

    QImage blank(640, 360, QImage::Format_RGBA8888_Premultiplied);
    blank.fill(Qt::white);
    EXPECT_TRUE(SensitiveScanner::sightings(recognizer, platform::image::Bitmap::fromQImage(blank), 0).empty());
}

// Records the progress calls.
struct ProgressLog {
    std::mutex mutex;
    std::vector<double> values;
    SensitiveScanner::Progress callback()
    {
        return [this](double fraction) {
            const std::lock_guard lock(mutex);
            values.push_back(fraction);
        };
    }
};

void expectProgressPerSample(const std::vector<double>& values, std::size_t samples)
{
    ASSERT_EQ(values.size(), samples);
    for (std::size_t i = 0; i < samples; ++i)
        EXPECT_DOUBLE_EQ(values[i], double(i + 1) / double(samples));
}

const QString email = QStringLiteral("jane.doe@example.com");
const QString card = QStringLiteral("4242 4242 4242 4242");  // passes the Luhn check
const QString nearMiss = QStringLiteral("4242 4242 4242 4243"); // fails it
const QString key = QStringLiteral("ghp_K7mR2xPq9TzW4bNc8HdY5vEs3AfG6aMu2kQw");

// A 10 s movie with an ordinary heading throughout and, from 3.5 s to 7.5 s, an address, a card
// number, a key and a card number that fails the Luhn check.
class SensitiveTextMovie : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(key.size(), 40);
        test::TextMovieSpec layout;
        layout.texts = {
            {QStringLiteral("Monthly account summary"), 80, 80, 0, 10},
            {email, 80, 220, 3.5, 7.5},
            {card, 80, 340, 3.5, 7.5},
            {key, 80, 460, 3.5, 7.5},
            {nearMiss, 80, 620, 3.5, 7.5},
        };
        path = dir.filePath(QStringLiteral("text.mov"));
        boxes = test::writeTextMovie(path, layout);
        ASSERT_EQ(boxes.size(), layout.texts.size());
    }

    // The region whose rectangle holds the middle of drawn text `index`, or null.
    const BlurRegion* regionOver(const std::vector<BlurRegion>& regions, std::size_t index) const
    {
        for (const BlurRegion& r : regions) {
            if (r.rect.contains(boxes[index].center()))
                return &r;
        }
        return nullptr;
    }

    void expectFound(const std::vector<BlurRegion>& regions, double offset) const
    {
        ASSERT_EQ(regions.size(), 3u) << "one region each for the address, the card and the key";
        const struct {
            std::size_t index;
            const char* label;
        } expected[] = {{1, "Email"}, {2, "Card number"}, {3, "Secret key"}};
        for (const auto& e : expected) {
            SCOPED_TRACE(e.label);
            const BlurRegion* region = regionOver(regions, e.index);
            ASSERT_NE(region, nullptr);
            EXPECT_EQ(region->found, QString::fromUtf8(e.label));
            EXPECT_DOUBLE_EQ(region->start, 3.5 + offset);
            EXPECT_DOUBLE_EQ(region->end, 8.0 + offset);
            const QRectF& text = boxes[e.index];
            // The whole text, but for a key prefix the recogniser may read apart from the rest.
            EXPECT_LE(region->rect.left(), text.left() + 0.12 * text.width());
            EXPECT_GE(region->rect.right(), text.right());
            EXPECT_LE(region->rect.top(), text.top());
            EXPECT_GE(region->rect.bottom(), text.bottom());
            // And not much more: the margins are a fraction of the text's own size.
            EXPECT_LT(region->rect.width(), text.width() * 1.3);
            EXPECT_LT(region->rect.height(), text.height() * 3);
        }
        EXPECT_EQ(regionOver(regions, 4), nullptr) << "the number failing the Luhn check is no card";
        EXPECT_EQ(regionOver(regions, 0), nullptr);
    }

    QTemporaryDir dir;
    QString path;
    std::vector<QRectF> boxes;
};

TEST_F(SensitiveTextMovie, ScanFindsEachPieceForTheStretchItShows)
{
    ProgressLog progress;
    const std::vector<BlurRegion> regions
        = SensitiveScanner::scan(Asset::make(path), nullptr, 0, 10, 1.0, 2560, progress.callback());
    expectFound(regions, 0);
    expectProgressPerSample(progress.values, 10);
}

TEST_F(SensitiveTextMovie, ScanReadsACompositionOnItsOwnTimeLine)
{
    // The movie placed 2 s into a composition: the pieces show from 5.5 s to 9.5 s.
    const auto movie = Asset::make(path);
    const auto composition = Composition::make();
    CompositionTrack* track = composition->addMutableTrack(MediaType::video);
    ASSERT_NE(track, nullptr);
    track->insertTimeRange(MediaTimeRange(MediaTime::zero(), movie->duration()), *movie,
                           movie->tracks(MediaType::video).front(), MediaTime::zero());
    track->insertEmptyTimeRange(MediaTimeRange(MediaTime::zero(), MediaTime(2, 1)));

    ProgressLog progress;
    const std::vector<BlurRegion> regions
        = SensitiveScanner::scan(composition, nullptr, 0, 12, 1.0, 2560, progress.callback());
    expectFound(regions, 2);
    expectProgressPerSample(progress.values, 12);
}

TEST(SensitiveScannerScanTest, SamplesWithoutTextGiveNothingAndProgressOncePerSample)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pattern.mov"));
    test::TestMovie layout;
    layout.width = 320;
    layout.height = 240;
    layout.frames = 60; // 2 s
    test::writeTestMovie(path, layout);
    const auto asset = Asset::make(path);

    const struct {
        const char* name;
        double start, end, interval;
        std::size_t samples;
    } cases[] = {
        {"every half second up to 0.05 s before the end", 0, 2, 0.5, 4},
        {"a stretch shorter than 0.05 s: its start alone", 1.0, 1.03, 1.0, 1},
        {"an end before the start: the start alone", 1.5, 0.5, 0.25, 1},
        {"past the movie's end: no pictures, progress all the same", 5, 8, 1.0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressLog progress;
        EXPECT_TRUE(SensitiveScanner::scan(asset, nullptr, c.start, c.end, c.interval, 2560, progress.callback()).empty());
        expectProgressPerSample(progress.values, c.samples);
    }
}

TEST_F(SensitiveTextMovie, CancelThrowsBeforeTheNextSampleAndReturnsNothing)
{
    const auto asset = Asset::make(path);
    {
        std::stop_source stop;
        stop.request_stop();
        ProgressLog progress;
        try {
            SensitiveScanner::scan(asset, nullptr, 0, 10, 1.0, 2560, progress.callback(), stop.get_token());
            ADD_FAILURE() << "no error";
        } catch (const MediaError& e) {
            EXPECT_EQ(e.code(), MediaError::Code::cancelled);
        }
        EXPECT_TRUE(progress.values.empty());
    }
    {
        // Cancelled once the first sample is done.
        std::stop_source stop;
        std::size_t calls = 0;
        const SensitiveScanner::Progress progress = [&](double) {
            ++calls;
            stop.request_stop();
        };
        try {
            SensitiveScanner::scan(asset, nullptr, 0, 10, 1.0, 2560, progress, stop.get_token());
            ADD_FAILURE() << "no error";
        } catch (const MediaError& e) {
            EXPECT_EQ(e.code(), MediaError::Code::cancelled);
        }
        EXPECT_GE(calls, 1u);
        EXPECT_LT(calls, 10u);
    }
}

} // namespace
} // namespace kestrine
