// The command table: its rows for a plain movie and for recordings with and without a drawn
// pointer, what is enabled before the length is known, the timeline's scale, the play title
// following the player, the part rows of an older table, pages switched before refused work,
// and rows run after the model is gone.
#include "app/editor/EditorModel.h"

#include "core/render/StudioSetup.h"

#include "EditorTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

using namespace kestrine;
using namespace kestrine::test;

namespace {

using Commands = std::vector<EditorModel::Command>;

std::vector<QString> ids(const Commands& rows)
{
    std::vector<QString> out;
    for (const auto& r : rows)
        out.push_back(r.id);
    return out;
}

const EditorModel::Command& row(const Commands& rows, const QString& id)
{
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.id == id; });
    if (it == rows.end())
        throw std::runtime_error("no row " + id.toStdString());
    return *it;
}

void run(EditorModel& model, const QString& id) { row(model.commands(), id).run(); }

enum class Kind { plain, recording, drawnPointer };

// Movies as long as asked, with a scripted player; a recording's project is one of two takes
// made once for the suite, with the pointer in the picture or drawn apart.
class CommandsTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir;
        makePointerTakes(dir_->path());
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    EditorServices services(Kind kind, double seconds)
    {
        EditorServices s = servicesOfLength(rig, seconds);
        if (kind != Kind::plain) {
            const QString take = dir_->filePath(kind == Kind::drawnPointer ? "Drawn.mov" : "Burnt.mov");
            s.loadStudio = [take](const QString&) { return StudioSetup::load(take); };
        }
        return s;
    }
    std::shared_ptr<EditorModel> opened(Kind kind = Kind::plain, double seconds = 60)
    {
        auto model = openOpened(rig, services(kind, seconds));
        EXPECT_EQ(model->studio() != nullptr, kind != Kind::plain);
        EXPECT_EQ(model->drawsCursor(), kind == Kind::drawnPointer);
        return model;
    }
    void at(EditorModel& model, double t)
    {
        model.seek(t);
        rig.player->completeSeek();
    }

    static QTemporaryDir* dir_;
    EditorRig rig;
};

QTemporaryDir* CommandsTest::dir_ = nullptr;

} // namespace

