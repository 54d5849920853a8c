// Real screen takes on the synthetic devices, killed with SIGKILL after one, two and three movie
// fragments: the next start's recovery gives each take back as a recording, its project
// repaired with it, the timeline ending within one fragment of the movie's end and every pointer
// shape it names there as a picture.
#include "core/project/RecordingProject.h"
#include "core/project/RecordingRecovery.h"
#include "core/render/StudioSetup.h"
#include "platform/foundation/FileOps.h"
#include "platform/image/ImageFile.h"
#include "platform/media/Asset.h"
#include "support/ExportFixtures.h"
#include "support/RecordingTrash.h"
#include "support/ScratchDir.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

namespace kestrine::test {
namespace {

constexpr double kFragment = 5; // seconds between movie fragments after the first

TEST(RecorderCrashTakeRealTime, ATakeKilledAfterOneTwoOrThreeFragmentsComesBackAsARecording)
{
    ScratchDir scratch;
    InstalledRecordingTrash trash;
    struct Run {
        int fragments;
        QString folder;
        std::unique_ptr<QProcess> process;
    };
    std::vector<Run> runs;
    // The three takes run at once, each in a folder of its own.
    for (int fragments : {1, 2, 3}) {
        Run run{fragments, scratch.path() + QStringLiteral("/take-%1/Recordings").arg(fragments), std::make_unique<QProcess>()};
        QDir().mkpath(run.folder);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTRINE_SYNTHETIC_DEVICES"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        run.process->setProcessEnvironment(env);
        run.process->start(QStringLiteral(KESTRINE_CRASH_TAKE), {run.folder, QString::number(fragments)});
        runs.push_back(std::move(run));
    }
    for (Run& run : runs) {
        SCOPED_TRACE(run.fragments);
        ASSERT_TRUE(run.process->waitForFinished(55000));
        const QString out = QString::fromUtf8(run.process->readAllStandardOutput());
        ASSERT_EQ(run.process->exitStatus(), QProcess::CrashExit) << out.toStdString()
                                                                  << run.process->readAllStandardError().toStdString();
        const QString movie = out.section(QStringLiteral("movie: "), 1).trimmed();
        ASSERT_FALSE(movie.isEmpty()) << out.toStdString();
        ASSERT_TRUE(QFileInfo::exists(RecordingRecovery::markerURL(movie)));
        ASSERT_TRUE(QFileInfo::exists(RecordingProject::sourceURL(movie)));

        // The next start.
        const std::vector<RecordingRecovery::Outcome> outcomes = RecordingRecovery::recoverAll(run.folder);
        ASSERT_EQ(outcomes.size(), 1u);
        const auto* recovered = std::get_if<RecordingRecovery::Recovered>(&outcomes[0]);
        ASSERT_TRUE(recovered);
        EXPECT_EQ(recovered->url, movie);
        EXPECT_GT(recovered->seconds, 1 + kFragment * (run.fragments - 1) - 0.5);

        // It opens as a recording: its project is whole.
        std::shared_ptr<const StudioSetup> setup;
        EXPECT_NO_THROW(setup = StudioSetup::load(movie));
        EXPECT_TRUE(setup) << "the recovered take opens as a plain movie";
        const RecordingTimeline timeline = RecordingProject::loadTimeline(movie);
        const double movieSeconds = platform::media::Asset::make(movie)->duration().seconds();
        EXPECT_LE(std::abs(movieSeconds - timeline.duration), kFragment) << movieSeconds << " " << timeline.duration;
        ASSERT_FALSE(timeline.sampleTimes.empty());
        EXPECT_LE(timeline.sampleTimes.back(), timeline.duration);
        // Every pointer shape the timeline names has its picture, saved with the checkpoints.
        ASSERT_TRUE(timeline.cursorShapes) << "the timeline names no pointer shapes";
        std::set<int> named;
        if (timeline.cursorShapeIDs)
            named.insert(timeline.cursorShapeIDs->begin(), timeline.cursorShapeIDs->end());
        for (const CursorShape& shape : *timeline.cursorShapes)
            named.insert(shape.id);
        EXPECT_FALSE(named.empty());
        for (const int id : named) {
            const platform::image::Bitmap picture = platform::image::ImageFile::readFirstPicture(RecordingProject::cursorURL(movie, id));
            EXPECT_FALSE(picture.isNull()) << "no picture of pointer shape " << id;
        }
        // The source movie is repaired too: players read it, and nothing of the repair is left.
        EXPECT_GT(probedDuration(RecordingProject::sourceURL(movie)), 0.5);
        const QStringList project = platform::FileOps::list(RecordingProject::folder(movie), true);
        for (const QString& name : project)
            EXPECT_TRUE(name == "source.mov" || name == "timeline.json" || name == "cursors") << name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(RecordingRecovery::markerURL(movie)));
    }
}

} // namespace
} // namespace kestrine::test
