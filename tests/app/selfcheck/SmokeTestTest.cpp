// The self-checks' common parts: the report, the pause, and the drawn-pointer sums on small
// bitmaps whose brightness is known at every pixel.
#include "app/selfcheck/SmokeTest.h"

#include "core/capture/RecorderError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

using namespace kestrine;
using platform::image::Bitmap;

namespace {

// A grey bitmap of `level` with one grey rectangle of `spot` (pixels), fully opaque.
Bitmap grey(int width, int height, int level, QRect spotRect = {}, int spot = 0)
{
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int v = spotRect.contains(x, y) ? spot : level;
            std::uint8_t* p = pixels.data() + (std::size_t(y) * width + x) * 4;
            p[0] = p[1] = p[2] = std::uint8_t(v);
            p[3] = 255;
        }
    return Bitmap(width, height, std::move(pixels));
}

} // namespace

TEST(SmokeTestReport, NotesArePrintedKeptAndWrittenBesideTheOutput)
{
    QTemporaryDir dir;
    QStringList printed;
    SmokeTest::Report report([&](const QString& line) { printed << line; });
    report.writer()("first");
    report.note("PROJECT OK file=x");
    EXPECT_EQ(printed, QStringList({"first", "PROJECT OK file=x"}));
    EXPECT_EQ(report.lines(), printed);
    const QString output = dir.filePath("x.mov");
    report.writeFile(output);
    QFile file(output + ".txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "first\nPROJECT OK file=x");
}

TEST(SmokeTestReport, AFolderThatCannotBeWrittenKeepsTheLinesAndThrowsNothing)
{
    QTemporaryDir dir;
    SmokeTest::Report report([](const QString&) {});
    report.note("first");
    report.note("PROJECT FAIL: reason");
    const QString locked = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    if (QFile probe(locked + "/probe"); probe.open(QIODevice::WriteOnly)) {
        probe.remove();
        GTEST_SKIP() << "running as root: no folder is read-only";
    }
    EXPECT_NO_THROW(report.writeFile(locked + "/y.mov"));
    EXPECT_FALSE(QFile::exists(locked + "/y.mov.txt"));
    EXPECT_EQ(report.lines().size(), 2);
}

TEST(SmokeTestWait, SleepsWholeMillisecondsOnly)
{
    // What is slept is cut to whole milliseconds; nothing under one, nor for a negative span.
    const struct {
        double seconds;
        long long milliseconds;
    } cases[] = {{0, 0}, {-1, 0}, {0.0009, 0}, {0.0015, 1}, {0.0019999, 1}, {0.25, 250}, {2.9999, 2999}, {5, 5000}};
    for (const auto& c : cases)
        EXPECT_EQ(SmokeTest::waitSpan(c.seconds).count(), c.milliseconds) << c.seconds << " s";

    // The sleep itself: never shorter than its whole milliseconds (a busy machine may sleep longer).
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    SmokeTest::wait(0.0025);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(2));
}

TEST(DrawnPointerSums, PatchAndElsewhereOnKnownPictures)
{
    // 100 × 100 pixels at one pixel per point: the patch is 14 × 20 pixels from the pointer.
    const Bitmap source = grey(100, 100, 100);
    // The export is brighter by 40 exactly where the patch at (0.1, 0.1) lies.
    const Bitmap exported = grey(100, 100, 100, QRect(10, 10, 14, 20), 140);
    const auto measure = SmokeTest::measurePatches(source, exported, {0.1, 0.1}, 1);
    EXPECT_DOUBLE_EQ(measure.difference, 40);
    EXPECT_DOUBLE_EQ(measure.elsewhere, 0);
    EXPECT_TRUE(SmokeTest::pointerStandsOut(measure));

    // Near the far corner every sample beyond the frame reads the last column and row: the
    // spot in the bottom-right pixel fills every clamped sample.
    const Bitmap corner = grey(100, 100, 100, QRect(99, 99, 1, 1), 200);
    const auto clamped = SmokeTest::measurePatches(source, corner, {0.995, 0.995}, 1);
    EXPECT_DOUBLE_EQ(clamped.difference, 100);

    // x = 0.5 puts the reference column at 0.0; y = 0.6 + 0.3 stays just below 0.9.
    const Bitmap left = grey(100, 100, 100, QRect(0, 89, 14, 11), 130);
    const auto wrapped = SmokeTest::measurePatches(source, left, {0.5, 0.6}, 1);
    EXPECT_GT(wrapped.elsewhere, 0);
    const Bitmap top = grey(100, 100, 100, QRect(0, 0, 14, 20), 130);
    EXPECT_DOUBLE_EQ(SmokeTest::measurePatches(source, top, {0.5, 0.6}, 1).elsewhere, 0);
}

TEST(DrawnPointerSums, TheThresholdIsStrict)
{
    EXPECT_FALSE(SmokeTest::pointerStandsOut({8, 0}));
    EXPECT_TRUE(SmokeTest::pointerStandsOut({8.1, 0}));
    EXPECT_FALSE(SmokeTest::pointerStandsOut({3 * 2.5 + 8, 2.5}));
    EXPECT_THROW(SmokeTest::measurePatches(Bitmap(), grey(4, 4, 0), {0.5, 0.5}, 2), RecorderError);
}