// Every row of the three tables, in order, with its title and its key as shown; five part rows
// follow the tab rows while a part is selected.
TEST_F(CommandsTest, TheRowsOfAPlainMovieAndOfRecordings)
{
    const std::map<QString, std::pair<QString, QString>> texts{
        {"play", {"Play", "Space"}},
        {"split", {"Split at playhead", "S"}},
        {"delete", {"Delete selection", "Backspace"}},
        {"cut", {"Cut out a part (2 s)", "X"}},
        {"speed", {"Speed up a part", "Ctrl+J"}},
        {"zoom", {"Add zoom", "Ctrl+Alt+Z"}},
        {"blur", {"Add blur", "Ctrl+Alt+B"}},
        {"hide-cursor", {"Hide cursor here", ""}},
        {"crop", {"Crop the recording", ""}},
        {"find", {"Find sensitive text", ""}},
        {"undo", {"Undo", "Ctrl+Z"}},
        {"redo", {"Redo", "Ctrl+Shift+Z"}},
        {"timeline-in", {"Zoom timeline in", "Ctrl++"}},
        {"timeline-out", {"Zoom timeline out", QString::fromUtf8("Ctrl+\u2212")}},
        {"timeline-fit", {"Fit timeline", "Ctrl+0"}},
        {"inspector", {"Hide panel", "Ctrl+Alt+I"}},
        {"captions", {"Generate captions", ""}},
        {"export", {"Export", "Ctrl+E"}},
        {"tab-edit", {"Show Edit panel", ""}},
        {"tab-zoom", {"Show Zoom panel", ""}},
        {"tab-blur", {"Show Blur panel", ""}},
        {"tab-look", {"Show Look panel", ""}},
        {"tab-sound", {"Show Sound panel", ""}},
        {"part-1.0", {QString::fromUtf8("Play selected part at 1×"), ""}},
        {"part-1.5", {QString::fromUtf8("Play selected part at 1.5×"), ""}},
        {"part-2.0", {QString::fromUtf8("Play selected part at 2×"), ""}},
        {"part-4.0", {QString::fromUtf8("Play selected part at 4×"), ""}},
        {"part-8.0", {QString::fromUtf8("Play selected part at 8×"), ""}},
    };
    const std::vector<QString> head{"play", "split", "delete", "cut", "speed", "zoom", "blur"};
    const std::vector<QString> tail{"undo",      "redo",     "timeline-in", "timeline-out", "timeline-fit",
                                    "inspector", "captions", "export",      "tab-edit",     "tab-zoom",
                                    "tab-blur",  "tab-look", "tab-sound"};
    const std::vector<QString> parts{"part-1.0", "part-1.5", "part-2.0", "part-4.0", "part-8.0"};
    const struct {
        Kind kind;
        const char* name;
        std::vector<QString> middle;
    } cases[] = {
        {Kind::plain, "plain movie", {"find"}},
        {Kind::recording, "recording", {"find", "crop"}},
        {Kind::drawnPointer, "recording with a drawn pointer", {"hide-cursor", "crop", "find"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = opened(c.kind);
        std::vector<QString> expected = head;
        expected.insert(expected.end(), c.middle.begin(), c.middle.end());
        expected.insert(expected.end(), tail.begin(), tail.end());
        Commands rows = model->commands();
        EXPECT_EQ(ids(rows), expected);
        EXPECT_EQ(rows.size(), 20u + c.middle.size());

        model->setSplits({20, 40});
        model->selectPart(30);
        ASSERT_TRUE(model->selectedPart());
        rows = model->commands();
        expected.insert(expected.end(), parts.begin(), parts.end());
        EXPECT_EQ(ids(rows), expected);
        for (const auto& r : rows) {
            SCOPED_TRACE(r.id.toStdString());
            EXPECT_EQ(r.title, texts.at(r.id).first);
            EXPECT_EQ(r.shortcut, texts.at(r.id).second);
            EXPECT_TRUE(r.run);
        }
    }
}

// Before the length is known only the timeline, panel, tab and crop rows can run; once it is,
// every row that needs a length can. Undo, redo, delete, the timeline's zoom out and fit and
// export follow their own state.
TEST_F(CommandsTest, WhatIsEnabledFollowsTheState)
{
    EditorRig waiting;
    EditorServices s = servicesOfLength(waiting, 60);
    const auto realDuration = s.loadDuration;
    waiting.durationGate = std::make_shared<Gate>();
    s.loadDuration = [&, realDuration](const EditorServices::AssetPtr& movie) {
        waiting.durationGate->pass();
        return realDuration(movie);
    };
    const QString take = dir_->filePath("Drawn.mov");
    s.loadStudio = [take](const QString&) { return StudioSetup::load(take); };
    auto model = EditorModel::open(dir_->filePath("Waiting.mov"), s);
    ASSERT_TRUE(processEventsUntil([&] { return model->studio() != nullptr; }));
    ASSERT_EQ(model->duration(), 0);
    const std::set<QString> always{"timeline-in", "inspector", "tab-edit", "tab-zoom",
                                   "tab-blur",    "tab-look",  "tab-sound", "crop"};
    for (const auto& r : model->commands()) {
        SCOPED_TRACE(r.id.toStdString());
        EXPECT_EQ(r.enabled, always.count(r.id) > 0);
    }
    waiting.durationGate->open();
    ASSERT_TRUE(waitUntilOpened(*model, *waiting.clock));
    const std::set<QString> needState{"delete", "undo", "redo", "timeline-out", "timeline-fit"};
    for (const auto& r : model->commands()) {
        SCOPED_TRACE(r.id.toStdString());
        EXPECT_EQ(r.enabled, needState.count(r.id) == 0);
    }

    model->addCut();
    ASSERT_TRUE(model->hasSelection());
    EXPECT_TRUE(row(model->commands(), "delete").enabled);
    waiting.clock->advance(EditorModel::undoDelay);
    EXPECT_TRUE(row(model->commands(), "undo").enabled);
    EXPECT_FALSE(row(model->commands(), "redo").enabled);
    run(*model, "undo");
    EXPECT_TRUE(row(model->commands(), "redo").enabled);

    const struct {
        EditorModel::ExportState state;
        bool enabled;
    } exports[] = {
        {EditorModel::ExportState::exporting(0.3), false},
        {EditorModel::ExportState::done("/tmp/out.mp4"), true},
        {EditorModel::ExportState::failed("Export failed: disk full"), true},
        {EditorModel::ExportState::idle(), true},
    };
    for (const auto& e : exports) {
        model->setExportState(e.state);
        EXPECT_EQ(row(model->commands(), "export").enabled, e.enabled);
    }
}

// In by 1.5, out by two thirds, fit to 1, always within 1…40; out and fit only above 1.
TEST_F(CommandsTest, TheTimelineScaleStaysWithinOneToForty)
{
    const struct {
        const char* id;
        double from, to;
        bool enabled;
    } cases[] = {
        {"timeline-in", 1, 1.5, true},    {"timeline-in", 30, 40, true},    {"timeline-in", 40, 40, true},
        {"timeline-out", 1.2, 1, true},   {"timeline-out", 40, 40 * 0.6666666666666666, true},
        {"timeline-out", 1, 1, false},    {"timeline-fit", 12, 1, true},    {"timeline-fit", 1, 1, false},
    };
    auto model = opened();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " from " << c.from);
        model->setTimelineScale(c.from);
        const Commands rows = model->commands();
        const auto& r = row(rows, c.id);
        EXPECT_EQ(r.enabled, c.enabled);
        r.run();
        EXPECT_DOUBLE_EQ(model->timelineScale(), c.to);
    }
}

