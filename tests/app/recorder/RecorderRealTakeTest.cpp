// Takes through the real recorder model, capture engine, screen capture and mixdown on the
// synthetic devices, in a temporary home: what the files say, read by clients we did not write.
#include "RealRecorderFixture.h"

#include "app/recorder/TakeCheckpoints.h"
#include "core/audio/AudioMixdown.h"
#include "core/project/RecordingLibrary.h"
#include "core/project/RecordingProject.h"
#include "core/project/RecordingRecovery.h"
#include "platform/capture/SyntheticChoice.h"
#include "platform/capture/synthetic/SyntheticDisplays.h"
#include "platform/media/Asset.h"
#include "support/MainLoop.h"
#include "support/MediaFixtures.h"
#include "support/PrivatePulse.h"
#include "support/TestFiles.h"
#include "support/WriterFixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QWidget>

namespace kestrine::test {
namespace {

// Every device synthetic.
class RealTimeRecorderTake : public RealRecorderFixture {
protected:
    RealTimeRecorderTake() : RealRecorderFixture(QStringLiteral("1")) {}
};

TEST_F(RealTimeRecorderTake, AComposedScreenTakeOfThreeSecondsIsSavedWithItsProjectAndMix)
{
    RecorderModel& m = started(RecordingMode::screen);
    m.setSystemAudio(true);
    m.setScreenBackdrop(true);

    m.toggleRecording();
    ASSERT_TRUE(runFor(30, [&] { return m.isRecording(); })) << "the take did not start";
    const QString movie = *m.currentRecordingURL();
    EXPECT_TRUE(QFile::exists(RecordingRecovery::markerURL(movie)));
    EXPECT_TRUE(m.hud().isVisible());
    EXPECT_FALSE(window.isVisible());
    ASSERT_TRUE(m.captureSize());
    const QSizeF captureSize = *m.captureSize();
    EXPECT_EQ(captureSize, QSizeF(1920, 1080));
    runFor(3);
    m.toggleRecording();
    ASSERT_TRUE(awaitIdle()) << "the stop did not end";

    // The movie, named as new recordings are, is the newest of the recent list.
    ASSERT_FALSE(m.recent().isEmpty());
    EXPECT_EQ(m.recent()[0], movie);
    const QString file = QFileInfo(movie).fileName();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Kestrine \\d{4}-\\d\\d-\\d\\d at \\d\\d\\.\\d\\d\\.\\d\\d\\.mov$")).match(file).hasMatch());
    EXPECT_FALSE(QFile::exists(RecordingRecovery::markerURL(movie)));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(m.hud().isVisible());

    // ffprobe: one picture at the capture's size, about 3 s; three sound tracks, one enabled.
    QJsonObject format;
    const QJsonArray streams = ffprobeStreams(movie, &format);
    int video = 0, audio = 0, enabled = 0;
    for (const auto& value : streams) {
        const QJsonObject stream = value.toObject();
        if (stream.value("codec_type").toString() == "video") {
            ++video;
            EXPECT_EQ(stream.value("width").toInt(), int(captureSize.width()));
            EXPECT_EQ(stream.value("height").toInt(), int(captureSize.height()));
        } else if (stream.value("codec_type").toString() == "audio") {
            ++audio;
            enabled += stream.value("disposition").toObject().value("default").toInt();
        }
    }
    EXPECT_EQ(video, 1);
    EXPECT_EQ(audio, 3);
    EXPECT_EQ(enabled, 1);
    const double seconds = format.value("duration").toString().toDouble();
    EXPECT_NEAR(seconds, 3.0, 0.6);
    const auto tracks = platform::media::Asset::make(movie)->tracks(platform::media::MediaType::audio);
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(AudioMixdown::title(tracks[0]), AudioMixdown::mixTitle);
    EXPECT_TRUE(tracks[0].isEnabled);
    std::set<QString> sources;
    for (std::size_t i = 1; i < tracks.size(); ++i) {
        EXPECT_FALSE(tracks[i].isEnabled);
        sources.insert(AudioMixdown::title(tracks[i]).value_or(QString()));
    }
    EXPECT_EQ(sources, (std::set<QString>{AudioMixdown::micTitle, AudioMixdown::systemTitle}));

    // The project: a timeline JSON reads, its samples rise, its length is the movie's within two
    // frames; the source movie has the screen and the camera; the background picture is there.
    const ToolRun json = runTool(QStringLiteral("python3"), {"-m", "json.tool", RecordingProject::timelineURL(movie)});
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    const RecordingTimeline timeline = RecordingProject::loadTimeline(movie);
    // A sample with every composed frame: ninety on a quiet machine, as many as the machine
    // composed on a busy one (the frame rate is the benchmarks' to measure).
    ASSERT_GE(timeline.sampleTimes.size(), 15u);
    EXPECT_TRUE(std::is_sorted(timeline.sampleTimes.begin(), timeline.sampleTimes.end(), std::less_equal<double>()));
    EXPECT_NEAR(timeline.duration, seconds, 2.0 / 30);
    const auto sourceTracks = platform::media::Asset::make(RecordingProject::sourceURL(movie))->tracks(platform::media::MediaType::video);
    std::vector<QString> sourceTitles;
    for (const auto& track : sourceTracks)
        sourceTitles.push_back(AudioMixdown::title(track).value_or(QString()));
    EXPECT_EQ(sourceTitles, (std::vector<QString>{QStringLiteral("Screen"), QStringLiteral("Camera")}));
    EXPECT_TRUE(QFile::exists(RecordingProject::backdropURL(movie)));

    // The notice, the sounds (the start waited for), the activity and the log in order.
    ASSERT_TRUE(m.notice());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Saved 00:0[234] recording: ")).match(m.notice()->text).hasMatch())
        << m.notice()->text.toStdString();
    EXPECT_TRUE(m.notice()->text.endsWith(file));
    EXPECT_EQ(sounds->played, (std::vector<FeedbackSound>{FeedbackSound::recordStart, FeedbackSound::recordStop}));
    EXPECT_EQ(sounds->limits, std::vector<double>{1.0});
    EXPECT_EQ(activity->reasons.size(), 1u);
    EXPECT_EQ(*activity->ended, 1);
    const QStringList lines = logged(QString());
    int last = -1;
    for (const QString& start : {QStringLiteral("screen capture started 1920x1080 source=Entire screen zoom=off"),
                                 QStringLiteral("record start: ") + file + QStringLiteral(" mode=screen camera=Synthetic Camera"),
                                 QStringLiteral("record stats: "), QStringLiteral("editor project saved: "),
                                 QStringLiteral("audio mixed: mic + computer audio"), QStringLiteral("record saved: ") + file}) {
        SCOPED_TRACE(start.toStdString());
        int at = -1;
        for (int i = last + 1; i < lines.size() && at < 0; ++i)
            if (lines[i].startsWith(start))
                at = i;
        EXPECT_GT(at, last);
        last = std::max(last, at);
    }
}

// A camera take that records the computer's sound through a screen capture: 1 s, a pause of 2 s,
// 1 s more; the pause is cut out of the movie.
TEST_F(RealTimeRecorderTake, ACameraTakeWithComputerAudioLeavesItsPauseOut)
{
    RecorderModel& m = started(RecordingMode::camera);
    m.setSystemAudio(true);
    m.toggleRecording();
    ASSERT_TRUE(runFor(30, [&] { return m.isRecording(); })) << "the take did not start";
    const QString movie = *m.currentRecordingURL();
    EXPECT_TRUE(m.canSwitchScene());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(RecorderModelAccess::hasScreenCapture(m));
    // The clock's whole seconds, not the wall's, decide when to pause and to stop.
    ASSERT_TRUE(runFor(10, [&] { return m.elapsed() >= 1; }));
    m.togglePause();
    runFor(2);
    EXPECT_LT(m.elapsed(), 2);
    m.togglePause();
    ASSERT_TRUE(runFor(10, [&] { return m.elapsed() >= 2; }));
    m.toggleRecording();
    ASSERT_TRUE(awaitIdle()) << "the stop did not end";

    QJsonObject format;
    const QJsonArray streams = ffprobeStreams(movie, &format);
    // About 2 s recorded; a loaded machine writes fewer frames, never more. With the pause left
    // in it would last past 4 s.
    const double duration = format.value("duration").toString().toDouble();
    EXPECT_GT(duration, 1.0);
    EXPECT_LT(duration, 3.25);
    int audio = 0;
    for (const auto& value : streams)
        audio += value.toObject().value("codec_type").toString() == "audio";
    EXPECT_EQ(audio, 3);
    EXPECT_EQ(logged(QStringLiteral("record paused at ")), QStringList{QStringLiteral("record paused at 00:01")});
    EXPECT_EQ(logged(QStringLiteral("record resumed")).size(), 1);
    EXPECT_EQ(logged(QStringLiteral("record start: ")).value(0).section(QStringLiteral(" mode="), 1),
              QStringLiteral("camera camera=Synthetic Camera mic=Synthetic Microphone computerAudio=true"));
    EXPECT_EQ(logged(QStringLiteral("audio mixed: mic + computer audio")).size(), 1);
    EXPECT_EQ(sounds->played, (std::vector<FeedbackSound>{FeedbackSound::recordStart, FeedbackSound::pause,
                                                         FeedbackSound::resume, FeedbackSound::recordStop}));
}

// The recorded display goes away mid-take: the take ends as a normal stop, is saved, and the
// last word is the warning that the system stopped the recording.
TEST_F(RealTimeRecorderTake, ADisplayThatGoesAwayEndsTheTakeAsANormalStop)
{
    RecorderModel& m = started(RecordingMode::screen);
    m.toggleRecording();
    ASSERT_TRUE(runFor(30, [&] { return m.isRecording(); })) << "the take did not start";
    const QString movie = *m.currentRecordingURL();
    // A second of pictures on disk, however long a busy machine takes to draw them.
    QElapsedTimer probed;
    ASSERT_TRUE(runFor(30, [&] {
        if (probed.isValid() && probed.elapsed() < 200)
            return false;
        probed.start();
        QJsonObject probe;
        return test::ffprobe(movie, &probe).exitCode == 0
            && probe["format"].toObject()["duration"].toString().toDouble() >= 1;
    })) << "the take wrote no second of pictures";
    platform::capture::SyntheticDisplays::removeDisplay(services.screens->mainDisplayID());
    ASSERT_TRUE(runFor(10, [&] { return !m.isRecording(); })) << "the take went on";
    ASSERT_TRUE(awaitIdle());

    EXPECT_EQ(logged(QStringLiteral("screen capture stopped by system: ")).size(), 1);
    EXPECT_EQ(logged(QStringLiteral("record saved: ") + QFileInfo(movie).fileName()).size(), 1);
    EXPECT_FALSE(QFile::exists(RecordingRecovery::markerURL(movie)));
    QJsonObject format;
    ffprobeStreams(movie, &format);
    EXPECT_GT(format.value("duration").toString().toDouble(), 0.9);
    ASSERT_TRUE(m.notice());
    EXPECT_EQ(m.notice()->kind, Notice::Kind::warning);
    EXPECT_TRUE(m.notice()->text.startsWith(QStringLiteral("The system stopped the screen recording")));
    EXPECT_TRUE(m.notice()->text.endsWith(QStringLiteral(". What was recorded is saved.")));
    EXPECT_EQ(sounds->played, (std::vector<FeedbackSound>{FeedbackSound::recordStart, FeedbackSound::recordStop,
                                                         FeedbackSound::problem}));
    EXPECT_TRUE(window.isVisible());
}

// The recordings folder stops being usable mid-take: moved away with a plain file left in its
// place, as a user or a sync tool might (permissions cannot do it here: the tests run as root).
// The warning comes during the take, from the next fragment's check; the take still finishes into
// the moved folder, whose marker the stop could not reach. With the folder back, the next start
// finds a cleanly finished take: it is left as it is and not reported as recovered.
TEST_F(RealTimeRecorderTake, AFolderReplacedMidTakeIsWarnedOfAndTheFinishedTakeIsNotRecovered)
{
    RecorderModel& m = started(RecordingMode::screen);
    m.toggleRecording();
    ASSERT_TRUE(runFor(30, [&] { return m.isRecording(); })) << "the take did not start";
    const QString movie = *m.currentRecordingURL();
    const QString folder = services.recordingsFolder;
    // The first fragment's checkpoint has saved the timeline: the folder was fine until now.
    ASSERT_TRUE(runFor(30, [&] { return QFile::exists(RecordingProject::timelineURL(movie)); }));
    EXPECT_TRUE(noticeTexts().filter(QStringLiteral("recordings folder")).isEmpty());

    const QString away = folder + QStringLiteral(".away");
    ASSERT_TRUE(QDir().rename(folder, away));
    {
        QFile plain(folder);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    const QString warning = TakeCheckpoints::folderWarning(folder);
    EXPECT_TRUE(runFor(40, [&] { return noticeTexts().contains(warning); })) << noticeTexts().join('\n').toStdString();
    EXPECT_TRUE(m.isRecording()) << "the take ended before its warning";
    m.toggleRecording();
    ASSERT_TRUE(awaitIdle()) << "the stop did not end";
    EXPECT_EQ(noticeTexts().count(warning), 1);
    EXPECT_EQ(logged(QStringLiteral("recordings folder unusable during the take")).size(), 1);

    // The folder comes back as it was, with the finished take and the marker the stop left.
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().rename(away, folder));
    ASSERT_TRUE(QFile::exists(RecordingRecovery::markerURL(movie)));
    const qint64 size = QFileInfo(movie).size();
    QJsonObject format;
    ffprobeStreams(movie, &format);
    EXPECT_GT(format.value("duration").toString().toDouble(), 1.0);

    // The next start.
    model.reset();
    notices.clear();
    started(RecordingMode::screen);
    ASSERT_TRUE(runFor(10, [&] { return !QFile::exists(RecordingRecovery::markerURL(movie)); })) << "the marker stayed";
    runFor(0.5);
    EXPECT_TRUE(noticeTexts().filter(QStringLiteral("Recovered")).isEmpty()) << noticeTexts().join('\n').toStdString();
    EXPECT_TRUE(logged(QStringLiteral("recovered ")).isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("interrupted take")).isEmpty());
    EXPECT_EQ(QFileInfo(movie).size(), size) << "the finished take was rewritten";
}

// The recordings volume fills up mid-take, for real: a small tmpfs in a private mount namespace
// (unshare -Urm needs no privileges), filled by the take's own process while it records. The
// writer stops inside a fragment, and the volume has no room for a repaired copy: the take is
// kept with everything that was on the disk, and players read it.
TEST(RecorderDiskFull, AFullVolumeStopsTheTakeWithTheWritersErrorAndKeepsWhatWasWritten)
{
    const ToolRun probe = runTool(QStringLiteral("unshare"), {"-Urm", "true"}, 10000);
    if (probe.exitCode != 0) {
        if (missingComponentFails())
            FAIL() << "unshare -Urm does not work here: " << probe.err.toStdString();
        GTEST_SKIP() << "unshare -Urm does not work here: " << probe.err.toStdString();
    }
    // The take's process shares this test's home, and so its log.
    ScratchDir scratch;
    const QString folder = scratch.path() + QStringLiteral("/Recordings");
    QDir().mkpath(folder);
    const LogSince logged;

    QProcess take;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTRINE_SYNTHETIC_DEVICES"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    take.setProcessEnvironment(env);
    take.start(QStringLiteral("unshare"),
               {"-Urm", "sh", "-c", "mount -t tmpfs -o size=24m tmpfs \"$0\" && exec \"$1\" \"$0\"", folder,
                QStringLiteral(KESTRINE_DISK_FULL_TAKE)});
    ASSERT_TRUE(take.waitForFinished(120000));
    const QString out = QString::fromUtf8(take.readAllStandardOutput());
    ASSERT_EQ(take.exitCode(), 0) << out.toStdString() << take.readAllStandardError().toStdString();

    std::map<QString, QString> said;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        said[line.section(QStringLiteral(": "), 0, 0)] = line.section(QStringLiteral(": "), 1);
    EXPECT_EQ(said["recording"], QStringLiteral("false"));
    EXPECT_EQ(said["alive"], QStringLiteral("yes"));
    EXPECT_EQ(said["marker"], QStringLiteral("absent"));
    EXPECT_TRUE(said["notice"].startsWith(QStringLiteral("Writing the recording failed: "))) << said["notice"].toStdString();
    EXPECT_TRUE(said["notice"].contains(QStringLiteral("No space left on device"))) << said["notice"].toStdString();
    EXPECT_TRUE(said["notice"].endsWith(QStringLiteral(" Everything up to the problem was saved."))) << said["notice"].toStdString();
    const QStringList lines = logged(QString());
    EXPECT_EQ(lines.filter(QStringLiteral("writer failed: ")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("record stop failed: ")).size(), 1);
    EXPECT_TRUE(lines.filter(QStringLiteral("record saved: ")).isEmpty());
    // The movie survives, read by ffprobe inside the namespace, with at least what was on the disk
    // when it filled (two fragments, 6 s) and no more than the take ran.
    bool written = false, probed = false;
    const double before = said["written"].toDouble(&written);
    const double movie = said["movie"].toDouble(&probed);
    ASSERT_TRUE(written) << said["written"].toStdString();
    ASSERT_TRUE(probed) << said["movie"].toStdString();
    EXPECT_GT(before, 5.0);
    EXPECT_GE(movie, before - 0.1);
    EXPECT_LT(movie, 12.0);
}

} // namespace
} // namespace kestrine::test
