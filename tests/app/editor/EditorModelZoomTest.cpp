// Zoom editing in the editor model, headless on the manual clock: adding where the playhead is,
// selecting, reshaping within the limits, deleting, and whether the zooms still equal the
// recorded ones.
#include "app/editor/EditorModel.h"

#include "core/project/RecordingProject.h"
#include "support/StudioFixtures.h"

#include "EditorTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::test;

namespace {


} // namespace

// In a 10 s movie with a zoom from 5 to 7: a new zoom stops at the next zoom, the end of the
// movie, and starts no later than 0.5 s before the end; inside a zoom the add only selects it.
TEST(EditorZooms, AddingStopsAtTheNextZoomAndTheEnd)
{
    struct Case {
        double playhead;
        bool added;
        double start, end;
        std::size_t index; // of the selected zoom in the sorted list
    };
    const Case cases[] = {
        {3, true, 3, 5, 0}, {8, true, 8, 10, 1}, {9.8, true, 9.5, 10, 1}, {6, false, 5, 7, 0},
        {7, true, 7, 10, 1}, // at a zoom's very end
        {0, true, 0, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.playhead);
        OpenedModel o(10);
        EditorModel& m = *o.model;
        const QUuid existing = QUuid::createUuid();
        m.setZooms({{existing, 5, 7, 1.5, std::nullopt}});
        o.at(c.playhead);
        int written = 0;
        QObject::connect(&m, &EditorModel::zoomListChanged, &m, [&] { ++written; });
        m.addZoom();
        EXPECT_EQ(written, c.added ? 2 : 0); // appended, then sorted
        ASSERT_EQ(m.zooms().size(), c.added ? 2u : 1u);
        const ZoomSegment& z = m.zooms()[c.index];
        EXPECT_EQ(m.selectedZoomID(), z.id);
        EXPECT_EQ(m.inspectorTab(), InspectorTab::zoom);
        EXPECT_NEAR(z.start, c.start, 1e-9);
        EXPECT_NEAR(z.end, c.end, 1e-9);
        if (!c.added) {
            EXPECT_EQ(z.id, existing);
            EXPECT_EQ(m.currentTime(), c.playhead); // only selected: the playhead stays
            continue;
        }
        EXPECT_EQ(z.level, 2);
        EXPECT_EQ(z.center, QPointF(0.5, 0.5)); // a plain movie aims at the middle
        // select(zoom:) moved the playhead into the new zoom.
        EXPECT_NEAR(m.currentTime(), z.start + std::min((z.end - z.start) / 2, 0.55), 1e-9);
    }
}

// A new zoom whose start equals an existing one's goes after it (the sort keeps the order).
TEST(EditorZooms, AnEqualStartGoesAfter)
{
    OpenedModel o(10);
    EditorModel& m = *o.model;
    const QUuid before = QUuid::createUuid(), empty = QUuid::createUuid();
    // An empty zoom at 9.5 (as a file may hold) does not hold the playhead at 9.8.
    m.setZooms({{before, 1, 2, 2, std::nullopt}, {empty, 9.5, 9.5, 2, std::nullopt}});
    o.at(9.8);
    m.addZoom();
    ASSERT_EQ(m.zooms().size(), 3u);
    EXPECT_EQ(m.zooms()[0].id, before);
    EXPECT_EQ(m.zooms()[1].id, empty);
    EXPECT_EQ(m.zooms()[2].id, m.selectedZoomID());
    EXPECT_EQ(m.zooms()[2].start, 9.5);
}

