// Whole exports: output names, the three roads to the file, and what is left behind.
#include "core/render/VideoEditorExport.h"

#include "core/project/RecordingProject.h"
#include "core/render/EditorError.h"
#include "platform/media/MediaError.h"
#include "support/BrowserPlayback.h"
#include "support/ExportFixtures.h"
#include "support/FileAge.h"
#include "support/GifReadback.h"
#include "support/MediaFixtures.h"
#include "support/StudioFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

using namespace kestrine;
using namespace kestrine::platform::media;
using namespace kestrine::test;

namespace {

QUuid newID() { return QUuid::createUuid(); }

void touch(const QString& path, const QByteArray& content = "x")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// The hidden temporaries of the clean-up road in `folder`.
QStringList hiddenTemporaries(const QString& folder)
{
    return QDir(folder).entryList({ ".kestrine-*" }, QDir::Files | QDir::Hidden);
}

// Every file in `folder`, hidden ones included.
QStringList everything(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// ffprobe reads the file without complaint; its streams' kinds in order.
QStringList acceptedStreams(const QString& path)
{
    QJsonObject json;
    const ToolRun run = ffprobe(path, &json);
    EXPECT_EQ(run.exitCode, 0) << path.toStdString();
    EXPECT_TRUE(run.err.trimmed().isEmpty()) << run.err.toStdString();
    QStringList kinds;
    for (const QJsonValue& s : json["streams"].toArray())
        kinds << s.toObject()["codec_type"].toString();
    return kinds;
}

// The sizes of the video packets ffprobe sees, in file order.
std::vector<int> videoPacketSizes(const QString& path)
{
    const ToolRun run = runTool("ffprobe", { "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=size",
                                             "-of", "csv=p=0", path });
    std::vector<int> sizes;
    for (const QByteArray& line : run.out.split('\n'))
        if (!line.trimmed().isEmpty())
            sizes.push_back(line.trimmed().toInt());
    return sizes;
}

struct Recorded {
    std::mutex mutex;
    std::vector<double> values;
    VideoEditor::Progress callback()
    {
        return [this](double v) {
            std::lock_guard lock(mutex);
            values.push_back(v);
        };
    }
    bool passes(double v) const
    {
        return std::any_of(values.begin(), values.end(), [&](double x) { return std::abs(x - v) < 1e-9; });
    }
};

// A 4 s plain movie shared by the tests: 30 frames a second with a key frame every second, a
// "Microphone" at 440 Hz and a "Computer audio" at 1000 Hz, both enabled.
class ExportTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir;
        PatternMovie m;
        m.endFrame = 120;
        m.keyFrameInterval = 30;
        m.audio = { SoundTrack{ QString("Microphone"), true, { SoundStretch{ 4, 440, 0.25 } } },
            SoundTrack{ QString("Computer audio"), true, { SoundStretch{ 4, 1000, 0.25 } } } };
        writePatternMovie(dir_->filePath("movie.mov"), m);
        m.audio.clear();
        writePatternMovie(dir_->filePath("mute.mov"), m);
    }
    static void TearDownTestSuite() { delete dir_; }

    // A fresh copy of a shared movie in a folder of the test's own.
    QString copy(const char* name)
    {
        const QString path = folder_.filePath(QStringLiteral("take.mov"));
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(dir_->filePath(name), path));
        return path;
    }
    QString out(const char* name) const { return folder_.filePath(QString::fromLatin1(name)); }

    static QTemporaryDir* dir_;
    QTemporaryDir folder_;
};
QTemporaryDir* ExportTest::dir_ = nullptr;

} // namespace

