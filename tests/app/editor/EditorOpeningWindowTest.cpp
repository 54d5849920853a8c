// The editor window while a recording's project still opens: nothing can be edited until the
// model has opened (an edit made before would become the opened state and be lost to undo, and
// a zoom added then would be replaced by the project's); afterwards every edit undoes.
#include "app/editor/EditDecisions.h"
#include "app/editor/EditorTimeline.h"
#include "app/editor/EditorView.h"
#include "app/editor/LaneMouse.h"

#include "EditorTestSupport.h"
#include "EditorWindowFixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::test;

namespace {

class EditorOpeningWindow : public EditorWindowLook {};

TEST_F(EditorOpeningWindow, EditsWaitForTheProjectAndThenEveryOneUndoes)
{
    const QString movie = QDir(sharedPointerTakes()).filePath(QStringLiteral("Drawn.mov"));
    QFile::remove(EditDecisions::url(movie));
    EditorRig rig;
    rig.studioGate = std::make_shared<Gate>(); // the project opens slowly
    auto model = rig.open(movie);
    ASSERT_TRUE(processEventsUntil([&] { return model->duration() > 0 && rig.studioGate->waiting(); }));
    const double d = model->duration();

    EditorView view(model);
    view.resize(1088, 900);
    view.show();
    view.activateWindow();
    QApplication::processEvents();

    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(&view, k, mods);
        QApplication::processEvents();
    };
    const auto pressClip = [&](double seconds) {
        LaneMouseView* lane = view.timeline()->lane(EditorTimeline::Lane::clip)->mouse();
        const QPoint at(int(seconds / d * lane->width()), lane->height() / 2);
        QTest::mousePress(lane, Qt::LeftButton, {}, at);
        QTest::mouseRelease(lane, Qt::LeftButton, {}, at);
    };

    // Opening: the spinner shows and the toolbar, inspector, lanes and keys are inert.
    EXPECT_FALSE(model->opened());
    ASSERT_NE(view.openingSpinner(), nullptr);
    EXPECT_TRUE(view.openingSpinner()->isVisible());
    EXPECT_FALSE(view.toolbarSlot()->isEnabled());
    EXPECT_FALSE(view.inspector()->isEnabled());
    EXPECT_FALSE(view.timeline()->isEnabled());
    EXPECT_FALSE(view.exportAction()->isEnabled());
    model->seek(0.4 * d);
    key(Qt::Key_X);                                       // a cut
    key(Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier); // a zoom
    key(Qt::Key_S);                                       // a split
    key(Qt::Key_J, Qt::ControlModifier);                  // a speed range
    pressClip(0.6 * d);
    rig.clock->advance(1);
    EXPECT_TRUE(model->cuts().empty());
    EXPECT_TRUE(model->zooms().empty());
    EXPECT_TRUE(model->splits().empty());
    EXPECT_TRUE(model->speeds().empty());
    EXPECT_FALSE(model->selectedPart().has_value());

    rig.studioGate->open();
    ASSERT_TRUE(processEventsUntil([&] { return model->opened(); }));
    QApplication::processEvents();
    ASSERT_NE(model->studio(), nullptr);
    EXPECT_EQ(view.openingSpinner(), nullptr);
    EXPECT_TRUE(view.toolbarSlot()->isEnabled());
    EXPECT_TRUE(view.inspector()->isEnabled());
    EXPECT_TRUE(view.timeline()->isEnabled());
    EXPECT_TRUE(view.exportAction()->isEnabled());
    EXPECT_FALSE(model->canUndo());
    const EditorModel::EditSnapshot start = model->snapshot();
    const std::size_t recordedZooms = model->zooms().size();

    // The same cut and zoom now: both are steps, the project's zooms stay beside the new one,
    // and undoing everything gives the opened state back.
    model->seek(0.4 * d);
    key(Qt::Key_X);
    rig.clock->advance(1);
    ASSERT_EQ(model->cuts().size(), 1u);
    model->seek(0.8 * d);
    key(Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
    rig.clock->advance(1);
    EXPECT_EQ(model->zooms().size(), recordedZooms + 1);
    EXPECT_EQ(model->cuts().size(), 1u);
    ASSERT_TRUE(model->canUndo());
    int steps = 0;
    while (model->canUndo() && steps < 10) {
        key(Qt::Key_Z, Qt::ControlModifier);
        ++steps;
    }
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(model->snapshot(), start);
    EXPECT_EQ(model->zooms().size(), recordedZooms);
    view.closeContent();
}

} // namespace

namespace {

// The sound lane while a long take's sound is read: a reading text, "No sound" only once the
// movie is known to have none (or cannot be opened), and the bars otherwise.
TEST(EditorSoundLane, SaysItReadsUntilTheSoundIsKnown)
{
    struct Case {
        const char* name;
        std::vector<float> levels;
        QString afterwards;
    };
    const Case cases[] = {
        {"a movie with sound", {0.2f, 0.8f, 0.4f}, QString()},
        {"a movie without sound", {}, QStringLiteral("No sound")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorRig rig;
        const std::shared_ptr<Gate> reading = rig.gate();
        EditorServices services = servicesOfLength(rig, 600);
        services.waveform = [reading, levels = c.levels](const EditorServices::AssetPtr&, int) {
            reading->pass();
            return levels;
        };
        auto model = EditorModel::open(QDir::temp().filePath(QStringLiteral("sound lane %1.mov").arg(c.name)), services);
        ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
        ASSERT_TRUE(processEventsUntil([&] { return reading->waiting(); }));
        EXPECT_FALSE(model->waveformKnown());
        EXPECT_EQ(TimelineLane::soundText(*model), QStringLiteral("Reading the sound…"));

        EditorView view(model);
        view.resize(1088, 700);
        view.show();
        QApplication::processEvents();
        int repaints = 0;
        QObject::connect(model.get(), &EditorModel::waveformChanged, [&] { ++repaints; });

        reading->open();
        ASSERT_TRUE(processEventsUntil([&] { return model->waveformKnown(); }));
        EXPECT_EQ(repaints, 1) << "the lane is told";
        EXPECT_EQ(model->waveform(), c.levels);
        EXPECT_EQ(TimelineLane::soundText(*model), c.afterwards);
        view.closeContent();
    }

    // A movie that cannot be opened has no sound to wait for.
    EditorRig rig;
    auto model = rig.open(QDir::temp().filePath(QStringLiteral("no such movie %1.mov").arg(QCoreApplication::applicationPid())));
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
    EXPECT_TRUE(model->loadError().has_value());
    EXPECT_TRUE(model->waveformKnown());
    EXPECT_EQ(TimelineLane::soundText(*model), QStringLiteral("No sound"));
}

} // namespace
