// The demonstration takes: the scripted pointer, the screen sizes, the drawn lock screen, and
// takes that cannot be written leaving nothing behind.
#include "app/selfcheck/DemoClips.h"

#include "core/capture/RecorderError.h"
#include "core/project/RecordingProject.h"
#include "core/project/TimelineRecorder.h"
#include "core/render/EditorError.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace kestrine {
namespace {

using platform::image::PixelBuffer;
using platform::image::PixelFormat;

// The wobble that the scripted path adds to its smooth motion, repeated here so the keyframe test
// can subtract it. At t = 0 it is (0, 0.0025), which is why the first worked value below has y =
// 0.6225 and not 0.62.
QPointF jitter(double t) { return {0.0025 * std::sin(37 * t), 0.0025 * std::cos(29 * t)}; }

TEST(DemoClipsPoint, TheWorkedValues)
{
    const struct {
        double t;
        double x, y;
    } cases[] = {
        {0, 0.42, 0.6225},
        {0.75, 0.611252, 0.415072},
        {1.7, 0.800170, 0.216423},
        {8.9, 0.614019, 0.708007},
        {9.0, 0.6, 0.7},
    };
    // The expected values are rounded to six decimals, so the tolerance is half a unit in the last
    // place. The entry at 9.0 is exact, since the pointer is already at rest there.
    for (const auto& c : cases) {
        const QPointF p = DemoClips::point(c.t);
        EXPECT_NEAR(p.x(), c.x, 5e-7) << c.t;
        EXPECT_NEAR(p.y(), c.y, 5e-7) << c.t;
    }
}

TEST(DemoClipsPoint, OutsideTheScriptItRestsWithoutJitter)
{
    // The script covers 0 up to but not including 9, so 9.0 itself is in this list. The negated
    // smallest normal double probes the lower edge as closely as possible, and the infinities must
    // not reach the sine and cosine, which would give NaN.
    for (const double t : {-1e9, -0.001, -std::numeric_limits<double>::min(), 9.0, 9.0001, 30.0, 1e12,
                           std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(DemoClips::point(t), QPointF(0.6, 0.7)) << t;
}

TEST(DemoClipsPoint, ContinuousAtEveryKeyframeApartFromTheJitter)
{
    const double e = 1e-9;
    // The first and last keyframes are left out because the path is at rest without jitter on
    // their outer side, so subtracting the jitter there would give a wrong point.
    for (std::size_t k = 1; k + 1 < DemoClips::path.size(); ++k) {
        const double t = DemoClips::path[k].time;
        const QPointF before = DemoClips::point(t - e) - jitter(t - e);
        const QPointF at = DemoClips::point(t) - jitter(t);
        // The looser 1e-7 leaves room for the real movement during the 1e-9 s before the keyframe;
        // at the keyframe itself only rounding error is allowed.
        EXPECT_NEAR(before.x(), DemoClips::path[k].point.x(), 1e-7) << k;
        EXPECT_NEAR(before.y(), DemoClips::path[k].point.y(), 1e-7) << k;
        EXPECT_NEAR(at.x(), DemoClips::path[k].point.x(), 1e-12) << k;
        EXPECT_NEAR(at.y(), DemoClips::path[k].point.y(), 1e-12) << k;
    }
}

TEST(DemoClipsPointer, ClicksOncePerClickTimeAtItsFrame)
{
    TimelineRecorder recorder({1920, 1080}, {2560, 1440}, {320, 180}, std::nullopt);
    // 285 frames at 30 a second fill the 9.5 s passed to finish, so the run goes on past the
    // script's end at 9 s and would also catch a click added there.
    for (int i = 0; i < 285; ++i)
        DemoClips::scriptedPointer(recorder, i / 30.0);
    const RecordingTimeline timeline = recorder.finish(9.5);
    ASSERT_EQ(timeline.clicks.size(), 4u);
    // Frame numbers of the clicks: 51 / 30 = 1.7 s, 105 / 30 = 3.5 s, 153 / 30 = 5.1 s and 207 /
    // 30 = 6.9 s. A click must carry its frame's time and the pointer's position in that frame,
    // jitter included.
    const int frames[] = {51, 105, 153, 207};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_DOUBLE_EQ(timeline.clicks[k].time, frames[k] / 30.0);
        EXPECT_NEAR(timeline.clicks[k].time, DemoClips::clicks[k], 1e-9);
        const QPointF at = DemoClips::point(frames[k] / 30.0);
        EXPECT_DOUBLE_EQ(timeline.clicks[k].x, at.x());
        EXPECT_DOUBLE_EQ(timeline.clicks[k].y, at.y());
    }
}

TEST(DemoClipsScreen, TwoThousandFiveHundredSixtyWideAndEven)
{
    EXPECT_EQ(DemoClips::screenSize({1920, 1080}), QSize(2560, 1440));
    // Heights round down to an even number: 333 * 2.56 = 852.48 gives 852, while 334 * 2.56 =
    // 855.04 gives 854, not 856.
    EXPECT_EQ(DemoClips::screenSize({1000, 333}), QSize(2560, 852));
    EXPECT_EQ(DemoClips::screenSize({1000, 334}), QSize(2560, 854));
    // Extreme shapes are not clamped to a usable height: 2560 / 10000 stays below 2, and 60000 *
    // 2560 stays far above 8192.
    EXPECT_LT(DemoClips::screenSize({10000, 1}).height(), 2);
    EXPECT_GT(DemoClips::screenSize({1, 60000}).height(), 8192);
}

TEST(DemoClipsSettings, TheDesktopClipZoomsTwiceAndDrawsThePointerThePhoneClipNeither)
{
    const EditSettings desktop = DemoClips::desktopSettings();
    ASSERT_TRUE(desktop.zooms.has_value());
    ASSERT_EQ(desktop.zooms->size(), 2u);
    const ZoomSegment& follow = (*desktop.zooms)[0];
    const ZoomSegment& fixed = (*desktop.zooms)[1];
    // The first zoom has no fixed centre, the second does; comparing whole tuples makes an unset
    // centre differ from any set point.
    EXPECT_EQ(std::tuple(follow.start, follow.end, follow.level, follow.center), std::tuple(1.5, 4.6, 2.0, std::optional<QPointF>()));
    EXPECT_EQ(std::tuple(fixed.start, fixed.end, fixed.level, fixed.center), std::tuple(6.6, 8.6, 2.2, std::optional(QPointF(0.85, 0.8))));
    EXPECT_NE(follow.id, fixed.id);
    ASSERT_TRUE(desktop.cursor.has_value());
    EXPECT_EQ(desktop.cursor->size, 1.7);
    EXPECT_EQ(desktop.cursor->click, CursorStyle::ClickEffect::ring);
    ASSERT_TRUE(desktop.look.has_value());
    EXPECT_EQ(desktop.look->background, BackgroundKind::gradient(1));
    EXPECT_EQ(desktop.look->card, (CardStyle{0.06, 0.03, 0.6, false}));
    EXPECT_EQ(desktop.format, OutputFormat::original);

    const EditSettings phone = DemoClips::phoneSettings();
    ASSERT_TRUE(phone.zooms.has_value());
    // An empty list is not the same as an unset one: the phone clip must state that it has no
    // zooms, whereas its cursor is left unset.
    EXPECT_TRUE(phone.zooms->empty());
    EXPECT_FALSE(phone.cursor.has_value());
    ASSERT_TRUE(phone.look.has_value());
    EXPECT_EQ(phone.look->background, BackgroundKind::photo("alpine-lake"));
    EXPECT_EQ(phone.look->card, (CardStyle{0.05, 0.03, 0.7, false}));
}

// Bytes (b, g, r, a) of the buffer at (x, y) from the top left.
std::array<int, 4> at(const PixelBuffer& buffer, int x, int y)
{
    // Rows are stepped by bytesPerRow, which may exceed width * 4. The coordinates are not
    // checked, so callers must stay inside the buffer.
    const std::uint8_t* p = buffer.data() + std::size_t(y) * buffer.bytesPerRow() + std::size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(DemoClipsPhone, WithoutThePhotoTheDimmedCanvasCarriesTheTextsAndNotifications)
{
    const QSize size(1170, 2532);
    // With no photo the canvas stays transparent beneath the drawing, so the alpha byte shows
    // which layers cover a pixel.
    const auto screen = DemoClips::phoneScreen(size, std::nullopt);
    ASSERT_EQ(screen->width(), 1170);
    ASSERT_EQ(screen->height(), 2532);
    // The dimming alone: black at a quarter.
    EXPECT_EQ(at(*screen, 20, 1200), (std::array<int, 4>{0, 0, 0, 64}));
    // Inside the first notification, right of its text: white at 0.28 over the dimming.
    const auto box = at(*screen, 1170 - 90, 2532 - 510);
    // Colours are premultiplied: white at 0.28 adds 0.28 * 255 = 71 to each channel, and the alpha
    // is 0.28 + 0.72 * 0.25 = 0.46, or 117. The tolerance of 2 absorbs rounding.
    EXPECT_NEAR(box[0], 71, 2);
    EXPECT_NEAR(box[3], 117, 2);
    // Between the two notifications (y 380 to 420 upwards) only the dimming.
    EXPECT_EQ(at(*screen, 1170 - 90, 2532 - 400), (std::array<int, 4>{0, 0, 0, 64}));
    // The large time: its line box's lower left 760 px below the top, its digits (about 220 px
    // high) standing on a baseline some 70 px above that. White there, none above the date.
    auto whiteIn = [&](int top, int bottom) {
        // Counts samples in every third column of the middle of the screen. The blue byte is
        // enough, as the dimming leaves it at 0 and a notification's fill only at about 71, both
        // well under 200.
        int white = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 300; x < 870; x += 3)
                white += at(*screen, x, y)[0] > 200;
        return white;
    };
    // These rows hold 210 * 190 = 39900 samples, so the digits need to cover only about a
    // twentieth of them.
    EXPECT_GT(whiteIn(480, 690), 2000);
    EXPECT_EQ(whiteIn(0, 300), 0);
}

TEST(DemoClipsPhone, ThePhotoCoversTheCanvas)
{
    const auto screen = DemoClips::phoneScreen({1170, 2532});
    // A dimmed photo, opaque everywhere; no canvas shows through at the corners.
    for (const QPoint p : {QPoint(0, 0), QPoint(1169, 0), QPoint(0, 2531), QPoint(1169, 2531)})
        EXPECT_EQ(at(*screen, p.x(), p.y())[3], 255) << p.x() << "," << p.y();
}

std::shared_ptr<PixelBuffer> noise(QSize size)
{
    auto buffer = PixelBuffer::create(PixelFormat::BGRA, size.width(), size.height());
    // The fixed seed gives the same picture on each run. Random bytes compress badly, which the
    // file size test relies on; the alpha byte is kept at 255 so the picture is opaque.
    std::mt19937 random(7);
    for (int y = 0; y < size.height(); ++y) {
        std::uint8_t* row = buffer->mutableData() + std::size_t(y) * buffer->bytesPerRow();
        for (int x = 0; x < size.width() * 4; ++x)
            row[x] = (x % 4 == 3) ? 255 : std::uint8_t(random());
    }
    return buffer;
}

bool leftNothing(const QString& movie)
{
    // A take consists of the movie and its project folder, so both must be gone.
    return !QFileInfo::exists(movie) && !QFileInfo::exists(RecordingProject::folder(movie));
}

TEST(DemoClipsTake, ALengthItCannotWriteFailsBeforeAnyFile)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("take.mov");
    // NaN needs its own case because every ordered comparison with it is false, so it can slip
    // through a plain range check. 3600.1 lies just over an hour, and 1e300 is finite but far too
    // large for a frame count.
    for (const double seconds : {-1.0, std::nan(""), std::numeric_limits<double>::infinity(), 3600.1, 1e300}) {
        try {
            DemoClips::take(movie, noise({64, 64}), {64, 64}, seconds, true, DemoClips::noPointer);
            // Reached only when nothing was thrown; without it a take that wrongly succeeded could
            // go unnoticed here.
            ADD_FAILURE() << seconds;
        } catch (const EditorError& e) {
            EXPECT_EQ(e.message(), "Export failed: bad take length") << seconds;
        }
        EXPECT_TRUE(leftNothing(movie)) << seconds;
    }
}

TEST(DemoClipsTake, AnEmptyTakeFailsAndLeavesNoFile)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("take.mov");
    // An earlier take there goes first, and the empty one leaves nothing of its own.
    DemoClips::take(movie, noise({64, 64}), {64, 64}, 0.5, false, DemoClips::scriptedPointer);
    // Proves that the earlier take was really written; otherwise the final check would pass even
    // if nothing had been removed.
    ASSERT_TRUE(RecordingProject::exists(movie));
    // A length of zero passes the length check and fails later, in the recorder, hence
    // RecorderError here and not the EditorError of the test above.
    EXPECT_THROW(DemoClips::take(movie, noise({64, 64}), {64, 64}, 0, false, DemoClips::scriptedPointer), RecorderError);
    EXPECT_TRUE(leftNothing(movie));
}