TEST(ExportNames, TagQualityAndCounter)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("Kestrine 2026-01-05 at 10.00.00.mov");
    const QString base = dir.filePath("Kestrine 2026-01-05 at 10.00.00");
    EditSettings s;
    EXPECT_EQ(VideoEditor::suggestedOutputURL(source, s), base + " (trimmed).mp4");
    touch(base + " (trimmed).mp4");
    EXPECT_EQ(VideoEditor::suggestedOutputURL(source, s), base + " (trimmed 2).mp4");
    touch(base + " (trimmed 2).mp4");
    EXPECT_EQ(VideoEditor::suggestedOutputURL(source, s), base + " (trimmed 3).mp4");

    struct Case {
        OutputFormat format;
        ExportQuality quality;
        ExportKind kind;
        const char* name;
    };
    const Case cases[] = {
        { OutputFormat::portrait, ExportQuality::p720, ExportKind::mp4, " (portrait 720p).mp4" },
        { OutputFormat::portrait, ExportQuality::p720, ExportKind::gif, " (portrait).gif" },
        { OutputFormat::square, ExportQuality::p1080, ExportKind::mp4, " (square 1080p).mp4" },
        { OutputFormat::original, ExportQuality::p1080, ExportKind::mp4, " (trimmed 1080p).mp4" },
    };
    for (const Case& c : cases) {
        EditSettings e;
        e.format = c.format;
        e.quality = c.quality;
        e.kind = c.kind;
        EXPECT_EQ(VideoEditor::suggestedOutputURL(source, e), base + c.name);
    }

    // The MP4 left its subtitles: the GIF of the same edit takes a name whose ".srt" is free.
    touch(base + " (trimmed).srt");
    EditSettings gif;
    gif.kind = ExportKind::gif;
    EXPECT_EQ(VideoEditor::suggestedOutputURL(source, gif), base + " (trimmed 2).gif");
    EXPECT_EQ(VideoEditor::subtitlesURL(base + " (trimmed 2).gif"), base + " (trimmed 2).srt");
}

// Exports running at once: each holds its name, and its subtitles' name, until it ends.
TEST(ExportNames, AReservedNameIsNoOtherExportsUntilReleased)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("Demo.mov");
    const QString base = dir.filePath("Demo");
    EditSettings mp4;
    EditSettings gif;
    gif.kind = ExportKind::gif;
    {
        const VideoEditor::OutputReservation first(source, mp4);
        EXPECT_EQ(first.path(), base + " (trimmed).mp4");
        const VideoEditor::OutputReservation second(source, mp4);
        EXPECT_EQ(second.path(), base + " (trimmed 2).mp4");
        // The GIF's subtitles would be the first two's.
        const VideoEditor::OutputReservation third(source, gif);
        EXPECT_EQ(third.path(), base + " (trimmed 3).gif");
        // The suggestion itself looks at the disk only.
        EXPECT_EQ(VideoEditor::suggestedOutputURL(source, mp4), base + " (trimmed).mp4");
        // Names taken on the disk are still passed over.
        touch(base + " (trimmed 4).srt");
        const VideoEditor::OutputReservation fourth(source, mp4);
        EXPECT_EQ(fourth.path(), base + " (trimmed 5).mp4");
    }
    const VideoEditor::OutputReservation again(source, mp4);
    EXPECT_EQ(again.path(), base + " (trimmed).mp4");
}

TEST_F(ExportTest, APlainTrimIsCopiedAndKeepsTheExactRange)
{
    const QString source = copy("movie.mov");
    EditSettings s;
    s.start = 1.5; // between key frames
    s.end = 2.5;
    const QString output = out("trim.mp4");
    Recorded progress;
    EXPECT_EQ(VideoEditor::exportEdit(source, output, s, nullptr, progress.callback()), output);
    EXPECT_EQ(progress.values.back(), 1.0);
    EXPECT_EQ(acceptedStreams(output), (QStringList{ "video", "audio", "audio" }));
    EXPECT_NEAR(probedDuration(output), 1.0, 1.0 / 30);
    std::vector<int> expected;
    for (int f = 45; f < 75; ++f)
        expected.push_back(f);
    EXPECT_EQ(frameNumbers(output), expected);
    // Copied, not encoded again: the output's packets are a run of the source's own (from the
    // key frame before the trim start, the frames before it hidden by an edit list).
    const auto sourcePackets = videoPacketSizes(source);
    const auto outputPackets = videoPacketSizes(output);
    ASSERT_GE(outputPackets.size(), 30u);
    const auto run = std::search(sourcePackets.begin(), sourcePackets.end(), outputPackets.begin(), outputPackets.end());
    EXPECT_NE(run, sourcePackets.end());
}