// A recording aims a new zoom where its pointer was 0.3 s after the start (smoothed over
// 0.25 s), and at the middle where no pointer was recorded.
TEST(EditorStudioZooms, ANewZoomAimsWhereThePointerWas)
{
    QTemporaryDir dir;
    const QString take = dir.filePath("take.mov");
    makeStudioTake(take);
    EditorRig rig;
    auto model = rig.open(take, true);
    ASSERT_TRUE(processEventsUntil([&] { return model->studio() && model->duration() > 0 && model->committed(); }));
    const RecordingTimeline& timeline = model->studio()->timeline();
    // The pointer moves right from (0.2, 0.5) by 0.01 a frame, and leaves the picture at 1.8 s.
    struct Case {
        double playhead;
        std::optional<QPointF> pointer;
    };
    const Case cases[] = {{0.2, timeline.cursor(0.5, 0.25)}, {1.0, timeline.cursor(1.3, 0.25)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.playhead);
        model->setZooms({});
        ASSERT_TRUE(c.pointer);
        EXPECT_GT(c.pointer->x(), 0.3); // the recorded position, not the middle
        EXPECT_NEAR(c.pointer->y(), 0.5, 0.01);
        model->seek(c.playhead);
        model->addZoom();
        ASSERT_TRUE(model->selectedZoom());
        EXPECT_EQ(model->selectedZoom()->center, c.pointer);
    }
}

TEST(EditorZooms, SelectingAZoomShowsIt)
{
    OpenedModel o(60);
    EditorModel& m = *o.model;
    const QUuid shortZoom = QUuid::createUuid(), longZoom = QUuid::createUuid();
    m.setZooms({{shortZoom, 10, 10.6, 2, std::nullopt}, {longZoom, 20, 23, 2, std::nullopt}});
    m.select(shortZoom);
    EXPECT_NEAR(m.currentTime(), 10.3, 1e-9);
    m.select(longZoom);
    EXPECT_NEAR(m.currentTime(), 20.55, 1e-9);
    EXPECT_EQ(m.inspectorTab(), InspectorTab::zoom);
    // An identifier not in the list is still selected, with nothing to seek to.
    const QUuid gone = QUuid::createUuid();
    m.select(gone);
    EXPECT_EQ(m.selectedZoomID(), gone);
    EXPECT_EQ(m.selectedZoom(), std::nullopt);
    EXPECT_NEAR(m.currentTime(), 20.55, 1e-9);
}

