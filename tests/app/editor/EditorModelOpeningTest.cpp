// Opening a video in the editor: the duration, the saved edits, the sound tracks, the film strip,
// the project of a recording in either order of the two loads, and what a video that cannot be
// opened leaves.
#include "app/editor/EditorModel.h"

#include "core/project/RecordingProject.h"
#include "platform/foundation/Json.h"
#include "support/ExportFixtures.h"
#include "support/StudioFixtures.h"

#include "EditorTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::test;

namespace {

const QByteArray sixKeys = R"({"trimStart":5,"trimEnd":20,"cuts":[{"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","start":8,"end":9}],)"
                           R"("speeds":[{"id":"6F1C4D4E-3E0B-4C8E-9A53-1D2C3B4A5F60","start":10,"end":12,"rate":4}],)"
                           R"("micVolume":0.5,"systemVolume":0.25})";

QByteArray withKey(const QByteArray& object, const QByteArray& member)
{
    return object.left(object.size() - 1) + "," + member + "}";
}

// A 60 s movie (two pictures a second), made once and copied under each case's name.
class OpeningTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir;
        writeMovieWithSound(dir_->filePath("minute.mov"), 60, 2);
    }
    static void TearDownTestSuite() { delete dir_; }
    static QString copyNamed(const QString& folder, const QString& name)
    {
        const QString path = QDir(folder).filePath(name);
        EXPECT_TRUE(QFile::copy(dir_->filePath("minute.mov"), path));
        return path;
    }
    static QTemporaryDir* dir_;
};
QTemporaryDir* OpeningTest::dir_ = nullptr;

} // namespace

TEST_F(OpeningTest, AMovieWithoutSavedEditsOpensWholeAndWritesNothing)
{
    QTemporaryDir dir;
    const QString movie = copyNamed(dir.path(), "Plain.mov");
    EditorRig rig;
    auto model = rig.open(movie);
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));

    EXPECT_NEAR(model->duration(), 60, 0.01);
    EXPECT_EQ(model->trimStart(), 0);
    EXPECT_EQ(model->trimEnd(), model->duration());
    EXPECT_TRUE(model->cuts().empty());
    EXPECT_EQ(model->micVolume(), 1.0f);
    EXPECT_EQ(model->systemVolume(), 1.0f);
    EXPECT_FALSE(model->hadSavedEdits());
    EXPECT_EQ(model->studio(), nullptr);
    EXPECT_EQ(model->loadError(), std::nullopt);
    EXPECT_FALSE(model->isTrimmed());
    EXPECT_NEAR(model->editedDuration(), 60, 0.01);
    // Nothing to undo after opening.
    EXPECT_EQ(model->committed(), model->snapshot());
    EXPECT_FALSE(model->canUndo());

    // The film strip, then the waveform; the first preview after the rebuild delay.
    ASSERT_TRUE(processEventsUntil([&] { return model->thumbnails().size() == 48 && model->waveform().size() == 3000; }));
    EXPECT_EQ(model->thumbnails().front().height(), 60);
    EXPECT_FALSE(model->hasSystemAudio());
    ASSERT_TRUE(waitForPreview(*model, *rig.clock));
    EXPECT_FALSE(model->prepared()->isEditedCopy);
    rig.clock->advance(1);
    settle();
    EXPECT_FALSE(QFileInfo::exists(RecordingProject::folder(movie)));
}

TEST_F(OpeningTest, AComputerAudioTrackIsSeen)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Both.mov");
    writeMovieWithSound(movie, 1, 30, true);
    EditorRig rig;
    auto model = rig.open(movie);
    ASSERT_TRUE(processEventsUntil([&] { return model->hasSystemAudio(); }));
}