TEST_F(ExportTest, CutsAndSpeedRangesShortenTheMovie)
{
    const QString source = copy("movie.mov");
    EditSettings s;
    s.cuts = { CutRange{ newID(), 1, 2 } };
    s.speeds = { SpeedRange{ newID(), 2.5, 3.5, 2 } };
    // Kept: [0, 1) 1 s, [2, 2.5) 0.5 s, [2.5, 3.5) at 2× 0.5 s, [3.5, 4) 0.5 s.
    const QString output = out("cut.mp4");
    VideoEditor::exportEdit(source, output, s, nullptr);
    EXPECT_EQ(acceptedStreams(output), (QStringList{ "video", "audio" }));
    EXPECT_NEAR(probedDuration(output), 2.5, 1.0 / 30);
    const auto frames = frameNumbers(output);
    ASSERT_EQ(frames.size(), 75u);
    EXPECT_EQ(frames[29], 29);
    EXPECT_EQ(frames[30], 60); // after the cut
    EXPECT_EQ(frames[45], 75); // the doubled stretch shows every other frame
    EXPECT_EQ(frames[46], 77);
    EXPECT_EQ(frames[74], 119);
}

TEST_F(ExportTest, MicrophoneAndComputerVolumesReachTheMix)
{
    const QString source = copy("movie.mov");
    EditSettings s;
    s.micVolume = 0.5f;
    s.systemVolume = 0.2f;
    const QString output = out("volumes.mp4");
    VideoEditor::exportEdit(source, output, s, nullptr);
    EXPECT_EQ(acceptedStreams(output), (QStringList{ "video", "audio" }));
    const auto sound = readSound(output);
    EXPECT_NEAR(toneAmplitude(sound, 48000, 440, 48000, 144000), 0.125, 0.01);
    EXPECT_NEAR(toneAmplitude(sound, 48000, 1000, 48000, 144000), 0.05, 0.005);
}

TEST_F(ExportTest, ClickSoundsLandAtTheClicksOutputTimes)
{
    const QString movie = out("take.mov");
    StudioTake take;
    take.frames = 150; // 5 s
    take.mainSound = false;
    makeStudioTake(movie, take);
    RecordingTimeline t = RecordingProject::loadTimeline(movie);
    t.clicks = { { 1.0, 0.5, 0.5 }, { 1.03, 0.5, 0.5 }, { 1.07, 0.5, 0.5 }, { 2.5, 0.5, 0.5 }, { 4.0, 0.5, 0.5 } };
    CursorStyle style;
    style.clickSound = true;
    t.cursorStyle = style;
    RecordingProject::save(t, movie);
    const auto studio = StudioSetup::load(movie);
    ASSERT_TRUE(studio);

    EditSettings s;
    s.cuts = { CutRange{ newID(), 2, 3 } };
    const QString output = out("clicks.mp4");
    VideoEditor::exportEdit(movie, output, s, studio);
    EXPECT_EQ(acceptedStreams(output), (QStringList{ "video", "audio" }));
    EXPECT_NEAR(probedDuration(output), 4.0, 1.0 / 30);
    // 1.03 overlaps the first click and 2.5 lies in the cut; 4.0 plays at 3.0.
    const auto starts = onsets(readSound(output), 48000, 0.01f, 0.03);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_NEAR(starts[0], 1.00, 0.004);
    EXPECT_NEAR(starts[1], 1.07, 0.004);
    EXPECT_NEAR(starts[2], 3.00, 0.004);
}