// updateZoom holds a changed zoom to 0…duration − 0.3, a length of 0.3 s and levels 1.1…4, in
// one write, without sorting.
TEST(EditorZooms, UpdatesAreHeldToTheLimits)
{
    struct Case {
        const char* name;
        std::function<void(ZoomSegment&)> change;
        double start, end, level;
        std::optional<QPointF> center;
    };
    const QPointF aim(0.3, 0.6);
    const Case cases[] = {
        {"level 1.0", [](ZoomSegment& z) { z.level = 1.0; }, 10, 12, 1.1, aim},
        {"level 5", [](ZoomSegment& z) { z.level = 5; }, 10, 12, 4, aim},
        {"level 2.5", [](ZoomSegment& z) { z.level = 2.5; }, 10, 12, 2.5, aim},
        {"end before start", [](ZoomSegment& z) { z.end = 8; }, 10, 10.3, 2, aim},
        {"start past the end", [](ZoomSegment& z) { z.start = 70; z.end = 80; }, 59.7, 60, 2, aim},
        {"before the movie", [](ZoomSegment& z) { z.start = -1; }, 0, 12, 2, aim},
        {"moved past the next zoom", [](ZoomSegment& z) { z.start = 30; z.end = 33; }, 30, 33, 2, aim},
        {"follows the pointer", [](ZoomSegment& z) { z.center.reset(); }, 10, 12, 2, std::nullopt},
        {"aimed", [](ZoomSegment& z) { z.center = QPointF(0.9, 0.1); }, 10, 12, 2, QPointF(0.9, 0.1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedModel o(60);
        EditorModel& m = *o.model;
        const QUuid target = QUuid::createUuid(), next = QUuid::createUuid();
        m.setZooms({{target, 10, 12, 2, aim}, {next, 20, 22, 2, std::nullopt}});
        int written = 0;
        QObject::connect(&m, &EditorModel::zoomListChanged, &m, [&] { ++written; });
        m.updateZoom(target, c.change);
        EXPECT_EQ(written, 1);
        ASSERT_EQ(m.zooms()[0].id, target); // not re-sorted
        EXPECT_NEAR(m.zooms()[0].start, c.start, 1e-9);
        EXPECT_NEAR(m.zooms()[0].end, c.end, 1e-9);
        EXPECT_EQ(m.zooms()[0].level, c.level);
        EXPECT_EQ(m.zooms()[0].center, c.center);
    }
}

TEST(EditorZooms, DeletingTheSelectedZoomClearsItsStill)
{
    EditorRig rig;
    EditorServices services = servicesOfLength(rig, 60);
    services.still = [](const EditorServices::AssetPtr&, const EditorServices::StudioPtr&, double, double) {
        return std::optional(platform::image::Bitmap(2, 2, std::vector<std::uint8_t>(16, 200)));
    };
    auto model = openOpened(rig, services);
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    model->setZooms({{a, 1, 2, 2, std::nullopt}, {b, 3, 4, 2, std::nullopt}, {a, 5, 6, 2, std::nullopt}});
    model->deleteSelectedZoom(); // nothing selected: nothing goes
    EXPECT_EQ(model->zooms().size(), 3u);
    model->select(a);
    ASSERT_TRUE(processEventsUntil([&] { return model->aimImage().has_value(); }));
    model->deleteSelectedZoom();
    ASSERT_EQ(model->zooms().size(), 1u); // every zoom with the identifier
    EXPECT_EQ(model->zooms()[0].id, b);
    EXPECT_EQ(model->selectedZoomID(), std::nullopt);
    EXPECT_EQ(model->aimImage(), std::nullopt);
}

// zoomsEdited: false after loading a recording without saved zooms, true after a change of
// 0.001 s or of the centre, false again once the list is the derived one, whatever the
// identifiers. Never for a plain movie.
TEST(EditorStudioZooms, ZoomsAreEditedUntilTheRecordedOnesComeBack)
{
    QTemporaryDir dir;
    const QString take = dir.filePath("take.mov");
    makeStudioTake(take);
    // A take that zooms on its click and in a box chosen during it.
    RecordingTimeline recorded = RecordingProject::loadTimeline(take);
    recorded.clickZoomLevel = 2;
    recorded.manualZooms.push_back({1.2, 1.8, QRectF(0.1, 0.1, 0.4, 0.4)});
    recorded.zooms.reset(); // none edited yet
    RecordingProject::save(recorded, take);
    EditorRig rig;
    auto model = rig.open(take, true);
    ASSERT_TRUE(processEventsUntil([&] { return model->studio() && model->duration() > 0 && model->committed(); }));
    const std::vector<ZoomSegment> derived = model->studio()->timeline().derivedZooms();
    ASSERT_EQ(model->zooms().size(), derived.size());
    ASSERT_FALSE(derived.empty());
    EXPECT_FALSE(model->zoomsEdited());

    const QUuid first = model->zooms()[0].id;
    struct Case {
        const char* name;
        std::function<void(ZoomSegment&)> change;
        bool edited;
    };
    const Case cases[] = {
        {"start by 0.001", [](ZoomSegment& z) { z.start += 0.001; }, true},
        {"end by 0.0005", [](ZoomSegment& z) { z.end += 0.0005; }, false},
        {"level by 0.1", [](ZoomSegment& z) { z.level += 0.1; }, true},
        {"aimed", [](ZoomSegment& z) { z.center = QPointF(0.25, 0.75); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->setZooms(model->studio()->timeline().derivedZooms()); // back to the recorded zooms
        EXPECT_FALSE(model->zoomsEdited());
        model->updateZoom(model->zooms()[0].id, c.change);
        EXPECT_EQ(model->zoomsEdited(), c.edited);
    }
    EXPECT_NE(model->zooms()[0].id, first); // the identifiers are new each time

    OpenedModel plain(10);
    plain.model->setZooms({{QUuid::createUuid(), 1, 2, 2, std::nullopt}});
    EXPECT_FALSE(plain.model->zoomsEdited());
}
