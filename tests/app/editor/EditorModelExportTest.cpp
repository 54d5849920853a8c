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
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using namespace kestrine;
using namespace kestrine::test;

namespace {

using ExportState = EditorModel::ExportState;

CutRange cut(double start, double end) { return {QUuid::createUuid(), start, end}; }

// The export seam scripted: each export waits at its gate, reports 0.5, waits at its second
// gate and ends, having written nothing.
struct ScriptedExports {
    struct Call {
        QString output;
        std::shared_ptr<Gate> gate = std::make_shared<Gate>();  // before it reports 0.5
        std::shared_ptr<Gate> ended = std::make_shared<Gate>(); // before it ends
        std::atomic<bool> reported{false};
    };
    std::mutex mutex;
    std::vector<std::shared_ptr<Call>> calls;

    // A test that failed on the way leaves no export waiting.
    ~ScriptedExports()
    {
        std::lock_guard lock(mutex);
        for (const auto& call : calls) {
            call->gate->open();
            call->ended->open();
        }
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
            call->reported = true;
            call->ended->pass();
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

// Each export test starts from the export panel's defaults, whatever an earlier test stored,
// with a 2 s movie of its own.
class EditorExport : public testing::Test {
protected:
    void SetUp() override
    {
        store({});
        movie = dir.filePath("Demo.mov");
        writeMovieWithSound(movie, 2);
    }

    // The movie open with a scripted player and scripted exports.
    std::shared_ptr<EditorModel> openScripted()
    {
        EditorServices services = rig.services(true);
        exports.install(services);
        auto model = EditorModel::open(movie, services);
        EXPECT_TRUE(waitUntilOpened(*model, *rig.clock));
        return model;
    }
    QString output(const char* name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    QString movie;
    EditorRig rig;
    ScriptedExports exports;
};

} // namespace

// What the export panel opens with, from what the user's settings hold.
TEST(EditorExportSettings, StoredValuesOpenAsThePanelOffersThem)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Demo.mov");
    writeMovieWithSound(movie, 1);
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
    writeMovieWithSound(movie, 1);
    store({});
    EditorRig rig;
    auto model = rig.open(movie);
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
    ASSERT_TRUE(waitForPreview(*model, *rig.clock));
    // What the opening still has in hand on a loaded machine (its undo history's start, a late
    // rebuild) runs out first, so that only the changes below could schedule anything.
    rig.clock->advance(1);
    settle(100);
    rig.clock->advance(1);
    const int scheduled = rig.clock->pending();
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
    EXPECT_EQ(rig.clock->pending(), scheduled) << "nothing is rebuilt or saved";
    ASSERT_TRUE(processEventsUntil([&] { return defaults().boolValue("cleanAudio") == false; }));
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
    auto model = openScripted();
    rig.player->play();
    const QString mark = markLog();
    model->exportEdit();
    EXPECT_EQ(rig.player->rate(), 0) << "the player pauses";
    EXPECT_EQ(model->exportState(), ExportState::exporting(0));
    ASSERT_TRUE(processEventsUntil([&] { return exports.count() == 1; }));
    EXPECT_EQ(exports.at(0)->output, output("Demo (trimmed).mp4"));
    // A second export while one is shown running does nothing.
    model->exportEdit();
    settle(50);
    EXPECT_EQ(exports.count(), 1u);

    exports.at(0)->gate->open();
    ASSERT_TRUE(processEventsUntil([&] { return model->exportState() == ExportState::exporting(0.5); }));
    exports.at(0)->ended->open();
    ASSERT_TRUE(processEventsUntil([&] { return model->exportState() == ExportState::done(output("Demo (trimmed).mp4")); }));
    // Its start and its end, each on a line: the output, the length and the time it took.
    const QStringList lines = logLinesAfter(mark, "export: ");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "export: started Demo.mov as Demo (trimmed).mp4, 2.0 s long");
    EXPECT_TRUE(QRegularExpression(R"(^export: done Demo \(trimmed\)\.mp4, 2\.0 s long, in \d+\.\d s$)")
                    .match(lines[1])
                    .hasMatch())
        << lines[1].toStdString();