TEST_F(ExportTest, CaptionsAreRetimedIntoTheSubtitleFile)
{
    const QString source = copy("movie.mov");
    EditSettings s;
    s.start = 0.5;
    s.cuts = { CutRange{ newID(), 1.0, 2.0 } };
    s.burnCaptions = false;
    s.captions = { { 0.6, 0.9, "Hello there" }, { 1.5, 2.4, "after the cut" }, { 3.5, 9.0, "to the end" } };
    const QString output = out("captions.mp4");
    VideoEditor::exportEdit(source, output, s, nullptr);
    QFile srt(out("captions.srt"));
    ASSERT_TRUE(srt.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(srt.readAll()),
        "1\n00:00:00,100 --> 00:00:00,400\nHello there\n\n"
        "2\n00:00:00,500 --> 00:00:00,900\nafter the cut\n\n"
        "3\n00:00:02,000 --> 00:00:02,500\nto the end\n");
    EXPECT_EQ(acceptedStreams(output), (QStringList{ "video", "audio" }));

    // A GIF of the same edit gets its subtitles beside it too.
    s.kind = ExportKind::gif;
    s.gif.width = 160;
    s.gif.frameRate = 10;
    const QString gif = out("captions.gif");
    VideoEditor::exportEdit(source, gif, s, nullptr);
    EXPECT_TRUE(QFile::exists(out("captions.srt")));
    EXPECT_EQ(acceptedStreams(gif), QStringList{ "video" });
    const GifReadback read = readGif(gif);
    EXPECT_EQ(read.frames.size(), 25u); // 2.5 s at 10 frames a second
    EXPECT_EQ(read.width, 160);
}

TEST_F(ExportTest, TheCleanUpRoadJoinsPictureAndSound)
{
    // A plain trim: the first sound track cleaned, then joined.
    const QString source = copy("movie.mov");
    EditSettings s;
    s.start = 1;
    s.end = 3;
    s.cleanAudio = true;
    const QString output = out("clean.mp4");
    Recorded plain;
    bool temporariesSeen = false;
    VideoEditor::exportEdit(source, output, s, nullptr, [&](double v) {
        plain.callback()(v);
        temporariesSeen = temporariesSeen || !hiddenTemporaries(folder_.path()).isEmpty();
    });
    EXPECT_TRUE(temporariesSeen);
    EXPECT_TRUE(plain.passes(0.7));
    EXPECT_TRUE(plain.passes(0.85));
    EXPECT_EQ(plain.values.back(), 0.92);
    EXPECT_TRUE(std::is_sorted(plain.values.begin(), plain.values.end()));
    EXPECT_EQ(acceptedStreams(output), (QStringList{ "video", "audio" }));
    EXPECT_NEAR(probedDuration(output), 2.0, 1.0 / 30);
    EXPECT_EQ(hiddenTemporaries(folder_.path()), QStringList());
    // Only the microphone (the first track) is in the cleaned sound.
    const auto sound = readSound(output);
    EXPECT_GT(toneAmplitude(sound, 48000, 440, 9600, 86400), 0.05);
    EXPECT_LT(toneAmplitude(sound, 48000, 1000, 9600, 86400), 0.005);

    // An edited copy: the voice cleaned apart and the computer audio mixed in; no 0.85.
    s.cuts = { CutRange{ newID(), 1.5, 2.0 } };
    const QString edited = out("clean-edit.mp4");
    Recorded copyProgress;
    VideoEditor::exportEdit(source, edited, s, nullptr, copyProgress.callback());
    EXPECT_TRUE(copyProgress.passes(0.7));
    EXPECT_FALSE(copyProgress.passes(0.85));
    EXPECT_EQ(copyProgress.values.back(), 0.92);
    EXPECT_EQ(acceptedStreams(edited), (QStringList{ "video", "audio" }));
    EXPECT_NEAR(probedDuration(edited), 1.5, 1.0 / 30);
    const auto mixed = readSound(edited);
    EXPECT_GT(toneAmplitude(mixed, 48000, 440, 9600, 57600), 0.05);
    EXPECT_NEAR(toneAmplitude(mixed, 48000, 1000, 9600, 57600), 0.25, 0.02);
    EXPECT_EQ(hiddenTemporaries(folder_.path()), QStringList());

    // No sound at all: straight to the output, no temporaries ever made.
    const QString mute = copy("mute.mov");
    bool madeAny = false;
    const QString straight = out("straight.mp4");
    VideoEditor::exportEdit(mute, straight, s, nullptr, [&](double) {
        madeAny = madeAny || !hiddenTemporaries(folder_.path()).isEmpty();
    });
    EXPECT_FALSE(madeAny);
    EXPECT_EQ(acceptedStreams(straight), QStringList{ "video" });
}

