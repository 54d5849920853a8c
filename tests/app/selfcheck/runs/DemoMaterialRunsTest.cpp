// The demonstration clips and the documentation pictures, made as a script makes them: the
// program with one option, judged by its lines, its exit status and the files it leaves (read
// back by ffprobe, ffmpeg and Qt's picture reader).
#include "core/project/RecordingProject.h"
#include "support/MediaFixtures.h"
#include "support/MovieProbe.h"
#include "support/SelfCheckRun.h"
#include "support/X11Fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrine {
namespace {

using test::SelfCheckHome;
using test::SelfCheckOutcome;
using test::countFrames;
using test::Probe;
using test::probe;
using test::SelfCheckRun;
using test::sizeOf;

// Puts the printed lines and the tail of the error stream into one text for a failed expectation.
// Only the last 2000 bytes of the errors are kept, so a long log still shows how the run ended.
std::string show(const SelfCheckOutcome& outcome)
{
    return (outcome.lines.join('\n') + "\n--- errors:\n" + QString::fromUtf8(outcome.errors.right(2000))).toStdString();
}

// A screen picture of `size` with something on it.
QString screenPicture(const SelfCheckHome& home, QSize size, const QString& name = "pic.png")
{
    // The gradient with a white middle gives every sample of a decoded clip something to differ
    // from, which oneColour() needs further down.
    QImage picture(size, QImage::Format_RGB32);
    QPainter p(&picture);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(30, 90, 200));
    g.setColorAt(1, QColor(230, 200, 60));
    p.fillRect(picture.rect(), g);
    p.fillRect(QRect(size.width() / 4, size.height() / 4, size.width() / 2, size.height() / 2), Qt::white);
    // The painter is ended before saving, so all drawing has reached the picture when it is
    // written out.
    p.end();
    const QString path = home.path(name);
    picture.save(path);
    return path;
}

// The frame at `seconds`, decoded by ffmpeg.
QImage frameAt(const QString& movie, double seconds, const QString& png)
{
    // With -ss ahead of -i, ffmpeg seeks in the input first and then writes a single frame. A
    // failed run gives a null picture, so callers test isNull() before they read a pixel.
    if (!test::ffmpeg({"-ss", QString::number(seconds), "-i", movie, "-frames:v", "1", png}))
        return {};
    return QImage(png);
}

// Compares every fifth pixel of every fifth row with the top left one and stops at the first
// difference, however small. The picture must not be null, because pixel (0, 0) is read without a
// check.
bool oneColour(const QImage& picture)
{
    const QRgb first = picture.pixel(0, 0);
    for (int y = 0; y < picture.height(); y += 5)
        for (int x = 0; x < picture.width(); x += 5)
            if (picture.pixel(x, y) != first)
                return false;
    return true;
}

