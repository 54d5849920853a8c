// Takes through the real recorder model, capture engine, screen capture and mixdown on the
// synthetic devices, in a temporary home: what the files say, read by clients we did not write.
#include "RecorderFakes.h"

#include "core/audio/AudioMixdown.h"
#include "core/project/RecordingLibrary.h"
#include "core/project/RecordingProject.h"
#include "core/project/RecordingRecovery.h"
#include "platform/capture/SyntheticChoice.h"
#include "platform/media/Asset.h"
#include "support/MediaFixtures.h"
#include "support/TestFiles.h"
#include "support/WriterFixtures.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QWidget>

namespace kestrine::test {
namespace {

// Runs the main loop for `seconds` of real time, or until `done` answers yes.
bool runFor(double seconds, const std::function<bool()>& done = {})
{
    QDeadlineTimer deadline(qint64(seconds * 1000));
    while (!deadline.hasExpired()) {
        if (done && done())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done && done();
}

class RecorderRealTake : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("KESTRINE_SYNTHETIC_DEVICES", "1");
        if (!(platform::capture::SyntheticChoice::current() == platform::capture::SyntheticChoice::all()))
            GTEST_SKIP() << "the devices of this process were chosen before the test set them";
        services = RecorderServices::system();
        services.sounds = sounds;
        services.activity = activity;
        services.recordingsFolder = home.path() + QStringLiteral("/Recordings");
        services.presetsURL = home.path() + QStringLiteral("/presets.json");
        defaults = std::make_unique<platform::UserDefaults>(home.path() + QStringLiteral("/recorder.conf"));
        logMark = int(logLinesWith(QString()).size());
    }
    void TearDown() override
    {
        model.reset();
        settle();
    }

    RecorderModel& started(RecordingMode mode)
    {
        defaults->setString(QStringLiteral("mode"), rawValue(mode));
        model = std::make_unique<RecorderModel>(services, defaults.get());
        bool done = false;
        model->start([&] { done = true; });
        EXPECT_TRUE(runFor(30, [&] { return done; })) << "start() did not end";
        window.show();
        model->setMainWindow(&window);
        return *model;
    }
    bool awaitIdle(double seconds = 60)
    {
        return runFor(seconds, [this] { return !model->isRecording() && !model->isBusy(); });
    }
    QStringList logged(const QString& part) const { return logLinesWith(QString()).mid(logMark).filter(part); }

    TempHome home;
    std::shared_ptr<RecorderClock> clock = RecorderClock::system();
    std::shared_ptr<FakeSounds> sounds = std::make_shared<FakeSounds>(clock);
    std::shared_ptr<FakeActivity> activity = std::make_shared<FakeActivity>();
    RecorderServices services;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<RecorderModel> model;
    QWidget window;
    int logMark = 0;
};

TEST_F(RecorderRealTake, AComposedScreenTakeOfThreeSecondsIsSavedWithItsProjectAndMix)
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
    ASSERT_GT(timeline.sampleTimes.size(), 30u);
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

} // namespace
} // namespace kestrine::test