TEST_F(ExportTest, AFailedOrStoppedExportLeavesNoOutputAndTheEarlierFile)
{
    // An edit that can't be prepared writes nothing at all, not even its subtitles.
    EditSettings empty;
    empty.start = 2;
    empty.end = 2.04;
    empty.captions = { { 2, 2.04, "words" } };
    const QString source0 = copy("movie.mov");
    EXPECT_THROW(VideoEditor::exportEdit(source0, out("empty.mp4"), empty, nullptr), EditorError);
    EXPECT_EQ(everything(folder_.path()), QStringList{ "take.mov" });

    // The sound clean-up fails (the movie vanishes once the picture is made): no hidden files,
    // no new output.
    QString source = copy("movie.mov");
    EditSettings s;
    s.start = 1;
    s.end = 3;
    s.cleanAudio = true;
    const QString output = out("failed.mp4");
    EXPECT_ANY_THROW(VideoEditor::exportEdit(source, output, s, nullptr, [&](double v) {
        if (v >= 0.7)
            QFile::remove(source);
    }));
    EXPECT_EQ(everything(folder_.path()), QStringList());

    // The same over an earlier export, with captions: the earlier movie is kept as it was.
    source = copy("movie.mov");
    const QByteArray sourceDigest = fileDigest(source);
    touch(output, "an earlier export");
    s.captions = { { 1.2, 1.8, "words" } };
    std::stop_source stop;
    EXPECT_THROW(VideoEditor::exportEdit(source, output, s, nullptr, [&](double v) {
        if (v >= 0.3)
            stop.request_stop();
    }, stop.get_token()), MediaError);
    QFile earlier(output);
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "an earlier export");
    EXPECT_EQ(fileDigest(source), sourceDigest);
    // What is left: the source and the earlier movie; no subtitles without their movie.
    EXPECT_EQ(everything(folder_.path()), (QStringList{ "failed.mp4", "take.mov" }));

    // A GIF stopped after its first frame: the earlier GIF stays, nothing half-written beside it.
    touch(out("stopped.gif"), "an earlier GIF");
    EditSettings gif;
    gif.kind = ExportKind::gif;
    gif.gif.width = 160;
    std::stop_source stopGif;
    EXPECT_THROW(VideoEditor::exportEdit(source, out("stopped.gif"), gif, nullptr, [&](double) { stopGif.request_stop(); },
                     stopGif.get_token()),
        MediaError);
    QFile earlierGif(out("stopped.gif"));
    ASSERT_TRUE(earlierGif.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlierGif.readAll(), "an earlier GIF");
    EXPECT_EQ(everything(folder_.path()), (QStringList{ "failed.mp4", "stopped.gif", "take.mov" }));
    EXPECT_EQ(fileDigest(source), sourceDigest);
}

