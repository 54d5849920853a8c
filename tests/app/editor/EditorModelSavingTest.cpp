// The follow-up of an edit: one rebuild and one save per burst of changes, zooms of a recording
// into its timeline file, and saves that fail, meet a damaged file or are still pending when
// the model goes or the program quits.
#include "app/editor/EditorModel.h"

#include "core/project/RecordingProject.h"
#include "platform/foundation/FileOps.h"
#include "support/MediaFixtures.h"
#include "support/StudioFixtures.h"

#include "EditorTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <unistd.h>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// A 4 s movie of its own for each test, open with its first preview in place.
class SavingTest : public testing::Test {
protected:
    void SetUp() override
    {
        movie = dir.filePath("Demo.mov");
        writeMovieWithSound(movie, 4, 10);
    }

    std::shared_ptr<EditorModel> opened()
    {
        auto model = rig.open(movie);
        EXPECT_TRUE(waitUntilOpened(*model, *rig.clock));
        EXPECT_TRUE(waitForPreview(*model, *rig.clock));
        return model;
    }

    QString edits() const { return EditDecisions::url(movie); }

    QTemporaryDir dir;
    QString movie;
    EditorRig rig;
};

CutRange cut(double start, double end) { return {QUuid::createUuid(), start, end}; }

} // namespace

// Three cuts within 0.1 s: one preparation and one write, holding all three.
TEST_F(SavingTest, ABurstOfEditsIsOneRebuildAndOneWrite)
{
    auto model = opened();
    const int prepares = rig.prepares;
    model->setCuts({cut(0.5, 1)});
    rig.clock->advance(0.05);
    model->setCuts({cut(0.5, 1), cut(1.5, 2)});
    rig.clock->advance(0.05);
    const std::vector<CutRange> three{cut(0.5, 1), cut(1.5, 2), cut(2.5, 3)};
    model->setCuts(three);
    rig.clock->advance(EditorModel::previewDelay);
    ASSERT_TRUE(processEventsUntil([&] { return rig.preparesDone == prepares + 1 && model->prepared()->isEditedCopy; }));
    EXPECT_EQ(rig.prepares, prepares + 1);
    EXPECT_TRUE(rig.writtenPaths().empty()) << "written 0.4 s after the last change";
    rig.clock->advance(EditorModel::saveDelay - EditorModel::previewDelay);
    ASSERT_TRUE(processEventsUntil([&] { return rig.writesTo(edits()) == 1; }));
    settle(50);
    EXPECT_EQ(rig.writtenPaths().size(), 1u);
    EXPECT_EQ(EditDecisions::read(edits())->cuts, three);
}

// Saves are written in the order they were asked for, each with the values of its request.
TEST_F(SavingTest, SavesAreWrittenInOrderWithTheValuesOfTheirRequest)
{
    auto model = opened();
    for (int i = 1; i <= 3; ++i) {
        model->setMicVolume(0.25f * float(i));
        rig.clock->advance(EditorModel::saveDelay);
        // A change after the request does not reach its write.
        model->setSystemVolume(0.1f * float(i));
    }
    rig.clock->advance(EditorModel::saveDelay);
    ASSERT_TRUE(processEventsUntil([&] { return rig.writesTo(edits()) == 4; }));
    std::lock_guard lock(rig.writesMutex);
    const float mic[] = {0.25f, 0.5f, 0.75f, 0.75f};
    const float system[] = {1.0f, 0.1f, 0.2f, 0.3f};
    for (std::size_t i = 0; i < 4; ++i) {
        const EditDecisions written = EditDecisions::decode(rig.writes[i].second);
        EXPECT_EQ(written.micVolume, mic[i]) << i;
        EXPECT_EQ(written.systemVolume, system[i]) << i;
    }
}

// The output shape rebuilds the preview and clears an export message, and saves nothing.
// A rebuild overtaken by a newer request has no effect, even when its preparation ends after
// the newer one's.
TEST_F(SavingTest, AnOvertakenRebuildIsDropped)
{
    const auto older = rig.gate();
    const auto newer = rig.gate();
    EditorServices services = rig.services();
    auto calls = std::make_shared<std::atomic<int>>(0);
    services.prepare = [real = services.prepare, older, newer, calls](const QString& source, const EditSettings& settings,
                                                                      const EditorServices::StudioPtr& studio,
                                                                      const EditorServices::AssetPtr& asset) {
        const int call = ++*calls; // 1: the opening's preview
        if (call == 2)
            older->pass();
        if (call == 3)
            newer->pass();
        return real(source, settings, studio, asset);
    };
    auto model = EditorModel::open(movie, services);
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
    ASSERT_TRUE(waitForPreview(*model, *rig.clock));

    model->setCuts({cut(0.5, 1)});
    rig.clock->advance(EditorModel::previewDelay);
    ASSERT_TRUE(processEventsUntil([&] { return older->waiting(); }));
    model->setCuts({cut(2, 3.5)});
    rig.clock->advance(EditorModel::previewDelay);
    ASSERT_TRUE(processEventsUntil([&] { return newer->waiting(); }));

    // The newer one ends first and shows; the older one's result comes later and is dropped.
    newer->open();
    ASSERT_TRUE(processEventsUntil([&] { return model->prepared()->isEditedCopy; }));
    older->open();
    EditorWork::pool().waitForDone();
    settle(100);
    EXPECT_NEAR(model->prepared()->plan.outputDuration(), model->duration() - 1.5, 1e-9);
}

