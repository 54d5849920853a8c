// Undo and redo in the editor model, headless on the manual clock: when a step is committed,
// what undo and redo restore and clear, the history's limit, and random edits undone and redone
// whole.
#include "app/editor/EditorModel.h"

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace kestrine;
using namespace kestrine::test;

namespace {


// Steps back (forward) while there is a step; how many were taken.
int stepAll(EditorModel& model, bool back)
{
    int n = 0;
    while ((back ? model.canUndo() : model.canRedo()) && n <= 1000) {
        back ? model.undo() : model.redo();
        ++n;
    }
    return n;
}

CutRange cutAt(double t) { return {QUuid::createUuid(), t, t + 1}; }

void appendCut(EditorModel& m, double t)
{
    auto cuts = m.cuts();
    cuts.push_back(cutAt(t));
    m.setCuts(cuts);
}

} // namespace

// A step is committed 0.35 s after the last change: two cuts closer together are one step.
TEST(EditorUndo, ChangesWithinTheDelayAreOneStep)
{
    struct Case {
        double gap;
        std::size_t steps;
    };
    for (const Case c : {Case{0.1, 1}, Case{0.34, 1}, Case{0.36, 2}, Case{1, 2}}) {
        SCOPED_TRACE(c.gap);
        OpenedModel o(60);
        EditorModel& m = *o.model;
        appendCut(m, 10);
        o.wait(c.gap);
        appendCut(m, 20);
        o.wait(1);
        EXPECT_EQ(m.history().past().size(), c.steps);
        EXPECT_TRUE(m.canUndo());
        EXPECT_FALSE(m.canRedo());
        m.undo();
        EXPECT_EQ(m.cuts().size(), c.steps == 1 ? 0u : 1u);
        EXPECT_TRUE(m.canRedo());
        m.redo();
        EXPECT_EQ(m.cuts().size(), 2u);
    }
}

TEST(EditorUndo, UndoRightAfterAChangeUndoesIt)
{
    OpenedModel o(60);
    EditorModel& m = *o.model;
    appendCut(m, 10);
    o.wait(1);
    m.setMicVolume(0.25f);
    o.wait(0.1); // the commit is still pending
    EXPECT_FALSE(m.canUndo() && m.history().past().size() > 1);
    m.undo();
    EXPECT_EQ(m.micVolume(), 1.0f);
    EXPECT_EQ(m.cuts().size(), 1u);
    EXPECT_TRUE(m.canRedo());
    // The pending commit was cancelled: later it records nothing over the undo.
    o.wait(1);
    EXPECT_TRUE(m.canRedo());
    m.redo();
    EXPECT_EQ(m.micVolume(), 0.25f);
}

TEST(EditorUndo, NothingToUndoChangesNothing)
{
    OpenedModel o(60);
    EditorModel& m = *o.model;
    m.setSelectedCutID(QUuid::createUuid());
    const EditorModel::EditSnapshot opened = m.snapshot();
    int cutsWritten = 0;
    QObject::connect(&m, &EditorModel::cutsChanged, &m, [&] { ++cutsWritten; });
    m.undo();
    m.redo();
    EXPECT_EQ(m.snapshot(), opened);
    EXPECT_EQ(cutsWritten, 0);
    EXPECT_TRUE(m.selectedCutID().has_value()); // nothing was applied
    EXPECT_FALSE(m.canUndo());
    EXPECT_FALSE(m.canRedo());
}

// After an undo, a new edit that reaches a commit clears the redo side; an edit reverted by
// hand before the commit records nothing and keeps it.
TEST(EditorUndo, ANewEditClearsRedoUnlessRevertedBeforeTheCommit)
{
    for (const bool reverted : {false, true}) {
        SCOPED_TRACE(reverted);
        OpenedModel o(60);
        EditorModel& m = *o.model;
        appendCut(m, 10);
        o.wait(1);
        m.undo();
        ASSERT_TRUE(m.canRedo());
        m.setSystemVolume(0.5f);
        if (reverted)
            m.setSystemVolume(1.0f);
        o.wait(1);
        EXPECT_EQ(m.canRedo(), reverted);
        EXPECT_EQ(m.canUndo(), !reverted);
    }
}

// Undo restores the sixteen decisions and clears every selection; the inspector page, the
// timeline scale, captions and the export settings stay, and changing them is no step.
TEST(EditorUndo, OnlyTheDecisionsAreUndone)
{
    OpenedModel o(60);
    EditorModel& m = *o.model;
    const QUuid cut = QUuid::createUuid();
    m.setCuts({{cut, 10, 12}});
    m.setFormat(OutputFormat::portrait);
    m.setCropPosition(0.2);
    o.wait(1);
    const EditorModel::EditSnapshot edited = m.snapshot();

    m.setCaptions({Caption{1, 2, QStringLiteral("Hello")}});
    m.setExportKind(ExportKind::gif);
    m.setQuality(ExportQuality::p720);
    m.setCleanAudio(false);
    m.setTimelineScale(3);
    m.setShowInspector(false);
    o.wait(1);
    EXPECT_EQ(m.history().past().size(), 1u); // none of these made a step

    m.setSelectedCutID(cut);
    m.setInspectorTab(InspectorTab::look);
    m.undo();
    EXPECT_TRUE(m.cuts().empty());
    EXPECT_EQ(m.format(), OutputFormat::original);
    EXPECT_EQ(m.cropPosition(), 0.5);
    EXPECT_FALSE(m.hasSelection());
    EXPECT_EQ(m.inspectorTab(), InspectorTab::look);
    EXPECT_EQ(m.timelineScale(), 3);
    EXPECT_FALSE(m.showInspector());
    EXPECT_EQ(m.captions().size(), 1u);
    EXPECT_EQ(m.exportKind(), ExportKind::gif);
    EXPECT_EQ(m.quality(), ExportQuality::p720);
    EXPECT_FALSE(m.cleanAudio());
    // The restored edits are saved like any other, as they stand once restored.
    const QString saved = EditDecisions::url(m.url());
    o.wait(1);
    EditorWork::pool().waitForDone();
    ASSERT_TRUE(EditDecisions::read(saved));
    EXPECT_TRUE(EditDecisions::read(saved)->cuts.empty());
    m.redo();
    EXPECT_EQ(m.snapshot(), edited);
    o.wait(1);
    EditorWork::pool().waitForDone();
    ASSERT_TRUE(EditDecisions::read(saved));
    EXPECT_EQ(EditDecisions::read(saved)->cuts, edited.cuts);
}