TEST_F(ExportTest, SubtitlesAreReplacedOnlyTogetherWithTheirMovie)
{
    struct Road {
        const char* output;
        ExportKind kind;
        bool cleanAudio;
        bool failing; // the sound clean-up fails (the source vanishes); else the export is stopped
    };
    const Road roads[] = {
        { "straight.mp4", ExportKind::mp4, false, false },
        { "cleaned.mp4", ExportKind::mp4, true, false },
        { "cleaned-failed.mp4", ExportKind::mp4, true, true },
        { "animated.gif", ExportKind::gif, false, false },
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.output);
        const QString output = out(road.output);
        const QString subtitles = VideoEditor::subtitlesURL(output);
        // Nothing in the folder but the export's two files (and the source).
        const auto onlyTheExport = [&] {
            QStringList names = everything(folder_.path());
            names.removeAll(QStringLiteral("take.mov"));
            QStringList expected{ QFileInfo(output).fileName(), QFileInfo(subtitles).fileName() };
            expected.sort();
            EXPECT_EQ(names, expected);
        };
        touch(output, "an earlier export");
        touch(subtitles, "1\n00:00:00,000 --> 00:00:01,000\nthe earlier words\n");
        const QByteArray movieDigest = fileDigest(output);
        const QByteArray subtitlesDigest = fileDigest(subtitles);

        EditSettings s;
        s.kind = road.kind;
        s.cleanAudio = road.cleanAudio;
        s.start = 1;
        s.end = 3;
        // Slowed down: an edited copy, encoded long enough to be stopped on the way.
        s.speeds = { SpeedRange{ newID(), 1, 3, 0.25 } };
        s.gif.width = 160;
        s.gif.frameRate = 10;
        s.captions = { { 1.2, 1.8, "the new words" } };
        const QString source = copy("movie.mov");
        std::stop_source stop;
        EXPECT_ANY_THROW(VideoEditor::exportEdit(source, output, s, nullptr, [&](double v) {
            if (road.failing && v >= 0.7)
                QFile::remove(source);
            if (!road.failing)
                stop.request_stop();
        }, stop.get_token()));
        EXPECT_EQ(fileDigest(output), movieDigest);
        EXPECT_EQ(fileDigest(subtitles), subtitlesDigest);
        onlyTheExport();

        // A complete export replaces both.
        VideoEditor::exportEdit(copy("movie.mov"), output, s, nullptr);
        EXPECT_EQ(acceptedStreams(output).value(0), QStringLiteral("video"));
        QFile srt(subtitles);
        ASSERT_TRUE(srt.open(QIODevice::ReadOnly));
        EXPECT_EQ(srt.readAll(), "1\n00:00:00,800 --> 00:00:03,200\nthe new words\n");
        onlyTheExport();
        QFile::remove(output);
        QFile::remove(subtitles);
    }
}

TEST_F(ExportTest, AnExportSweepsItsFolderOfOldLeftovers)
{
    const QString source = copy("movie.mov");
    const QString uuid = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    const QStringList old = { ".kestrine-video-" + uuid + ".mp4", ".kestrine-audio-" + uuid + ".m4a",
                              ".kestrine-voice-" + uuid + ".caf", ".swept.mp4.export-" + uuid.toLower(),
                              ".swept.srt.0123abcd.tmp" };
    for (const QString& name : old)
        writeAgedFile(folder_.filePath(name), longAgo);
    // Another export may be writing these right now; and the recovery's files are its own.
    const QString recent = ".kestrine-video-" + QString(uuid).replace(QLatin1Char('0'), QLatin1Char('1')) + ".mp4";
    writeAgedFile(folder_.filePath(recent), lately);
    writeAgedFile(folder_.filePath(".recovering-take.mov"), longAgo);

    VideoEditor::exportEdit(source, out("swept.mp4"), EditSettings{}, nullptr);
    EXPECT_EQ(everything(folder_.path()),
              (QStringList{ recent, ".recovering-take.mov", "swept.mp4", "take.mov" }));
}

TEST_F(ExportTest, AnExportNeverReplacesItsOwnInputs)
{
    const QString movie = out("take.mov");
    makeStudioTake(movie, StudioTake{});
    const auto studio = StudioSetup::load(movie);
    ASSERT_TRUE(studio);
    const QByteArray movieDigest = fileDigest(movie);
    const QByteArray sourceDigest = fileDigest(RecordingProject::sourceURL(movie));
    EditSettings s;
    s.captions = { { 0.2, 0.8, "words" } };
    for (const QString& target : { movie, RecordingProject::sourceURL(movie), RecordingProject::timelineURL(movie) }) {
        try {
            VideoEditor::exportEdit(movie, target, s, studio);
            ADD_FAILURE() << "exported over " << target.toStdString();
        } catch (const EditorError& e) {
            EXPECT_EQ(e.kind(), EditorError::Kind::cannotExport);
        }
    }
    EXPECT_EQ(fileDigest(movie), movieDigest);
    EXPECT_EQ(fileDigest(RecordingProject::sourceURL(movie)), sourceDigest);
    EXPECT_TRUE(RecordingProject::exists(movie));
}

