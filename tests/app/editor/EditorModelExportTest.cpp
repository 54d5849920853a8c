// Export: the settings the panel keeps, the states of a running export, and exports written
// end to end beside the video.
#include "app/editor/EditorModel.h"

#include "core/render/VideoEditorExport.h"
#include "platform/foundation/UserDefaults.h"
#include "support/ExportFixtures.h"
#include "support/MediaFixtures.h"

#include "EditorTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::test;

namespace {

using ExportState = EditorModel::ExportState;

CutRange cut(double start, double end) { return {QUuid::createUuid(), start, end}; }

// The export seam scripted: each export waits at its own gate, reports `progress` and ends
// with `failure` (none: it writes nothing and succeeds).
struct ScriptedExports {
    struct Call {
        QString output;
        std::shared_ptr<Gate> gate = std::make_shared<Gate>();
        std::function<void(double)> progress;
    };
    std::mutex mutex;
    std::vector<std::shared_ptr<Call>> calls;

    // A test that failed on the way leaves no export waiting.
    ~ScriptedExports()
    {
        std::lock_guard lock(mutex);
        for (const auto& call : calls)
            call->gate->open();
    }

    void install(EditorServices& services)
    {
        services.exportEdit = [this](const QString&, const QString& output, const EditSettings&,
                                     const EditorServices::StudioPtr&, const VideoEditor::Progress& progress) {
            auto call = std::make_shared<Call>();
            call->output = output;
            {
                std::lock_guard lock(mutex);
                calls.push_back(call);
            }
            call->gate->pass();
            progress(0.5);
        };
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return calls.size();
    }
    std::shared_ptr<Call> at(std::size_t i)
    {
        std::lock_guard lock(mutex);
        return calls.at(i);
    }
};

} // namespace

namespace {

const QStringList settingKeys{"exportKind", "exportQuality", "gifWidth", "gifFPS", "gifLoops", "cleanAudio"};

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// Stores values as they come: text, numbers and Bools.
void store(const std::map<QString, QVariant>& values)
{
    for (const QString& key : settingKeys)
        defaults().remove(key);
    for (const auto& [key, value] : values) {
        if (value.typeId() == QMetaType::Bool)
            defaults().setBool(key, value.toBool());
        else if (value.typeId() == QMetaType::Double)
            defaults().setDouble(key, value.toDouble());
        else
            defaults().setString(key, value.toString());
    }
}

// Each export test starts from the export panel's defaults, whatever an earlier test stored.
class EditorExport : public testing::Test {
protected:
    void SetUp() override { store({}); }
};

} // namespace

// What the export panel opens with, from what the user's settings hold.
TEST(EditorExportSettings, StoredValuesOpenAsThePanelOffersThem)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Demo.mov");
    writeMovie(movie, 1);
    struct Case {
        std::map<QString, QVariant> stored;
        ExportKind kind;
        ExportQuality quality;
        GIFOptions gif;
        bool cleanAudio;
    };
    const Case cases[] = {
        {{}, ExportKind::mp4, ExportQuality::original, {640, 15, true}, true},
        {{{"exportKind", "gif"}, {"exportQuality", "p720"}, {"gifWidth", 800.0}, {"gifFPS", 24.0}, {"gifLoops", false},
          {"cleanAudio", false}},
         ExportKind::gif, ExportQuality::p720, {800, 24, false}, false},
        {{{"exportKind", "GIF"}, {"exportQuality", "4k"}, {"gifWidth", 720.0}, {"gifFPS", 30.0}},
         ExportKind::mp4, ExportQuality::original, {640, 15, true}, true},
        // A Bool is only a stored Bool; a width only a whole number offered.
        {{{"exportQuality", "p1080"}, {"gifWidth", 480.5}, {"gifLoops", "no"}, {"cleanAudio", 0.0}},
         ExportKind::mp4, ExportQuality::p1080, {640, 15, true}, true},
    };
    for (const Case& c : cases) {
        store(c.stored);
        EditorRig rig;
        auto model = rig.open(movie);
        EXPECT_EQ(model->exportKind(), c.kind);
        EXPECT_EQ(model->quality(), c.quality);
        EXPECT_EQ(model->gif(), c.gif);
        EXPECT_EQ(model->cleanAudio(), c.cleanAudio);
        EXPECT_EQ(model->exportState(), ExportState::idle());
    }
}