// The saved edits as the file has them, one case a movie.
TEST_F(OpeningTest, SavedEditsAreRestoredAsTheFileSays)
{
    struct Expect {
        bool read;
        double trimStart, trimEnd;
        std::size_t cuts, speeds, blurs, zooms;
        float micVolume;
    };
    struct Case {
        const char* movie;
        QByteArray file;
        Expect expect;
    };
    const Case cases[] = {
        // The six required keys: trim, cuts, speeds and volumes; the rest empty or unset.
        {"Required.mov", sixKeys, {true, 5, 20, 1, 1, 0, 0, 0.5f}},
        // Without "systemVolume" nothing is restored.
        {"NoSystemVolume.mov", QByteArray(sixKeys).replace(",\"systemVolume\":0.25", ""), {false, 0, 60, 0, 0, 0, 0, 1}},
        // A blur without "found" and a zoom without "center" are read (a plain movie keeps its zooms here).
        {"Optional.mov",
         withKey(sixKeys, R"("blurs":[{"id":"6F1C4D4E-3E0B-4C8E-9A53-1D2C3B4A5F61","start":1,"end":2,"rect":[[0.1,0.1],[0.2,0.2]],"style":"blur"}],)"
                          R"("zooms":[{"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA428","start":3,"end":4,"level":2}])"),
         {true, 5, 20, 1, 1, 1, 1, 0.5f}},
        // A cut without "id" makes the whole file unreadable.
        {"CutWithoutID.mov", QByteArray(sixKeys).replace(R"("id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427",)", ""),
         {false, 0, 60, 0, 0, 0, 0, 1}},
        // A saved trim past the movie's present end is cut to it.
        {"Longer.mov", QByteArray(sixKeys).replace("\"trimEnd\":20", "\"trimEnd\":80"), {true, 5, 60, 1, 1, 0, 0, 0.5f}},
        // Only the last extension is removed from the name.
        {"Talk.final.mov", sixKeys, {true, 5, 20, 1, 1, 0, 0, 0.5f}},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movie);
        const QString movie = copyNamed(dir.path(), c.movie);
        writeFile(EditDecisions::url(movie), c.file);
        EditorRig rig;
        auto model = rig.open(movie);
        ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
        EXPECT_EQ(model->hadSavedEdits(), c.expect.read);
        EXPECT_EQ(model->trimStart(), c.expect.trimStart);
        EXPECT_NEAR(model->trimEnd(), c.expect.trimEnd, 0.01);
        EXPECT_EQ(model->cuts().size(), c.expect.cuts);
        EXPECT_EQ(model->speeds().size(), c.expect.speeds);
        EXPECT_EQ(model->blurs().size(), c.expect.blurs);
        EXPECT_EQ(model->zooms().size(), c.expect.zooms);
        EXPECT_EQ(model->micVolume(), c.expect.micVolume);
        EXPECT_TRUE(model->splits().empty());
        EXPECT_TRUE(model->hiddenCursor().empty());
        EXPECT_EQ(model->cursor(), std::nullopt);
        EXPECT_EQ(model->look(), std::nullopt);
        EXPECT_EQ(model->crop(), std::nullopt);
        // Restoring is no edit: opening leaves nothing to undo and saves nothing again.
        EXPECT_EQ(model->committed(), model->snapshot());
        rig.clock->advance(1);
        settle(50);
        EXPECT_TRUE(rig.writtenPaths().empty());
    }
}

TEST_F(OpeningTest, ASecondOpeningReadsWhatTheFirstSaved)
{
    QTemporaryDir dir;
    const QString movie = copyNamed(dir.path(), "Demo.mov");
    const std::vector<CutRange> cuts{{QUuid::createUuid(), 10, 12.5}, {QUuid::createUuid(), 30, 31}};
    {
        EditorRig rig;
        auto model = rig.open(movie);
        ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
        model->setCuts(cuts);
        model->setTrim(2, 50);
        model->setCrop(QRectF(0.1, 0.2, 0.5, 0.5));
        rig.clock->advance(EditorModel::saveDelay);
        ASSERT_TRUE(processEventsUntil([&] { return rig.writesTo(EditDecisions::url(movie)) == 1; }));
    }
    // The same edits for the same movie under another extension too.
    QFile::rename(movie, dir.filePath("Demo.mp4"));
    for (const QString& name : {dir.filePath("Demo.mp4")}) {
        EditorRig rig;
        auto model = rig.open(name);
        ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
        EXPECT_TRUE(model->hadSavedEdits());
        EXPECT_EQ(model->cuts(), cuts);
        EXPECT_EQ(model->trimStart(), 2);
        EXPECT_EQ(model->trimEnd(), 50);
        EXPECT_EQ(model->crop(), QRectF(0.1, 0.2, 0.5, 0.5));
    }
}