// A file that cannot be opened or parsed gives an empty object, in which a flag reads as false, a
// number as 0 and a list as empty. A check that a list is empty therefore needs another check
// beside it that proves the file was read.
QJsonObject timeline(const QString& movie)
{
    QFile file(RecordingProject::timelineURL(movie));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// ---- Demo clips ----

TEST(DemoClipsRun, MakesTheDesktopAndPhoneTakesAndTheirClips)
{
    SelfCheckHome home;
    const QString picture = screenPicture(home, {1920, 1080});
    // The relative folder comes back unchanged in the printed lines, while the files themselves
    // are looked up under the home's own path.
    const auto outcome = home.run({{"--make-demo-clips", "clips", picture}, {}, {}, 240});
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.status, 0) << show(outcome);
    EXPECT_EQ(outcome.lines, QStringList({"DEMO desktop: clips/desktop-full.mp4", "DEMO iphone: clips/iphone-full.mp4"}))
        << show(outcome);
    const QDir clips(home.path("clips"));

    // The desktop take: 285 blank frames without sound, a project with the picture's screen,
    // the four scripted clicks and the pointer's picture.
    const QString desktopTake = clips.filePath("desktop-take.mov");
    const Probe take = probe(desktopTake);
    ASSERT_TRUE(take.read);
    ASSERT_EQ(take.video.size(), 1u);
    EXPECT_EQ(sizeOf(take.video[0]), QSize(1920, 1080));
    // 285 frames at 30 a second are the 9.5 s expected of the timeline and the exported clip
    // below.
    EXPECT_EQ(countFrames(desktopTake), 285);
    EXPECT_TRUE(take.audio.empty());
    const Probe desktopSource = probe(RecordingProject::sourceURL(desktopTake));
    ASSERT_EQ(desktopSource.video.size(), 2u);
    // The source kept in the project is larger than the take by 4/3 on both sides: 1920 × 4/3 =
    // 2560 and 1080 × 4/3 = 1440, so the shape stays the same.
    EXPECT_EQ(sizeOf(desktopSource.video[0]), QSize(2560, 1440));
    EXPECT_EQ(countFrames(RecordingProject::sourceURL(desktopTake)), 285);
    const QJsonObject desktopTimeline = timeline(desktopTake);
    const QJsonArray clicks = desktopTimeline["clicks"].toArray();
    // The count has to be right before the loop indexes the array, so a mismatch ends the test
    // here.
    ASSERT_EQ(clicks.size(), 4);
    const double clickTimes[] = {1.7, 3.5, 5.1, 6.9};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(clicks[k].toObject()["time"].toDouble(), clickTimes[k], 1e-9);
    EXPECT_EQ(desktopTimeline["cursorDrawn"].toBool(), true);
    EXPECT_DOUBLE_EQ(desktopTimeline["duration"].toDouble(), 9.5);
    EXPECT_FALSE(QImage(RecordingProject::cursorURL(desktopTake, 0)).isNull());

    // The phone take: the lock screen's size, a device take without clicks.
    const QString phoneTake = clips.filePath("iphone-take.mov");
    // 120 frames at 30 a second make the 4 s expected of the phone clip.
    EXPECT_EQ(countFrames(phoneTake), 120);
    const Probe phoneSource = probe(RecordingProject::sourceURL(phoneTake));
    ASSERT_EQ(phoneSource.video.size(), 2u);
    EXPECT_EQ(sizeOf(phoneSource.video[0]), QSize(1170, 2532));
    const QJsonObject phoneTimeline = timeline(phoneTake);
    // This flag is false when the timeline cannot be read, so it also shows that the empty click
    // list on the next line comes from a real file.
    EXPECT_EQ(phoneTimeline["deviceFrame"].toBool(), true);
    EXPECT_TRUE(phoneTimeline["clicks"].toArray().isEmpty());

    // The clips: H.264 of the take's length with a picture in the middle.
    const struct {
        const char* file;
        double seconds;
    } exported[] = {{"desktop-full.mp4", 9.5}, {"iphone-full.mp4", 4}};
    for (const auto& clip : exported) {
        const QString path = clips.filePath(clip.file);
        const Probe movie = probe(path);
        ASSERT_TRUE(movie.read) << clip.file;
        ASSERT_EQ(movie.video.size(), 1u) << clip.file;
        EXPECT_EQ(movie.video[0]["codec_name"].toString(), "h264") << clip.file;
        // The length may be off by 0.1 s, which is three frames at 30 a second, since a
        // container's duration need not match the frame count exactly.
        EXPECT_NEAR(movie.duration, clip.seconds, 0.1) << clip.file;
        // The frame is taken at half the length, 4.75 s for the desktop clip and 2 s for the phone
        // clip, well away from the first and last frames.
        const QImage middle = frameAt(path, clip.seconds / 2, home.path(QString(clip.file) + ".png"));
        ASSERT_FALSE(middle.isNull()) << clip.file;
        // The desktop take's own frames are blank, so a middle frame with more than one colour
        // cannot be that take merely passed through.
        EXPECT_FALSE(oneColour(middle)) << clip.file;
    }
}