    // Any edit, or any change of an export setting, clears the finished state.
    model->setCuts({cut(0.5, 1)});
    EXPECT_EQ(model->exportState(), ExportState::idle());
    model->setExportState(ExportState::done(QStringLiteral("/x.mp4")));
    model->setQuality(ExportQuality::original);
    EXPECT_EQ(model->exportState(), ExportState::idle());
}

// An edit during an export hides its progress, and a second export may start: it gets a name
// of its own, only its progress shows, and each export's end still says how it went.
TEST_F(EditorExport, OverlappingExportsGetTheirOwnNamesAndTheLatestShowsItsProgress)
{
    auto model = openScripted();
    model->exportEdit();
    ASSERT_TRUE(processEventsUntil([&] { return exports.count() == 1; }));
    model->setMicVolume(0.5f);
    EXPECT_EQ(model->exportState(), ExportState::idle());
    model->exportEdit();
    ASSERT_TRUE(processEventsUntil([&] { return exports.count() == 2; }));
    EXPECT_EQ(exports.at(0)->output, output("Demo (trimmed).mp4"));
    EXPECT_EQ(exports.at(1)->output, output("Demo (trimmed 2).mp4"));

    exports.at(1)->gate->open();
    ASSERT_TRUE(processEventsUntil([&] { return model->exportState() == ExportState::exporting(0.5); }));
    model->setExportState(ExportState::exporting(0.25));
    // The first export's report is dropped.
    exports.at(0)->gate->open();
    ASSERT_TRUE(processEventsUntil([&] { return exports.at(0)->reported.load(); }));
    settle(50);
    EXPECT_EQ(model->exportState(), ExportState::exporting(0.25));

    exports.at(0)->ended->open();
    ASSERT_TRUE(processEventsUntil([&] { return model->exportState() == ExportState::done(output("Demo (trimmed).mp4")); }));
    // Its name is free again once it ended (nothing was written there); the other's is held.
    EXPECT_EQ(VideoEditor::suggestedOutputURL(movie, model->settings()), output("Demo (trimmed).mp4"));
    EXPECT_EQ(VideoEditor::OutputReservation(movie, model->settings()).path(), output("Demo (trimmed).mp4"));
    exports.at(1)->ended->open();
    ASSERT_TRUE(processEventsUntil([&] { return model->exportState() == ExportState::done(output("Demo (trimmed 2).mp4")); }));
}

// Real exports: a cut comes out of the written movie; two exports at once write two files.
TEST_F(EditorExport, EndToEnd)
{
    auto model = rig.open(movie);
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
    model->setCuts({cut(0.5, 1)});
    model->setCleanAudio(false);
    model->exportEdit();
    model->setMicVolume(0.8f); // an edit during the export: a second one may start at once
    model->exportEdit();
    const QString first = output("Demo (trimmed).mp4");
    const QString second = output("Demo (trimmed 2).mp4");
    // The export that ends last sets the state.
    ASSERT_TRUE(processEventsUntil([&] { return std::holds_alternative<ExportState::Done>(model->exportState().value); }, 120));
    ASSERT_TRUE(processEventsUntil([&] { return QFileInfo::exists(first) && QFileInfo::exists(second); }, 120));
    rig.clock->advance(1);
    EditorWork::pool().waitForDone();
    for (const QString& out : {first, second}) {
        SCOPED_TRACE(out.toStdString());
        EXPECT_NEAR(probedDuration(out), 1.5, 1.0 / 30);
    }
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.srt"}, QDir::Files).isEmpty());
}

// A file without picture opens with its length; its preview cannot be prepared, and its export
// fails with the pipeline's text.
TEST_F(EditorExport, AFileWithoutPictureFails)
{
    const QString sound = dir.filePath("Voice.m4a");
    PatternMovie m;
    m.type = platform::media::FileType::m4a;
    m.video = false;
    m.audio = {SoundTrack{QStringLiteral("Microphone"), true, {SoundStretch{2, 440, 0.25}}}};
    writePatternMovie(sound, m);
    auto model = rig.open(sound);
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
    EXPECT_GT(model->duration(), 1.9);
    rig.clock->advance(EditorModel::previewDelay);
    ASSERT_TRUE(processEventsUntil([&] { return rig.prepareFailures > 0; }));
    EXPECT_FALSE(model->prepared().has_value());
    const QString mark = markLog();
    model->exportEdit();
    ASSERT_TRUE(processEventsUntil([&] { return !model->exportState().isExporting(); }));
    EXPECT_EQ(model->exportState(), ExportState::failed(QStringLiteral("This file has no video.")));
    // A failed export leaves its reason in the log.
    const QStringList lines = logLinesAfter(mark, "export: ");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("export: started Voice.m4a as Voice (trimmed).mp4, ")) << lines[0].toStdString();
    EXPECT_TRUE(QRegularExpression(R"(^export: failed Voice \(trimmed\)\.mp4 after \d+\.\d s: This file has no video\.$)")
                    .match(lines[1])
                    .hasMatch())
        << lines[1].toStdString();
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.mp4"}, QDir::Files).isEmpty());
}

// A running export keeps the model: released meanwhile, the export still ends and writes.
TEST_F(EditorExport, AnExportOutlivesItsWindow)
{
    std::weak_ptr<EditorModel> weak;
    {
        auto model = rig.open(movie);
        ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
        model->exportEdit();
        weak = model;
    }
    EXPECT_FALSE(weak.expired()) << "held by its export";
    ASSERT_TRUE(processEventsUntil([&] { return weak.expired(); }, 120));
    EXPECT_NEAR(probedDuration(output("Demo (trimmed).mp4")), 2.0, 1.0 / 30);
}

// A movie deleted while it is open: the preview stays, the export fails with the pipeline's text.
TEST(EditorBadInput, AMovieDeletedWhileOpen)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Gone.mov");
    writeMovieWithSound(movie, 2, 10);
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
    ASSERT_TRUE(processEventsUntil([&] { return !model->exportState().isExporting(); }, 120));
    ASSERT_TRUE(std::holds_alternative<ExportState::Failed>(model->exportState().value));
    const QString message = std::get<ExportState::Failed>(model->exportState().value).message;
    EXPECT_TRUE(message.contains("Gone.mov")) << message.toStdString();
    EXPECT_TRUE(model->prepared().has_value());
}