// A studio recording: the project and the duration load side by side, and either may come first.
// The look for new recordings is applied only when no saved edits were found before the
// project opened.
TEST(EditorStudioOpening, TheLookForNewRecordingsInBothOrders)
{
    QTemporaryDir dir;
    const QString take = dir.filePath("take.mov");
    makeStudioTake(take);
    const RecordingTimeline timeline = RecordingProject::loadTimeline(take);

    LookPreset start;
    start.id = QUuid::createUuid();
    start.name = QStringLiteral("New recordings");
    start.look = LookStyle{BackgroundKind::gradient(3), CardStyle{0.12, 0.05, 0.3, true}, ZoomSpeed::fast, MotionBlur::high};
    const LookStyle startLook{BackgroundKind::recorded(), start.look.card, ZoomSpeed::fast, MotionBlur::high};
    const LookStyle savedLook{BackgroundKind::color({0.1, 0.2, 0.3}), CardStyle{}, ZoomSpeed::slow, MotionBlur::off};
    const QByteArray savedEdits =
        R"({"trimStart":0.5,"trimEnd":1.5,"cuts":[],"speeds":[],"micVolume":1,"systemVolume":1,)"
        R"("zooms":[{"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","start":0.2,"end":0.9,"level":3}],"look":)"
        + platform::json::toBytes(savedLook.toJson()) + "}";

    struct Case {
        bool studioFirst;
        bool lookForNewRecordings;
        bool saved;
        std::optional<LookStyle> look;
    };
    const Case cases[] = {
        {false, true, false, startLook},  // no saved edits found before the project: the look applies
        {false, false, false, std::nullopt},
        {false, true, true, savedLook},   // saved edits keep their look
        {true, true, false, std::nullopt}, // the project came first: nothing was known to be missing yet
        {true, true, true, savedLook},
        {true, false, true, savedLook},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "studio first " << c.studioFirst << ", look for new recordings "
                                        << c.lookForNewRecordings << ", saved edits " << c.saved);
        PresetLibrary presets;
        if (c.lookForNewRecordings)
            presets.start = start;
        presets.save(PresetLibrary::standardURL());
        QFile::remove(EditDecisions::url(take));
        if (c.saved)
            writeFile(EditDecisions::url(take), savedEdits);

        EditorRig rig;
        rig.durationGate = std::make_shared<Gate>();
        rig.studioGate = std::make_shared<Gate>();
        auto model = rig.open(take);
        ASSERT_TRUE(processEventsUntil([&] { return rig.durationGate->waiting() && rig.studioGate->waiting(); }));
        if (c.studioFirst) {
            rig.studioGate->open();
            ASSERT_TRUE(processEventsUntil([&] { return model->studio() != nullptr; }));
            EXPECT_EQ(model->duration(), 0);
            rig.durationGate->open();
        } else {
            rig.durationGate->open();
            ASSERT_TRUE(processEventsUntil([&] { return model->duration() > 0; }));
            EXPECT_EQ(model->studio(), nullptr);
            rig.studioGate->open();
        }
        ASSERT_TRUE(processEventsUntil([&] { return model->studio() != nullptr && model->duration() > 0; }));

        EXPECT_EQ(model->look(), c.look);
        EXPECT_EQ(model->hadSavedEdits(), c.saved);
        // The project's zooms, never the saved ones.
        EXPECT_TRUE(sameZooms(model->zooms(), timeline.zooms ? *timeline.zooms : timeline.derivedZooms()));
        EXPECT_EQ(model->trimStart(), c.saved ? 0.5 : 0);
        EXPECT_TRUE(model->drawsCursor());
        // The undo history starts once both loads have ended, from the opened state, in
        // either order: there is nothing to undo.
        ASSERT_TRUE(model->committed());
        EXPECT_EQ(model->committed(), model->snapshot());
        // Opening saves nothing, though a look for new recordings is an edit of its own.
        rig.clock->advance(1);
        const bool lookApplied = c.look == startLook;
        // The write runs on the editor's pool: wait for it where one is due, so a loaded machine
        // is not taken for a missing save.
        if (lookApplied)
            processEventsUntil([&] { return rig.writesTo(EditDecisions::url(take)) > 0; });
        settle(50);
        EXPECT_EQ(rig.writesTo(EditDecisions::url(take)), lookApplied ? 1 : 0);
        EXPECT_EQ(rig.writesTo(RecordingProject::timelineURL(take)), 0);
        EXPECT_FALSE(model->canUndo());
        const EditorModel::EditSnapshot opened = model->snapshot();
        model->undo();
        EXPECT_EQ(model->snapshot(), opened);
        EXPECT_EQ(model->trimStart(), c.saved ? 0.5 : 0);
    }
}