// The play row's title follows the player's rate as it is when the table is built (a rate that
// is not a number plays); running it toggles the player; the model announces every change of
// the rate, also one the player makes itself.
TEST_F(CommandsTest, PlayFollowsThePlayersRate)
{
    auto model = opened();
    int announced = 0;
    QObject::connect(model.get(), &EditorModel::playStateChanged, [&] { ++announced; });
    const struct {
        double rate;
        const char* title;
        double afterRun;
    } cases[] = {
        {0, "Play", 1},
        {1, "Pause", 0},
        {2, "Pause", 0},
        {std::numeric_limits<double>::quiet_NaN(), "Pause", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        rig.player->setRate(c.rate);
        const int before = announced;
        rig.player->setRate(c.rate);
        EXPECT_EQ(announced, before + 1) << "the player's own change is announced";
        const Commands rows = model->commands();
        EXPECT_EQ(row(rows, "play").title, c.title);
        row(rows, "play").run();
        EXPECT_EQ(rig.player->rate(), c.afterRun);
        EXPECT_EQ(announced, before + 2) << "once for the toggle";
    }
}

// Rows run the model's operations on its state at the time they run.
TEST_F(CommandsTest, RowsRunTheirOperations)
{
    auto model = opened(Kind::drawnPointer);
    const struct {
        const char* id;
        std::function<std::size_t(const EditorModel&)> count;
    } cases[] = {
        {"cut", [](const EditorModel& m) { return m.cuts().size(); }},
        {"speed", [](const EditorModel& m) { return m.speeds().size(); }},
        {"blur", [](const EditorModel& m) { return m.blurs().size(); }},
        {"hide-cursor", [](const EditorModel& m) { return m.hiddenCursor().size(); }},
        {"split", [](const EditorModel& m) { return m.splits().size(); }},
    };
    double t = 30; // each row at a time of its own, away from the others' items
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        model->setSelectedCutID(std::nullopt);
        model->setSelectedSpeedID(std::nullopt);
        model->setSelectedBlurID(std::nullopt);
        model->setSelectedHiddenID(std::nullopt);
        ASSERT_FALSE(model->hasSelection());
        at(*model, t += 5);
        const std::size_t before = c.count(*model);
        run(*model, c.id);
        EXPECT_EQ(c.count(*model), before + 1);
    }
    const std::size_t zooms = model->zooms().size();
    at(*model, 55); // past the take's recorded zooms
    run(*model, "zoom");
    EXPECT_EQ(model->zooms().size(), zooms + 1);
    EXPECT_TRUE(model->selectedZoomID());
    run(*model, "delete");
    EXPECT_EQ(model->zooms().size(), zooms);
    EXPECT_FALSE(model->hasSelection());
}

// A part row of an older table selects its own part again and gives it its rate, whatever
// was selected since.
TEST_F(CommandsTest, APartRowReselectsItsPart)
{
    auto model = opened(Kind::plain, 10);
    model->setSplits({2, 5});
    model->selectPart(3);
    ASSERT_EQ(model->selectedPart(), (ClipParts::ClosedRange{2, 5}));
    const Commands older = model->commands();

    at(*model, 7);
    model->addCut();
    ASSERT_FALSE(model->selectedPart());
    ASSERT_TRUE(model->selectedCutID());
    row(older, "part-4.0").run();
    EXPECT_EQ(model->selectedPart(), (ClipParts::ClosedRange{2, 5}));
    EXPECT_FALSE(model->selectedCutID());
    ASSERT_EQ(model->speeds().size(), 1u);
    EXPECT_EQ(model->speeds()[0].start, 2);
    EXPECT_EQ(model->speeds()[0].end, 5);
    EXPECT_EQ(model->speeds()[0].rate, 4);
    EXPECT_EQ(model->selectedPartRate(), 4);
    row(older, "part-1.0").run();
    EXPECT_TRUE(model->speeds().empty());
}

