// The demonstration state of the editor: the fixed edit it fills in, with nothing saved,
// recorded for undo or worked on, and a movie that loads later leaving it as it was.
#include "app/editor/EditorModel.h"

#include "core/project/RecordingProject.h"

#include "EditorTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// The values the renderer of the editor's pictures passes.
void loadTheRenderersDemo(EditorModel& model)
{
    model.loadDemo(462, 12, 430, OutputFormat::portrait, 0.55);
}

// Runs out every delay and waits for the work it starts.
void runOutEveryDelay(EditorRig& rig)
{
    for (int i = 0; i < 3; ++i) {
        rig.clock->advance(5);
        ASSERT_TRUE(EditorWork::pool().waitForDone(30000));
        QCoreApplication::processEvents();
    }
}

void expectTheDemo(EditorModel& model)
{
    EXPECT_EQ(model.duration(), 462);
    EXPECT_EQ(model.trimStart(), 12);
    EXPECT_EQ(model.trimEnd(), 430);
    EXPECT_EQ(model.format(), OutputFormat::portrait);
    EXPECT_EQ(model.cropPosition(), 0.55);
    EXPECT_EQ(model.exportState(), EditorModel::ExportState::exporting(0.64));

    const std::vector<Caption> captions{
        {12, 14, "Here's how I record with my iPhone"},
        {14, 16, "and switch cameras mid-take."},
        {16, 18, "Captions are made on this computer."},
    };
    EXPECT_EQ(model.captions(), captions);
    EXPECT_EQ(model.captionedRange(), (ClipParts::ClosedRange{12, 430}));
    EXPECT_EQ(model.captionState(), EditorModel::CaptionState::ready());
    EXPECT_TRUE(model.captionsCoverTrim());

    ASSERT_EQ(model.cuts().size(), 1u);
    EXPECT_EQ(model.cuts()[0].start, 150);
    EXPECT_EQ(model.cuts()[0].end, 190);
    ASSERT_EQ(model.speeds().size(), 1u);
    EXPECT_EQ(model.speeds()[0].start, 250);
    EXPECT_EQ(model.speeds()[0].end, 330);
    EXPECT_EQ(model.speeds()[0].rate, 4);

    ASSERT_EQ(model.zooms().size(), 2u);
    EXPECT_EQ(model.zooms()[0].start, 40);
    EXPECT_EQ(model.zooms()[0].end, 75);
    EXPECT_EQ(model.zooms()[0].level, 2);
    EXPECT_EQ(model.zooms()[0].center, QPointF(0.3, 0.4)) << "a fixed centre";
    EXPECT_EQ(model.zooms()[1].start, 360);
    EXPECT_EQ(model.zooms()[1].end, 400);
    EXPECT_EQ(model.zooms()[1].level, 1.5);
    EXPECT_FALSE(model.zooms()[1].center) << "follows the pointer";

    ASSERT_EQ(model.blurs().size(), 1u);
    const BlurRegion& blur = model.blurs()[0];
    EXPECT_EQ(blur.start, 90);
    EXPECT_EQ(blur.end, 140);
    EXPECT_EQ(blur.rect, QRectF(0.1, 0.1, 0.3, 0.08));
    EXPECT_EQ(blur.style, BlurRegion::Style::blur);
    EXPECT_EQ(blur.found, "Email");

    // Every item has an identifier of its own.
    const std::vector<QUuid> ids{model.cuts()[0].id, model.speeds()[0].id, model.zooms()[0].id, model.zooms()[1].id,
                                 blur.id};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_FALSE(ids[i].isNull());
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(ids[i], ids[j]);
    }

    EXPECT_EQ(model.selectedSpeedID(), model.speeds()[0].id);
    EXPECT_TRUE(model.hasSelection());
    EXPECT_EQ(model.inspectorTab(), InspectorTab::edit);
    EXPECT_EQ(model.currentTime(), 280);
    EXPECT_FALSE(model.restoringEdits());
    EXPECT_FALSE(model.loadingZooms());

    // The selected speed block can be deleted; the export shown as running cannot start again.
    for (const auto& row : model.commands()) {
        if (row.id == "delete")
            EXPECT_TRUE(row.enabled);
        if (row.id == "export")
            EXPECT_FALSE(row.enabled);
    }
}

} // namespace

// For a movie that is not there, as the renderer opens it: the Part's values, and after every
// delay no file written, nothing to undo and the player where it was.
TEST(EditorDemoTest, FillsTheFixedEditAndSavesNothing)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Demo.mov");
    EditorRig rig;
    auto model = rig.open(movie, true);
    // The page the selection rule must bring back.
    model->setInspectorTab(InspectorTab::look);
    loadTheRenderersDemo(*model);
    expectTheDemo(*model);

    runOutEveryDelay(rig);
    expectTheDemo(*model);
    EXPECT_FALSE(model->canUndo());
    EXPECT_FALSE(model->canRedo());
    // The movie underneath does not exist: the demonstration ends quietly all the same, opened
    // for editing, with no error line and no sound being read.
    EXPECT_EQ(rig.durationLoads, 1);
    EXPECT_EQ(model->loadError(), std::nullopt);
    EXPECT_TRUE(model->opened());
    EXPECT_TRUE(model->waveformKnown());
    EXPECT_TRUE(rig.writtenPaths().empty());
    EXPECT_FALSE(QFileInfo::exists(EditDecisions::url(movie)));
    EXPECT_FALSE(QFileInfo::exists(RecordingProject::timelineURL(movie)));
    EXPECT_FALSE(QFileInfo::exists(RecordingProject::folder(movie)));
    ASSERT_NE(rig.player, nullptr);
    EXPECT_TRUE(rig.player->seeks.empty()) << "the playhead is shown, the player not moved";
}

// A real movie with saved edits whose duration arrives after the demonstration keeps the
// demonstration, and its saved edits stay as they were.
TEST(EditorDemoTest, AMovieLoadedLaterLeavesTheDemonstration)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Talk.mov");
    writeMovieWithSound(movie, 4, 10);
    EditDecisions saved;
    saved.trimStart = 1;
    saved.trimEnd = 3;
    saved.cuts = {CutRange{QUuid::createUuid(), 1.5, 2}};
    saved.blurs = std::vector<BlurRegion>{};
    saved.save(movie);
    const QByteArray bytes = fileBytes(EditDecisions::url(movie));

    EditorRig rig;
    rig.durationGate = std::make_shared<Gate>();
    auto model = rig.open(movie);
    ASSERT_TRUE(processEventsUntil([&] { return rig.durationGate->waiting(); }));
    loadTheRenderersDemo(*model);
    rig.durationGate->open();
    ASSERT_TRUE(processEventsUntil([&] { return model->committed().has_value(); }));
    runOutEveryDelay(rig);

    expectTheDemo(*model);
    EXPECT_FALSE(model->canUndo());
    EXPECT_TRUE(rig.writtenPaths().empty());
    EXPECT_EQ(fileBytes(EditDecisions::url(movie)), bytes);
}