// A video that cannot be opened: the empty editor, a log line and the reason published; edits
// are neither previewed nor saved.
TEST(EditorBadInput, AMovieThatCannotBeOpenedLeavesAnEmptyEditor)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("notes.mov"), "these are notes, not a movie\n");
    QDir().mkpath(dir.filePath("folder.mov"));
    struct Case {
        const char* name;
        const char* error;
    };
    const Case cases[] = {
        {"missing.mov", "The file “missing.mov” doesn't exist."},
        {"notes.mov", "The file “notes.mov”"},
        {"folder.mov", "“folder.mov”"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString movie = dir.filePath(c.name);
        EditorRig rig;
        auto model = rig.open(movie);
        ASSERT_TRUE(processEventsUntil([&] { return model->loadError().has_value(); }));
        EXPECT_TRUE(model->loadError()->contains(QString::fromUtf8(c.error))) << model->loadError()->toStdString();
        EXPECT_FALSE(logLinesWith(QStringLiteral("editor: cannot open ") + c.name + ": " + *model->loadError()).isEmpty());
        EXPECT_EQ(model->duration(), 0);
        ASSERT_TRUE(processEventsUntil([&] { return model->committed().has_value(); }));

        model->setCuts({{QUuid::createUuid(), 0, 1}});
        model->seek(3);
        EXPECT_EQ(model->currentTime(), 0);
        rig.clock->advance(1);
        settle(50);
        EXPECT_EQ(rig.prepares, 0);
        EXPECT_TRUE(rig.writtenPaths().empty());
        EXPECT_FALSE(QFileInfo::exists(RecordingProject::folder(movie)));
    }
}

TEST(EditorBadInput, AMovieWhoseDurationIsZeroNeverSaves)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Empty.mov");
    writeMovieWithSound(movie, 1);
    EditorRig rig;
    EditorServices services = rig.services();
    services.loadDuration = [](const EditorServices::AssetPtr&) { return 0.0; };
    auto model = EditorModel::open(movie, services);
    ASSERT_TRUE(processEventsUntil([&] { return model->committed().has_value(); }));
    EXPECT_EQ(model->duration(), 0);
    EXPECT_EQ(model->loadError(), std::nullopt);
    model->setCuts({{QUuid::createUuid(), 0, 0.5}});
    model->setMicVolume(0.5f);
    rig.clock->advance(1);
    settle(50);
    EXPECT_EQ(rig.prepares, 0);
    EXPECT_FALSE(QFileInfo::exists(EditDecisions::url(movie)));
}

TEST(EditorBadInput, AProjectThatCannotBeReadOpensAsAPlainMovie)
{
    QTemporaryDir dir;
    const QString take = dir.filePath("Broken take.mov");
    makeStudioTake(take);
    writeFile(RecordingProject::timelineURL(take), "{\"version\": 1, \"duration\": ");
    EditorRig rig;
    auto model = rig.open(take);
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
    EXPECT_EQ(model->studio(), nullptr);
    EXPECT_GT(model->duration(), 0);
    EXPECT_FALSE(logLinesWith("editor: the project of Broken take.mov could not be opened, so it opens as a plain movie: ").isEmpty());
    ASSERT_TRUE(waitForPreview(*model, *rig.clock));
    EXPECT_FALSE(model->prepared()->isEditedCopy);
}