// The trim's rules: the start stays 0.3 s before the end; the end 0.3 s after the start, but
// never past the movie's end.
TEST_F(SavingTest, TrimEndsAreHeldApartAndToTheMovie)
{
    auto model = opened();
    const double D = model->duration(); // the movie's end: a little over 4 s with its sound
    struct Case {
        double trimStart, trimEnd;
        std::optional<double> start, end;
        double wantStart, wantEnd; // -1: the movie's end
    };
    const Case cases[] = {
        {0, 3.7, 5, std::nullopt, 3.4, 3.7}, // the start held 0.3 s before the end
        {2, 4, std::nullopt, 1, 2, 2.3},     // the end held 0.3 s after the start
        {0, 4, -3, 90, 0, -1},               // both held to the movie
        {3.9, 4, std::nullopt, 3.5, 3.9, -1}, // the movie's end wins over the 0.3 s
        {0, 4, 1, 2, 1, 2},
    };
    for (const Case& c : cases) {
        model->setTrimStart(c.trimStart);
        model->setTrimEnd(c.trimEnd);
        model->setTrim(c.start, c.end);
        EXPECT_NEAR(model->trimStart(), c.wantStart, 1e-12);
        EXPECT_NEAR(model->trimEnd(), c.wantEnd < 0 ? D : c.wantEnd, 1e-12);
    }
    EXPECT_TRUE(model->isTrimmed());
}

TEST_F(SavingTest, TheOutputShapeRebuildsThePreviewOnly)
{
    auto model = opened();
    const std::function<void()> changes[] = {
        [&] { model->setFormat(OutputFormat::portrait); },
        [&] { model->setStyle(ReframeStyle::blurFit); },
        [&] { model->setCropPosition(0.2); },
        [&] { model->setBurnCaptions(false); },
        [&] { model->setFormat(OutputFormat::portrait); }, // an equal value counts too
    };
    for (const auto& change : changes) {
        const int prepares = rig.preparesDone;
        model->setExportState(EditorModel::ExportState::done(QStringLiteral("/x.mp4")));
        change();
        EXPECT_EQ(model->exportState(), EditorModel::ExportState::idle());
        rig.clock->advance(EditorModel::previewDelay);
        ASSERT_TRUE(processEventsUntil([&] { return rig.preparesDone == prepares + 1; }));
    }
    rig.clock->advance(1);
    settle(50);
    EXPECT_TRUE(rig.writtenPaths().empty());
    EXPECT_EQ(model->prepared()->isEditedCopy, false);
}

TEST_F(SavingTest, EditsBeforeTheDurationIsKnownAreNeitherPreviewedNorSaved)
{
    rig.durationGate = std::make_shared<Gate>();
    auto model = rig.open(movie);
    ASSERT_TRUE(processEventsUntil([&] { return rig.durationGate->waiting(); }));
    model->setCuts({cut(1, 2)});
    model->setZooms({{QUuid::createUuid(), 1, 2, 2, std::nullopt}});
    rig.clock->advance(1);
    settle(50);
    EXPECT_EQ(rig.prepares, 0);
    rig.durationGate->open();
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
    rig.clock->advance(1);
    settle(50);
    EXPECT_TRUE(rig.writtenPaths().empty());
}

// The zooms of a plain movie are saved with the other decisions.
TEST_F(SavingTest, ZoomsOfAPlainMovieGoIntoTheSavedEdits)
{
    auto model = opened();
    const std::vector<ZoomSegment> zooms{{QUuid::createUuid(), 1, 2.5, 2, QPointF(0.25, 0.75)}};
    model->setZooms(zooms);
    rig.clock->advance(EditorModel::saveDelay);
    ASSERT_TRUE(processEventsUntil([&] { return rig.writesTo(edits()) == 1; }));
    EXPECT_EQ(EditDecisions::read(edits())->zooms, zooms);
    EXPECT_TRUE(fileBytes(edits()).contains("\"zooms\":[{"));
}