TEST_F(ExportTest, AnExportedMovieReplacesAnEarlierOneAndPlaysInABrowser)
{
    const QString source = copy("movie.mov");
    const QString output = out("played.mp4");
    touch(output, "an earlier export");
    EditSettings s;
    s.cuts = { CutRange{ newID(), 1, 2 } };
    VideoEditor::exportEdit(source, output, s, nullptr);
    EXPECT_EQ(acceptedStreams(output), (QStringList{ "video", "audio" }));
    EXPECT_EQ(everything(folder_.path()), (QStringList{ "played.mp4", "take.mov" }));

    if (chromiumProgram().isEmpty())
        GTEST_SKIP() << "Chromium is not installed";
    const auto played = playInBrowser(output, 1.5);
    ASSERT_TRUE(played.has_value()) << "the browser did not answer";
    EXPECT_TRUE(played->error.isEmpty()) << played->error.toStdString();
    EXPECT_NEAR(played->duration, 3.0, 1.0 / 30);
    EXPECT_EQ(played->width, 320);
    EXPECT_EQ(played->height, 240);
    // Output 1.5 s is source 2.5 s: frame 75.
    EXPECT_NEAR(played->frameNumber, 75, 1);
}

TEST(ExportJoin, SoundIsCutAtThePictureEnd)
{
    QTemporaryDir dir;
    PatternMovie picture;
    picture.endFrame = 60; // 2 s
    writePatternMovie(dir.filePath("picture.mov"), picture);
    PatternMovie sound;
    sound.type = FileType::m4a;
    sound.video = false;
    sound.audio = { SoundTrack{ std::nullopt, true, { SoundStretch{ 3, 440, 0.25 } } } };
    writePatternMovie(dir.filePath("long.m4a"), sound);
    sound.audio = { SoundTrack{ std::nullopt, true, { SoundStretch{ 1, 440, 0.25 } } } };
    writePatternMovie(dir.filePath("short.m4a"), sound);

    auto streamSeconds = [](const QString& path, const char* kind) {
        QJsonObject json;
        ffprobe(path, &json);
        for (const QJsonValue& s : json["streams"].toArray())
            if (s.toObject()["codec_type"].toString() == kind)
                return s.toObject()["duration"].toString().toDouble();
        return -1.0;
    };
    // A longer sound stops with the picture (within one sound packet of 1024 samples).
    const QString cut = dir.filePath("cut.mp4");
    EXPECT_EQ(VideoEditor::mux(dir.filePath("picture.mov"), dir.filePath("long.m4a"), cut), cut);
    EXPECT_EQ(acceptedStreams(cut), (QStringList{ "video", "audio" }));
    EXPECT_NEAR(streamSeconds(cut, "video"), 2.0, 1.0 / 30);
    EXPECT_LE(streamSeconds(cut, "audio"), 2.0 + 1024.0 / 48000 + 1e-3);
    EXPECT_GE(streamSeconds(cut, "audio"), 2.0 - 1024.0 / 48000);
    // A shorter one leaves the end silent.
    const QString quiet = dir.filePath("quiet.mp4");
    VideoEditor::mux(dir.filePath("picture.mov"), dir.filePath("short.m4a"), quiet);
    EXPECT_NEAR(streamSeconds(quiet, "audio"), 1.0, 0.03);
    EXPECT_NEAR(probedDuration(quiet), 2.0, 1.0 / 30);

    // A file without the track it should give.
    try {
        VideoEditor::mux(dir.filePath("picture.mov"), dir.filePath("picture.mov"), dir.filePath("none.mp4"));
        FAIL() << "joined without sound";
    } catch (const EditorError& e) {
        EXPECT_EQ(e.reason(), "missing track while joining audio and video");
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("none.mp4")));
}