TEST(EditorUndo, TheHistoryKeepsTwoHundredSteps)
{
    OpenedModel o(60);
    EditorModel& m = *o.model;
    for (int i = 1; i <= 201; ++i) {
        m.setTrim(std::nullopt, 60 - i * 0.01);
        o.wait(0.4);
    }
    EXPECT_EQ(stepAll(m, true), 200);
    EXPECT_NEAR(m.trimEnd(), 59.99, 1e-9); // the first step fell out
    EXPECT_EQ(stepAll(m, false), 200);
    EXPECT_NEAR(m.trimEnd(), 57.99, 1e-9);
}

// While the movie's length is unknown no commit is scheduled.
TEST(EditorUndo, NoCommitWhileLoading)
{
    EditorRig rig;
    auto model = openStillLoading(rig);
    model->setCuts({cutAt(1)});
    model->setFormat(OutputFormat::square);
    EXPECT_EQ(rig.clock->pending(), 0);
    model->undo();
    EXPECT_EQ(model->cuts().size(), 1u);
    EXPECT_FALSE(model->canUndo());
}

// Random edits with random pauses: undoing every step returns exactly to the opened state,
// redoing every step to the last one, and the last edits file written holds the model's edits.
TEST(EditorUndo, RandomEditsAreUndoneAndRedoneWhole)
{
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
        const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
        OpenedModel o(60);
        EditorModel& m = *o.model;
        const EditorModel::EditSnapshot opened = m.snapshot();
        const auto someID = [&]() -> QUuid {
            std::vector<QUuid> ids;
            for (const auto& c : m.cuts())
                ids.push_back(c.id);
            for (const auto& z : m.zooms())
                ids.push_back(z.id);
            for (const auto& b : m.blurs())
                ids.push_back(b.id);
            return ids.empty() ? QUuid::createUuid() : ids[std::size_t(pick(int(ids.size())))];
        };
        for (int n = 0; n < 60; ++n) {
            switch (pick(14)) {
            case 0: o.at(uniform(0, 60)); break;
            case 1: m.addCut(); break;
            case 2: m.addSpeed(); break;
            case 3: m.addBlur(); break;
            case 4: m.addZoom(); break;
            case 5: m.split(); break;
            case 6: m.deleteSelected(); break;
            case 7: m.selectPart(uniform(0, 60)); m.setPartSpeed(SpeedRange::rates[std::size_t(pick(4))]); break;
            case 8: { const double s = uniform(-5, 65); m.updateCut(someID(), s, s + uniform(-1, 5)); break; }
            case 9: m.updateZoom(someID(), [&](ZoomSegment& z) { z.level = uniform(0, 6); z.start += uniform(-2, 2); }); break;
            case 10: m.updateBlur(someID(), [&](BlurRegion& b) { b.rect.translate(uniform(-0.5, 0.5), uniform(-0.5, 0.5)); }); break;
            case 11: m.setTrim(uniform(-1, 30), uniform(30, 70)); break;
            case 12: m.setMicVolume(float(uniform(0, 2))); m.setCrop(QRectF(uniform(0, 0.5), 0.1, 0.4, 0.4)); break;
            case 13: m.setFormat(pick(2) ? OutputFormat::portrait : OutputFormat::original); break;
            }
            o.wait(pick(2) ? 0.1 : 0.4);
        }
        o.wait(1);
        const EditorModel::EditSnapshot last = m.snapshot();
        ASSERT_LE(m.history().past().size(), 60u);

        ASSERT_FALSE(last == opened);
        EXPECT_GT(stepAll(m, true), 5);
        EXPECT_EQ(m.snapshot(), opened);
        EXPECT_FALSE(m.hasSelection());
        stepAll(m, false);
        EXPECT_EQ(m.snapshot(), last);

        // The last save holds what the model shows.
        o.wait(1);
        EditorWork::pool().waitForDone();
        const std::optional<EditDecisions> written = EditDecisions::read(EditDecisions::url(m.url()));
        ASSERT_TRUE(written);
        EXPECT_EQ(*written, EditDecisions(m));
        EXPECT_EQ(written->cuts, last.cuts);
        EXPECT_EQ(written->zooms, last.zooms);
        EXPECT_EQ(written->blurs, last.blurs);
        EXPECT_EQ(written->splits, last.splits);
    }
}