TEST(DemoClipsTake, ADesktopTakeKeepsAPointerPictureEvenWithoutASystemPointer)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("take.mov");
    DemoClips::take(movie, noise({64, 64}), {64, 64}, 1, false, DemoClips::scriptedPointer);
    const RecordingTimeline timeline = RecordingProject::loadTimeline(movie);
    EXPECT_EQ(timeline.cursorDrawn, true);
    ASSERT_TRUE(timeline.cursorShapes.has_value());
    ASSERT_EQ(timeline.cursorShapes->size(), 1u);
    EXPECT_EQ(timeline.cursorShapes->front().id, 0);
    // QImage is null when a file is missing or cannot be decoded, so this shows that the picture
    // for shape 0 is on disk and readable.
    EXPECT_FALSE(QImage(RecordingProject::cursorURL(movie, 0)).isNull());
    // One second at 30 frames a second gives one pointer sample per frame.
    EXPECT_EQ(timeline.sampleTimes.size(), 30u);
}

TEST(DemoClipsTake, AFullDiskEndsTheTakeWithTheWritersErrorAndLeavesNoFile)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("take.mov");
    const QSize size(640, 360);
    // Set in the handler, so that a take which finishes under the limit fails the test instead of
    // passing silently.
    bool failed = false;
    // Noise fills the screen track quickly; 2 MB is reached well inside the take.
    test::withFileSizeLimit(2'000'000, [&] {
        try {
            DemoClips::take(movie, noise(size), QSizeF(size), 20, true, DemoClips::noPointer, 1);
        } catch (const RecorderError& e) {
            // The exception is caught inside the callback, so it never travels through the helper
            // that holds the limit, and the checks on the files run after the helper has returned.
            failed = true;
            EXPECT_FALSE(e.message().isEmpty());
        }
    });
    EXPECT_TRUE(failed);
    EXPECT_TRUE(leftNothing(movie));
}

} // namespace
} // namespace kestrine