// "find" and "captions" switch the inspector's page first, also when their work is refused
// because it already runs.
TEST_F(CommandsTest, FindAndCaptionsSwitchThePageEvenWhenRefused)
{
    auto scanner = rig.held<std::vector<BlurRegion>>();
    auto transcriber = rig.held<std::vector<CaptionWord>>();
    EditorServices s = services(Kind::plain, 60);
    s.scanSensitiveText = [scanner](const EditorServices::AssetPtr&, double, double, double, int,
                                    const SensitiveScanner::Progress&) { return scanner->call(); };
    s.transcribe = [transcriber](const QString&, const platform::media::MediaTimeRange&, const QLocale&) {
        return transcriber->call();
    };
    auto model = openOpened(rig, s);

    const struct {
        const char* id;
        InspectorTab page;
        std::function<std::size_t()> calls;
        std::function<bool()> working;
    } cases[] = {
        {"find", InspectorTab::blur, [&] { return scanner->calls(); }, [&] { return model->scanState().isScanning(); }},
        {"captions", InspectorTab::look, [&] { return transcriber->calls(); },
         [&] { return model->captionState().isWorking(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        run(*model, c.id);
        EXPECT_EQ(model->inspectorTab(), c.page);
        EXPECT_TRUE(c.working());
        ASSERT_TRUE(processEventsUntil([&] { return c.calls() == 1; }));
        model->setInspectorTab(InspectorTab::sound);
        run(*model, c.id);
        EXPECT_EQ(model->inspectorTab(), c.page);
        settle(30);
        EXPECT_EQ(c.calls(), 1u) << "refused while one runs";
    }
    scanner->succeed({});
    transcriber->succeed({});
    ASSERT_TRUE(processEventsUntil([&] { return !model->scanState().isScanning() && !model->captionState().isWorking(); }));
}

// The panel rows show the inspector and its page; the inspector row hides and shows it; the
// crop row opens the crop controls, or removes a crop as an edit.
TEST_F(CommandsTest, PanelsTabsAndCrop)
{
    auto model = opened(Kind::recording);
    run(*model, "inspector");
    EXPECT_FALSE(model->showInspector());
    EXPECT_EQ(row(model->commands(), "inspector").title, "Show panel");
    run(*model, "tab-sound");
    EXPECT_TRUE(model->showInspector());
    EXPECT_EQ(model->inspectorTab(), InspectorTab::sound);
    run(*model, "tab-zoom");
    EXPECT_EQ(model->inspectorTab(), InspectorTab::zoom);

    run(*model, "crop");
    EXPECT_EQ(model->inspectorTab(), InspectorTab::look);
    EXPECT_TRUE(model->cropEditing());
    EXPECT_FALSE(model->crop());

    model->setCrop(QRectF(0.1, 0.1, 0.5, 0.5));
    rig.clock->advance(1);
    const Commands rows = model->commands();
    const auto& crop = row(rows, "crop");
    EXPECT_EQ(crop.title, "Remove crop");
    EXPECT_TRUE(crop.enabled);
    crop.run();
    EXPECT_FALSE(model->crop());
    rig.clock->advance(EditorModel::saveDelay);
    const QString edits = EditDecisions::url(model->url());
    ASSERT_TRUE(processEventsUntil([&] { return rig.writesTo(edits) == 2; }));
    EXPECT_FALSE(EditDecisions::read(edits)->crop) << "the removal is saved";
}

// A table outlives its model: its rows then do nothing.
TEST_F(CommandsTest, RowsOfAModelThatIsGoneDoNothing)
{
    auto model = opened(Kind::drawnPointer);
    model->setSplits({20, 40});
    model->selectPart(30);
    const Commands rows = model->commands();
    const std::weak_ptr<EditorModel> weak = model;
    model.reset();
    ASSERT_TRUE(weak.expired());
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id.toStdString());
        r.run();
    }
    settle(30);
}