// Every assignment of an export setting stores it and clears a finished export's message; none
// rebuilds the preview or makes an undo step.
TEST(EditorExportSettings, ChangesAreStoredAndClearTheExportMessage)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Demo.mov");
    writeMovie(movie, 1);
    store({});
    EditorRig rig;
    auto model = rig.open(movie);
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
    ASSERT_TRUE(waitForPreview(*model, *rig.clock));
    const EditorModel::EditSnapshot committed = *model->committed();
    const std::function<void()> changes[] = {
        [&] { model->setExportKind(ExportKind::gif); },
        [&] { model->setQuality(ExportQuality::p720); },
        [&] { model->setGif({480, 10, false}); },
        [&] { model->setCleanAudio(true); },
        [&] { model->setCleanAudio(false); }, // the last assignment is what stays
    };
    for (const auto& change : changes) {
        model->setExportState(ExportState::done(QStringLiteral("/out.mp4")));
        change();
        EXPECT_EQ(model->exportState(), ExportState::idle());
    }
    EXPECT_EQ(rig.clock->pending(), 0) << "nothing is rebuilt or saved";
    ASSERT_TRUE(waitUntil([&] { return defaults().boolValue("cleanAudio") == false; }));
    EXPECT_EQ(defaults().stringValue("exportKind"), "gif");
    EXPECT_EQ(defaults().stringValue("exportQuality"), "p720");
    EXPECT_EQ(defaults().doubleValue("gifWidth"), 480);
    EXPECT_EQ(defaults().doubleValue("gifFPS"), 10);
    EXPECT_EQ(defaults().boolValue("gifLoops"), false);
    EXPECT_EQ(*model->committed(), committed);

    // The next model opens with them.
    EditorRig next;
    auto reopened = next.open(movie);
    EXPECT_EQ(reopened->exportKind(), ExportKind::gif);
    EXPECT_EQ(reopened->quality(), ExportQuality::p720);
    EXPECT_EQ(reopened->gif(), (GIFOptions{480, 10, false}));
    EXPECT_FALSE(reopened->cleanAudio());
}

// The states of the export panel around one scripted export.
TEST_F(EditorExport, StatesOfARunningExport)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Demo.mov");
    writeMovie(movie, 2);
    EditorRig rig;
    ScriptedExports exports;
    EditorServices services = rig.services(true);
    exports.install(services);
    auto model = EditorModel::open(movie, services);
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
    rig.player->play();

    model->exportEdit();
    EXPECT_EQ(rig.player->rate(), 0) << "the player pauses";
    EXPECT_EQ(model->exportState(), ExportState::exporting(0));
    ASSERT_TRUE(waitUntil([&] { return exports.count() == 1; }));
    EXPECT_EQ(exports.at(0)->output, dir.filePath("Demo (trimmed).mp4"));
    // A second export while one is shown running does nothing.
    model->exportEdit();
    settle(50);
    EXPECT_EQ(exports.count(), 1u);

    exports.at(0)->gate->open();
    ASSERT_TRUE(waitUntil([&] { return model->exportState() == ExportState::done(dir.filePath("Demo (trimmed).mp4")); }));

    // Any edit, or any change of an export setting, clears the finished state.
    model->setCuts({cut(0.5, 1)});
    EXPECT_EQ(model->exportState(), ExportState::idle());
    model->setExportState(ExportState::done(QStringLiteral("/x.mp4")));
    model->setQuality(ExportQuality::original);
    EXPECT_EQ(model->exportState(), ExportState::idle());
}

// An edit during an export hides its progress; its end still says done. Two exports running at
// once get two names, and only the latest shows its progress.
TEST_F(EditorExport, OverlappingExportsGetTheirOwnNamesAndTheLatestShowsItsProgress)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Demo.mov");
    writeMovie(movie, 2);
    EditorRig rig;
    ScriptedExports exports;
    EditorServices services = rig.services(true);
    exports.install(services);
    auto model = EditorModel::open(movie, services);
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));

    model->exportEdit();
    ASSERT_TRUE(waitUntil([&] { return exports.count() == 1; }));
    model->setMicVolume(0.5f); // resets the state: a second export may start
    EXPECT_EQ(model->exportState(), ExportState::idle());
    model->exportEdit();
    ASSERT_TRUE(waitUntil([&] { return exports.count() == 2; }));
    EXPECT_EQ(exports.at(0)->output, dir.filePath("Demo (trimmed).mp4"));
    EXPECT_EQ(exports.at(1)->output, dir.filePath("Demo (trimmed 2).mp4"));

    // The first one's progress is not the panel's.
    exports.at(0)->gate->open();
    ASSERT_TRUE(waitUntil([&] { return model->exportState() == ExportState::done(dir.filePath("Demo (trimmed).mp4")); }));
    // Its name is free again once it ended (nothing was written there).
    EXPECT_EQ(VideoEditor::suggestedOutputURL(movie, model->settings()), dir.filePath("Demo (trimmed).mp4"));
    exports.at(1)->gate->open();
    ASSERT_TRUE(waitUntil([&] { return model->exportState() == ExportState::done(dir.filePath("Demo (trimmed 2).mp4")); }));
}