// All three cases share one home and must each end with status 1 and a single line. They differ in
// where the run stops: at reading the picture, at its shape, or at making the folder.
TEST(DemoClipsRun, BadInputEndsInOneFailLineAndNoClip)
{
    SelfCheckHome home;
    // This text file serves twice: as a picture that cannot be read, and as the file that stands
    // in the way of the folder "notes.txt/clips".
    QFile notes(home.path("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a picture\n");
    notes.close();
    const QString picture = screenPicture(home, {64, 36});
    // A readable picture with a single row of pixels. It must be refused with a message of its
    // own, not the one for a file that is no picture.
    const QString line = screenPicture(home, {10000, 1}, "line.png");

    const struct {
        const char* what;
        QString folder;
        QString picture;
        // An empty text means that only the "DEMO FAIL " prefix is compared, because the rest of
        // the message is not fixed by this test.
        QString failure;
    } cases[] = {
        {"not a picture", "notes", home.path("notes.txt"), "DEMO FAIL Export failed: no screen picture"},
        {"a picture one pixel high", "line", line, "DEMO FAIL Export failed: unusable screen picture"},
        {"a folder path taken by a file", "notes.txt/clips", picture, ""},
    };
    for (const auto& c : cases) {
        const auto outcome = home.run({{"--make-demo-clips", c.folder, c.picture}, {}, {}, 60});
        ASSERT_TRUE(outcome.finished) << c.what;
        EXPECT_EQ(outcome.status, 1) << c.what;
        ASSERT_EQ(outcome.lines.size(), 1) << c.what << show(outcome);
        if (c.failure.isEmpty())
            EXPECT_TRUE(outcome.lines[0].startsWith("DEMO FAIL ")) << show(outcome);
        else
            EXPECT_EQ(outcome.lines[0], c.failure) << c.what;
        // The folder is made before the picture is read; no clip and no take come of it.
        const QDir folder(home.path(c.folder));
        // A folder that does not exist also lists as empty, so the third case passes here without
        // ever having had a folder.
        EXPECT_TRUE(folder.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty()) << c.what;
    }
    // The folder of the first case stays behind although its run failed, and the file that blocked
    // the third case has not been replaced by a folder.
    EXPECT_TRUE(QFileInfo(home.path("notes")).isDir());
    EXPECT_TRUE(QFileInfo(home.path("notes.txt")).isFile());
}

TEST(DemoClipsRun, AReadOnlyFolderFailsWithTheWritersError)
{
    // Root is not held back by permission bits, so the run would succeed and the test would prove
    // nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    SelfCheckHome home;
    const QString picture = screenPicture(home, {64, 36});
    ASSERT_TRUE(QDir().mkpath(home.path("locked")));
    ::chmod(QFile::encodeName(home.path("locked")).constData(), 0555);
    // Mode 0555 lets the folder be listed and entered but not written to. Write permission is
    // given back right after the run, ahead of the first assertion that could leave the test with
    // the folder still locked.
    const auto outcome = home.run({{"--make-demo-clips", "locked", picture}, {}, {}, 60});
    ::chmod(QFile::encodeName(home.path("locked")).constData(), 0755);
    EXPECT_EQ(outcome.status, 1);
    ASSERT_EQ(outcome.lines.size(), 1) << show(outcome);
    EXPECT_TRUE(outcome.lines[0].startsWith("DEMO FAIL ")) << show(outcome);
    EXPECT_TRUE(QDir(home.path("locked")).isEmpty());
}

// ---- Documentation pictures ----

const QString closingLine = "Wrote recorder.png, screen-mode.png, library.png and editor.png to ";

// Sizes in pixels with an 80 pixel border on each side and two pixels to a point. For the dock,
// 2520 − 160 = 2360 and 420 − 160 = 260 make 1180 × 130 points; the names not listed here share
// 1280 × 800 points, as 2 × 1280 + 160 = 2720 and 2 × 800 + 160 = 1760.
QSize expectedSize(const QString& name)
{
    if (name == "recording-bar.png")
        return {1880, 680};
    if (name == "dock.png")
        return {2520, 420};
    if (name == "editor.png")
        return {2160, 1800};
    return {2720, 1760};
}

// The order matters, because the list is compared as a whole with a folder listing sorted by name.
// "library-screenshots.png" stands before "library.png" since a hyphen sorts ahead of a dot.
const QStringList twelve = {"dock.png", "editor.png", "library-screenshots.png", "library.png", "looks.png",
                            "recorder.png", "recording-bar.png", "screen-mode-background.png",
                            "screen-mode-gradient.png", "screen-mode.png", "shortcuts.png", "splash.png"};

// Hidden files are listed too, so a temporary file left under a dotted name makes the comparison
// with the expected names fail.
QStringList pictures(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Each picture: its size, transparent corners, and a plate that is not one colour.
void expectFramedPictures(const QString& folder)
{
    // The loop goes over the files that are there, so an empty folder would pass. Callers compare
    // the list of names first.
    for (const QString& name : pictures(folder)) {
        const QImage picture(QDir(folder).filePath(name));
        ASSERT_FALSE(picture.isNull()) << name.toStdString();
        EXPECT_EQ(picture.size(), expectedSize(name)) << name.toStdString();
        for (const QPoint corner : {QPoint(0, 0), QPoint(picture.width() - 1, picture.height() - 1)})
            EXPECT_EQ(qAlpha(picture.pixel(corner)), 0) << name.toStdString();
        // The 80 pixel border is cut off on all sides first. With the transparent border left in,
        // even a plate of one colour would count as varied.
        EXPECT_FALSE(oneColour(picture.copy(80, 80, picture.width() - 160, picture.height() - 160))) << name.toStdString();
    }
}

TEST(RenderScreenshotsRun, TwelvePicturesAndTheClosingLine)
{
    SelfCheckHome home;
    // Only the exact value "1" adds a picture.
    const auto outcome = home.run({{"--render-screenshots", "docs"}, {{"KESTRINE_RENDER_PLAYER", "yes"}}, {}, 180});
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.status, 0) << show(outcome);
    EXPECT_EQ(outcome.lines, QStringList({closingLine + "docs"})) << show(outcome);
    // The exact list also shows that the value "yes" has added no player picture.
    EXPECT_EQ(pictures(home.path("docs")), twelve);
    expectFramedPictures(home.path("docs"));
    // Run from a folder without the icon file: the splash has the built-in icon, not green.
    EXPECT_FALSE(QFileInfo::exists(home.path("resources/kestrine.svg")));
    const QImage splash(QDir(home.path("docs")).filePath("splash.png"));
    // The point lies on the middle column, 82 pixels above the centre line at 880, where the next
    // test finds its green icon.
    const QRgb middle = splash.pixel(1360, 798);
    EXPECT_FALSE(qGreen(middle) > 200 && qRed(middle) < 60) << std::hex << middle;
}

// Also checks that an absolute folder is printed in the closing line just as it was given.
TEST(RenderScreenshotsRun, BothVariablesAddThePermissionAndPlayerPicturesAndTheSplashShowsTheIconFile)
{
    SelfCheckHome home;
    // An icon file in the working folder, plain green, becomes the splash's icon.
    ASSERT_TRUE(QDir().mkpath(QDir(home.temporary()).filePath("resources")));
    QFile icon(QDir(home.temporary()).filePath("resources/kestrine.svg"));
    ASSERT_TRUE(icon.open(QIODevice::WriteOnly));
    icon.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><rect width="64" height="64" fill="#00ff00"/></svg>)");
    icon.close();
    const auto outcome = home.run({{"--render-screenshots", home.path("all")},
                                   {{"KESTRINE_RENDER_PERMISSION_CARD", "1"}, {"KESTRINE_RENDER_PLAYER", "1"}},
                                   {},
                                   180});
    EXPECT_EQ(outcome.status, 0) << show(outcome);
    EXPECT_EQ(outcome.lastLine(), closingLine + home.path("all"));
    QStringList fourteen = twelve;
    fourteen << "library-player.png" << "screen-permission.png";
    // The two names were added at the end, while pictures() returns them sorted, so the list is
    // sorted again before the comparison.
    fourteen.sort();
    EXPECT_EQ(pictures(home.path("all")), fourteen);
    expectFramedPictures(home.path("all"));
    // The icon, 148 points square, sits above the splash's centre (1360, 880).
    const QImage splash(QDir(home.path("all")).filePath("splash.png"));
    // The grid has 45 rows and 30 columns, 1350 samples in all. More than 200 of them must be
    // green, so a few stray pixels do not pass for the icon.
    int green = 0;
    for (int y = 700; y < 880; y += 4)
        for (int x = 1300; x < 1420; x += 4) {
            const QRgb c = splash.pixel(x, y);
            // The condition counts as 1 or 0. All three channels are tested, so white or yellow,
            // which are strong in green as well, add nothing.
            green += qGreen(c) > 200 && qRed(c) < 60 && qBlue(c) < 60;
        }
    EXPECT_GT(green, 200);
}