// The zooms of a recording go into its timeline file, read back with loadTimeline; its saved
// edits never hold zooms.
TEST(EditorStudioSaving, ZoomsOfARecordingGoIntoItsTimeline)
{
    QTemporaryDir dir;
    const QString take = dir.filePath("take.mov");
    makeStudioTake(take);
    const RecordingTimeline before = RecordingProject::loadTimeline(take);
    EditorRig rig;
    auto model = rig.open(take);
    ASSERT_TRUE(processEventsUntil([&] { return model->studio() && model->duration() > 0 && model->committed(); }));

    const std::vector<ZoomSegment> zooms{{QUuid::createUuid(), 0.2, 1.2, 2.5, QPointF(0.4, 0.6)},
                                         {QUuid::createUuid(), 1.3, 1.9, 1.5, std::nullopt}};
    model->setZooms(zooms);
    model->setMicVolume(0.5f);
    rig.clock->advance(EditorModel::saveDelay);
    ASSERT_TRUE(processEventsUntil([&] {
        return rig.writesTo(RecordingProject::timelineURL(take)) == 1 && rig.writesTo(EditDecisions::url(take)) == 1;
    }));
    RecordingTimeline after = RecordingProject::loadTimeline(take);
    EXPECT_EQ(after.zooms, zooms);
    // Nothing else of the timeline changed.
    after.zooms = before.zooms;
    EXPECT_EQ(after, before);
    const QByteArray saved = fileBytes(EditDecisions::url(take));
    EXPECT_FALSE(saved.contains("\"zooms\"")) << saved.toStdString();
    EXPECT_EQ(EditDecisions::decode(saved).micVolume, 0.5f);
    // The project in memory keeps its zooms; the model has the edited ones.
    EXPECT_EQ(model->studio()->timeline().zooms, before.zooms);

    // A timeline that cannot be written stays as it was until a write succeeds.
    const QByteArray written = fileBytes(RecordingProject::timelineURL(take));
    rig.failWrites = ENOSPC;
    model->setZooms({zooms.front()});
    rig.clock->advance(EditorModel::saveDelay);
    ASSERT_TRUE(processEventsUntil([&] { return model->saveError().has_value(); }));
    EXPECT_TRUE(model->saveError()->contains("timeline.json")) << model->saveError()->toStdString();
    EXPECT_EQ(fileBytes(RecordingProject::timelineURL(take)), written);
    rig.failWrites = 0;
    model->setZooms(zooms);
    rig.clock->advance(EditorModel::saveDelay);
    ASSERT_TRUE(processEventsUntil([&] { return !model->saveError().has_value(); }));

    // A second opening reads them back from the timeline.
    model.reset();
    EditorRig again;
    auto reopened = again.open(take);
    ASSERT_TRUE(processEventsUntil([&] { return reopened->studio() != nullptr; }));
    EXPECT_EQ(reopened->zooms(), zooms);
}

// A file that does not read as saved edits is kept aside before the first write replaces it.
TEST_F(SavingTest, DamagedSavedEditsAreKeptAsideBeforeTheyAreReplaced)
{
    const QByteArray damaged = R"({"trimStart":0,"trimEnd":4,"cuts":[{"start":1,"end":2}],"speeds":[],"micVolume":1,"systemVolume":1})";
    writeFile(edits(), damaged);
    writeFile(QFileInfo(edits()).dir().filePath("edits.damaged.json"), "an earlier one");
    const qsizetype logged = logLinesWith("editor: kept the unreadable saved edits as edits.damaged 2.json").size();
    auto model = opened();
    EXPECT_FALSE(model->hadSavedEdits());
    model->setCuts({cut(1, 2)});
    model->setCuts({cut(1, 2.5)});
    rig.clock->advance(EditorModel::saveDelay);
    ASSERT_TRUE(processEventsUntil([&] { return rig.writesTo(edits()) == 1; }));
    const QDir folder = QFileInfo(edits()).dir();
    EXPECT_EQ(fileBytes(folder.filePath("edits.damaged 2.json")), damaged);
    EXPECT_EQ(fileBytes(folder.filePath("edits.damaged.json")), "an earlier one");
    EXPECT_EQ(EditDecisions::read(edits())->cuts.front().end, 2.5);
    EXPECT_EQ(logLinesWith("editor: kept the unreadable saved edits as edits.damaged 2.json").size(), logged + 1);

    // Our own file is simply replaced from then on.
    model->setCuts({cut(1, 3)});
    rig.clock->advance(EditorModel::saveDelay);
    ASSERT_TRUE(processEventsUntil([&] { return rig.writesTo(edits()) == 2; }));
    EXPECT_EQ(folder.entryList(QDir::Files).size(), 3);
}