TEST_F(EditorExport, ProgressReportsOfTheLatestExportShow)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Demo.mov");
    writeMovie(movie, 2);
    EditorRig rig;
    std::shared_ptr<Gate> reported = rig.gate();
    std::shared_ptr<Gate> finish = rig.gate();
    EditorServices services = rig.services(true);
    services.exportEdit = [reported, finish](const QString&, const QString&, const EditSettings&,
                                             const EditorServices::StudioPtr&, const VideoEditor::Progress& progress) {
        progress(0.25);
        reported->pass();
        progress(0.75);
        finish->pass();
    };
    auto model = EditorModel::open(movie, services);
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
    model->exportEdit();
    ASSERT_TRUE(waitUntil([&] { return model->exportState() == ExportState::exporting(0.25); }));
    reported->open();
    ASSERT_TRUE(waitUntil([&] { return model->exportState() == ExportState::exporting(0.75); }));
    finish->open();
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<ExportState::Done>(model->exportState().value); }));
}

// Real exports: a cut comes out of the written movie; two exports at once write two files; a
// file without picture fails with the pipeline's text.
TEST_F(EditorExport, EndToEnd)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Demo.mov");
    writeMovie(movie, 3, 30);
    EditorRig rig;
    auto model = rig.open(movie);
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
    model->setCuts({cut(1, 2)});
    model->setCleanAudio(false);
    model->exportEdit();
    model->setMicVolume(0.8f); // an edit during the export: a second one may start at once
    model->exportEdit();
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<ExportState::Done>(model->exportState().value); }, 120));
    // The export that ended last set the state; wait for both files.
    const QString first = dir.filePath("Demo (trimmed).mp4");
    const QString second = dir.filePath("Demo (trimmed 2).mp4");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(first) && QFileInfo::exists(second); }, 120));
    settle(200);
    for (const QString& out : {first, second}) {
        SCOPED_TRACE(out.toStdString());
        EXPECT_NEAR(probedDuration(out), 2.0, 1.0 / 30);
        QJsonObject probe;
        EXPECT_EQ(ffprobe(out, &probe).exitCode, 0);
    }
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.srt"}, QDir::Files).isEmpty());
}

TEST_F(EditorExport, AFileWithoutPictureFails)
{
    QTemporaryDir dir;
    const QString sound = dir.filePath("Voice.m4a");
    PatternMovie m;
    m.type = platform::media::FileType::m4a;
    m.video = false;
    m.audio = {SoundTrack{QStringLiteral("Microphone"), true, {SoundStretch{2, 440, 0.25}}}};
    writePatternMovie(sound, m);
    EditorRig rig;
    auto model = rig.open(sound);
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
    EXPECT_GT(model->duration(), 1.9);
    // Its preview cannot be prepared: the player keeps the movie as it was given.
    rig.clock->advance(EditorModel::previewDelay);
    ASSERT_TRUE(waitUntil([&] { return rig.prepareFailures > 0; }));
    EXPECT_FALSE(model->prepared().has_value());
    model->exportEdit();
    ASSERT_TRUE(waitUntil([&] { return !model->exportState().isExporting(); }));
    EXPECT_EQ(model->exportState(), ExportState::failed(QStringLiteral("This file has no video.")));
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.mp4"}, QDir::Files).isEmpty());
}

// A running export keeps the model: released meanwhile, the export still ends and writes.
TEST_F(EditorExport, AnExportOutlivesItsWindow)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Demo.mov");
    writeMovie(movie, 1, 30);
    EditorRig rig;
    std::weak_ptr<EditorModel> weak;
    {
        auto model = rig.open(movie);
        ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
        model->exportEdit();
        weak = model;
    }
    EXPECT_FALSE(weak.expired()) << "held by its export";
    ASSERT_TRUE(waitUntil([&] { return weak.expired(); }, 120));
    EXPECT_NEAR(probedDuration(dir.filePath("Demo (trimmed).mp4")), 1.0, 1.0 / 30);
}

// A movie deleted while it is open: the preview stays, the export fails with the pipeline's text.
TEST(EditorBadInput, AMovieDeletedWhileOpen)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Gone.mov");
    writeMovie(movie, 2, 10);
    EditorRig rig;
    auto model = rig.open(movie);
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
    ASSERT_TRUE(waitForPreview(*model, *rig.clock));
    const VideoEditor::Prepared before = *model->prepared();
    ASSERT_TRUE(QFile::remove(movie));
    model->setCuts({cut(0.5, 1)});
    rig.clock->advance(EditorModel::previewDelay);
    settle(200);
    model->exportEdit();
    ASSERT_TRUE(waitUntil([&] { return !model->exportState().isExporting(); }, 120));
    ASSERT_TRUE(std::holds_alternative<ExportState::Failed>(model->exportState().value));
    const QString message = std::get<ExportState::Failed>(model->exportState().value).message;
    EXPECT_TRUE(message.contains("Gone.mov")) << message.toStdString();
    EXPECT_TRUE(model->prepared().has_value());
}
