// Views rebuilt from the editor model: once per turn of the event loop, never for the playhead,
// the player starting and stopping or an export's progress, again when the export's state turns into another kind.
#include "app/editor/ModelChanges.h"

#include "EditorTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::test;

TEST(ModelChanges, OncePerTurnAndNotForThePlayheadOrTheExportsProgress)
{
    OpenedModel opened(60);
    EditorModel& model = *opened.model;
    QObject owner;
    int rebuilds = 0;
    rebuildOnModelChanges(model, &owner, [&] { ++rebuilds; });
    const auto turn = [&] {
        const int before = rebuilds;
        QCoreApplication::processEvents();
        return rebuilds - before;
    };
    ASSERT_EQ(turn(), 0);

    model.setCuts({CutRange{QUuid::createUuid(), 1, 3}});
    model.setTrim(2, 50);
    model.setInspectorTab(InspectorTab::blur);
    EXPECT_EQ(turn(), 1);

    model.setCurrentTime(4);
    model.setCurrentTime(4.5);
    model.togglePlay();
    model.togglePlay();
    EXPECT_EQ(turn(), 0);

    model.setExportState(EditorModel::ExportState::exporting(0));
    EXPECT_EQ(turn(), 1);
    for (const double progress : {0.1, 0.2, 0.7}) {
        model.setExportState(EditorModel::ExportState::exporting(progress));
        EXPECT_EQ(turn(), 0) << progress;
    }
    model.setExportState(EditorModel::ExportState::done("/tmp/out.mp4"));
    EXPECT_EQ(turn(), 1);
    model.setExportState(EditorModel::ExportState::done("/tmp/out.mp4"));
    EXPECT_EQ(turn(), 0);
    model.setExportState(EditorModel::ExportState::idle());
    EXPECT_EQ(turn(), 1);
}