// A write that fails keeps the old file and the edits, says why until a write succeeds, and is
// logged once however often it fails the same way.
TEST_F(SavingTest, AFullDiskKeepsTheOldFileAndTheEditsAndSaysSo)
{
    auto model = opened();
    model->setCuts({cut(1, 2)});
    rig.clock->advance(EditorModel::saveDelay);
    ASSERT_TRUE(processEventsUntil([&] { return rig.writesTo(edits()) == 1; }));
    const QByteArray first = fileBytes(edits());

    const qsizetype logged = logLinesWith("editor: could not save ").size();
    rig.failWrites = ENOSPC;
    const std::vector<CutRange> kept{cut(1, 2), cut(3, 3.5)};
    for (int i = 0; i < 3; ++i) {
        model->setCuts(kept);
        rig.clock->advance(EditorModel::saveDelay);
        settle(30);
    }
    ASSERT_TRUE(processEventsUntil([&] { return model->saveError().has_value(); }));
    EXPECT_EQ(*model->saveError(), QString("Cannot write “edits.json”: ") + strerror(ENOSPC));
    EXPECT_EQ(fileBytes(edits()), first);
    EXPECT_EQ(model->cuts(), kept);
    EXPECT_EQ(logLinesWith("editor: could not save ").size(), logged + 1);

    rig.failWrites = 0;
    model->setMicVolume(0.7f);
    rig.clock->advance(EditorModel::saveDelay);
    ASSERT_TRUE(processEventsUntil([&] { return !model->saveError().has_value(); }));
    const EditDecisions saved = *EditDecisions::read(edits());
    EXPECT_EQ(saved.cuts, kept);
    EXPECT_EQ(saved.micVolume, 0.7f);
}

TEST_F(SavingTest, AReadOnlyFolderKeepsTheOldFileUntilItCanBeWritten)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    auto model = opened();
    model->setCuts({cut(1, 2)});
    rig.clock->advance(EditorModel::saveDelay);
    ASSERT_TRUE(processEventsUntil([&] { return QFileInfo::exists(edits()); }));
    const QByteArray first = fileBytes(edits());
    const QString folder = QFileInfo(edits()).absolutePath();
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    model->setCuts({cut(1, 2), cut(2.5, 3)});
    rig.clock->advance(EditorModel::saveDelay);
    ASSERT_TRUE(processEventsUntil([&] { return model->saveError().has_value(); }));
    EXPECT_TRUE(model->saveError()->startsWith("Cannot ")) << model->saveError()->toStdString();
    EXPECT_EQ(fileBytes(edits()), first);
    EXPECT_EQ(model->cuts().size(), 2u);

    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    model->setSpeeds({{QUuid::createUuid(), 0.2, 0.8, 2}});
    rig.clock->advance(EditorModel::saveDelay);
    ASSERT_TRUE(processEventsUntil([&] { return !model->saveError().has_value(); }));
    EXPECT_EQ(EditDecisions::read(edits())->cuts.size(), 2u);
}

// A save still waiting for its delay is written when the model goes.
TEST_F(SavingTest, APendingSaveIsWrittenWhenTheModelGoes)
{
    auto model = opened();
    model->setCuts({cut(2, 3)});
    rig.clock->advance(0.1);
    model.reset();
    ASSERT_TRUE(processEventsUntil([&] { return QFileInfo::exists(edits()); }));
    EXPECT_EQ(EditDecisions::read(edits())->cuts.front().start, 2);
}

// And when the program quits: the write is done before quitting goes on.
TEST(EditorQuit, APendingSaveIsWrittenBeforeTheProgramQuits)
{
    QTemporaryDir dir;
    const QString take = dir.filePath("Quit.mov");
    makeStudioTake(take);
    EditorRig rig;
    auto model = rig.open(take);
    ASSERT_TRUE(processEventsUntil([&] { return model->studio() && model->duration() > 0 && model->committed(); }));
    model->setCuts({cut(0.5, 1)});
    model->setZooms({{QUuid::createUuid(), 0.1, 0.6, 2, std::nullopt}});
    rig.clock->advance(0.1);
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    // Written already, without running the event loop.
    EXPECT_EQ(EditDecisions::read(EditDecisions::url(take))->cuts.front().start, 0.5);
    EXPECT_EQ(RecordingProject::loadTimeline(take).zooms->size(), 1u);
}