TEST(RenderScreenshotsRun, AFolderThatCannotBeMadeWritesNothingAndEndsWithOne)
{
    SelfCheckHome home;
    // An empty file named "taken" makes it impossible to create the folder "taken/docs" below it.
    QFile taken(home.path("taken"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    const auto outcome = home.run({{"--render-screenshots", "taken/docs"}, {}, {}, 180});
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.status, 1);
    // Twelve lines for the pictures that were not written and the closing line make 13. The count
    // is asserted because the loop below indexes the lines.
    ASSERT_EQ(outcome.lines.size(), 13) << show(outcome);
    for (int k = 0; k < 12; ++k)
        EXPECT_TRUE(outcome.lines[k].startsWith("not written: taken/docs/")) << show(outcome);
    // The closing line is printed even when no picture was written, so a script has to go by the
    // exit status.
    EXPECT_EQ(outcome.lastLine(), closingLine + "taken/docs");
    // No picture may land in the working folder in place of the one that could not be made.
    EXPECT_EQ(QDir(home.temporary()).entryList({"*.png"}, QDir::Files | QDir::Hidden), QStringList());
}

TEST(RenderScreenshotsRun, WithADisplayNoWindowOfTheProcessIsMapped)
{
    const auto xvfb = test::PrivateXvfb::start();
    // A machine without Xvfb skips the test, but under KESTRINE_CI=1 its absence is a failure, so
    // the check cannot drop out there unnoticed.
    if (!xvfb) {
        if (qEnvironmentVariableIntValue("KESTRINE_CI") == 1)
            FAIL() << "no Xvfb";
        GTEST_SKIP() << "no Xvfb";
    }
    const QString display = QString::fromStdString(xvfb->display());
    SelfCheckHome home;
    std::atomic<bool> done{false};
    SelfCheckOutcome outcome;
    // The program runs in a second thread while this one watches the display. The outcome is
    // written before the atomic flag is set and is read here only after join(), so the two threads
    // never touch it at the same time.
    std::thread run([&] {
        outcome = home.run({{"--render-screenshots", "docs"}, {}, display, 180});
        done = true;
    });
    // Every window the server knows while the pictures are made: none may be mapped.
    int looks = 0;
    QStringList mapped;
    while (!done) {
        const auto tree = test::runTool("xwininfo", {"-display", display, "-root", "-tree"}, 10000);
        for (const QString& row : QString::fromUtf8(tree.out).split('\n')) {
            const QString id = row.trimmed().section(' ', 0, 0);
            // Rows for windows begin with their id. The headings and the root window's own row
            // begin with words and are passed over, which matters because the root is always
            // viewable.
            if (!id.startsWith("0x"))
                continue;
            // The tree does not tell whether a window is mapped, so each id is asked about
            // separately. A window closed in between gives no map state and is not counted.
            const auto info = test::runTool("xwininfo", {"-display", display, "-id", id}, 10000);
            // IsViewable means that the window and all its ancestors are mapped. Windows that were
            // created but not shown are allowed.
            if (QString::fromUtf8(info.out).contains("Map State: IsViewable"))
                mapped << row.trimmed();
        }
        ++looks;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    run.join();
    EXPECT_EQ(outcome.status, 0) << show(outcome);
    EXPECT_EQ(pictures(home.path("docs")).size(), 12);
    // Guards against an empty proof: with a pause of 200 ms after each look, six looks span at
    // least 1.2 s of the run.
    EXPECT_GT(looks, 5);
    EXPECT_TRUE(mapped.isEmpty()) << mapped.join('\n').toStdString();
}

} // namespace
} // namespace kestrine
