// The editor window's views over a model of a movie of known length (a scripted player): the
// lanes driven with QTest's mouse at 1000 points wide, the window's keys, the export panel's
// states, closing, and pictures of the window probed at computed points.
#include "app/editor/EditorTimeline.h"
#include "app/editor/EditorView.h"
#include "app/editor/ExportPanel.h"
#include "app/editor/LaneMouse.h"
#include "app/window/EditorPalette.h"
#include "app/kit/Kit.h"
#include "app/kit/Theme.h"

#include "EditorTestSupport.h"
#include "EditorWindowFixture.h"
#include "../window/WindowFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPointingDevice>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::test;
using Lane = EditorTimeline::Lane;

namespace {

// A view over a 100 s model whose lanes are exactly 1000 points wide.
class EditorViewFixture : public EditorWindowFixture {
protected:
    // With the default length a second is 10 points, so x = 10 * t throughout these tests. Another
    // length keeps the 1000 points and changes that ratio. A failed assertion in here leaves only
    // this function, not the test that called it.
    void open(double seconds = 100)
    {
        EditorWindowFixture::open(seconds);
        // 12 + 64 + 1000 + 12 points of timeline.
        ASSERT_EQ(timeline()->laneWidth(), 1000);
    }

    EditorTimeline* timeline() const { return view->timeline(); }
    // Events go straight to the lane's mouse view, so every x below counts from the lane's left
    // edge and not from the window's.
    LaneMouseView* mouse(Lane lane) const { return timeline()->lane(lane)->mouse(); }
    void press(Lane lane, double x) { QTest::mousePress(mouse(lane), Qt::LeftButton, {}, QPoint(int(x), 10)); }
    // A drag step has no button of its own but reports the left one as held. x may lie outside the
    // lane, which is how the tests reach the limits.
    void moveTo(Lane lane, double x)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 10), mouse(lane)->mapToGlobal(QPointF(x, 10)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(mouse(lane), &move);
    }
    void release(Lane lane, double x) { QTest::mouseRelease(mouse(lane), Qt::LeftButton, {}, QPoint(int(x), 10)); }
    // The seek the model asked the player for, over.
    void settleSeek()
    {
        // Repeats until no seek is waiting, whether one or several are under way; the scripted
        // player finishes none by itself here.
        while (!opened->rig.player->inFlight.empty())
            opened->rig.player->completeSeek();
    }

};

TEST_F(EditorViewFixture, ACutsBodySnapsToThePlayhead)
{
    open();
    // The playhead is the snapping target: at 50 s it stands at x = 500.
    opened->at(50);
    const QUuid id = QUuid::createUuid();
    model->setCuts({CutRange{id, 20, 30}});
    press(Lane::clip, 250); // the body, 5 s in
    EXPECT_EQ(model->selectedCutID(), id);
    EXPECT_EQ(model->currentTime(), 50); // a press on a block does not seek
    EXPECT_EQ(model->inspectorTab(), InspectorTab::edit);
    moveTo(Lane::clip, 550 - 4); // start 49.6: within 0.8 s of the playhead
    release(Lane::clip, 546);
    ASSERT_EQ(model->cuts().size(), 1u);
    // The pointer moved 296 points, or 29.6 s, which puts the start at 49.6. Snapping shifts the
    // whole block, so the end becomes 60 and not 59.6, and the cut keeps its 10 s.
    EXPECT_DOUBLE_EQ(model->cuts()[0].start, 50);
    EXPECT_DOUBLE_EQ(model->cuts()[0].end, 60);
}

TEST_F(EditorViewFixture, TheTrimStartFollowsADragAndThePlayheadWithIt)
{
    open();
    press(Lane::clip, 3);
    EXPECT_EQ(mouse(Lane::clip)->grab()->kind, LaneMouse::Grab::Kind::trimStart);
    // The edge goes to the pointer itself: x = 200 gives 20 s, although the press was 3 points
    // inside the handle.
    moveTo(Lane::clip, 200);
    settleSeek();
    EXPECT_DOUBLE_EQ(model->trimStart(), 20);
    EXPECT_DOUBLE_EQ(model->currentTime(), 20);
    // Towards the end it stops 0.3 s before it.
    moveTo(Lane::clip, 5000);
    settleSeek();
    EXPECT_DOUBLE_EQ(model->trimStart(), 99.7);
    release(Lane::clip, 5000);
    // Letting go ends the grab; otherwise later moves would go on trimming.
    EXPECT_FALSE(mouse(Lane::clip)->grab());
}

TEST_F(EditorViewFixture, ASpeedEndDraggedToTheStartLeavesTheShortestPart)
{
    open();
    const QUuid id = QUuid::createUuid();
    model->setSpeeds({SpeedRange{id, 5, 15, 2}});
    // The end edge is at x = 150, so a press 2 points before it takes the edge and not the body.
    press(Lane::speed, 148); // the end edge
    EXPECT_EQ(model->selectedSpeedID(), id);
    // x = 51 is 5.1 s, which would leave only 0.1 s. The start stays fixed at 5 and the end is
    // held to 5.3.
    moveTo(Lane::speed, 51);
    release(Lane::speed, 51);
    ASSERT_EQ(model->speeds().size(), 1u);
    EXPECT_DOUBLE_EQ(model->speeds()[0].start, 5);
    EXPECT_NEAR(model->speeds()[0].end, 5.3, 1e-9);
}

TEST_F(EditorViewFixture, APressOnAZoomShowsTheZoomTabAndSeeksIntoIt)
{
    open();
    const QUuid id = QUuid::createUuid();
    model->setZooms({ZoomSegment{id, 10, 13, 2, std::nullopt}});
    press(Lane::zoom, 115);
    release(Lane::zoom, 115);
    settleSeek();
    EXPECT_EQ(model->selectedZoomID(), id);
    EXPECT_EQ(model->inspectorTab(), InspectorTab::zoom);
    // The press was at 11.5 s, but the playhead goes to 10.55, a place counted from the segment's
    // start and not from the pointer.
    EXPECT_NEAR(model->currentTime(), 10.55, 1e-9);
    // Again: the playhead stays.
    opened->at(12);
    press(Lane::zoom, 115);
    release(Lane::zoom, 115);
    EXPECT_EQ(model->currentTime(), 12);
}

TEST_F(EditorViewFixture, OnlyTheLeftButtonActsAndDragsClampToTheLane)
{
    open();
    // With the left button this press would seek to 50 s; with the right one there is neither a
    // seek nor a grab.
    QTest::mousePress(mouse(Lane::sound), Qt::RightButton, {}, QPoint(500, 10));
    QTest::mouseRelease(mouse(Lane::sound), Qt::RightButton, {}, QPoint(500, 10));
    EXPECT_EQ(model->currentTime(), 0);
    EXPECT_FALSE(mouse(Lane::sound)->grab());

    const QUuid id = QUuid::createUuid();
    model->setBlurs({BlurRegion{id, 20, 30, QRectF(0.1, 0.1, 0.2, 0.2), BlurRegion::Style::blur, std::nullopt}});
    press(Lane::blur, 250);
    // 330 points to the left would put the blur at -13 s. It is held at 0 as a whole and keeps its
    // 10 s, where clamping each edge by itself would squeeze it.
    moveTo(Lane::blur, -80);
    release(Lane::blur, -80);
    EXPECT_DOUBLE_EQ(model->blurs()[0].start, 0);
    EXPECT_DOUBLE_EQ(model->blurs()[0].end, 10);

    // A seek far outside the lane is held to its end.
    press(Lane::sound, 400);
    moveTo(Lane::sound, 3000);
    release(Lane::sound, 3000);
    settleSeek();
    EXPECT_EQ(model->currentTime(), 100);
    EXPECT_FALSE(model->selectedBlurID());
}

TEST_F(EditorViewFixture, PinchAndCtrlWheelZoomAPlainWheelScrolls)
{
    open();
    // A pinch value is a change, not a scale: 0.1 multiplies the present scale by 1.1.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(100, 10),
                              QPointF(100, 10), mouse(Lane::clip)->mapToGlobal(QPointF(100, 10)), 0.1, QPointF(), 0);
    QApplication::sendEvent(mouse(Lane::clip), &pinch);
    EXPECT_NEAR(model->timelineScale(), 1.1, 1e-9);

    // A notch down with Ctrl narrows, as a closing pinch does.
    const auto wheel = [&](Qt::KeyboardModifiers mods) {
        // An angle of -120 is one notch of an ordinary wheel. With Ctrl it divides the scale by
        // 1.1 and so undoes the pinch above.
        QWidget* target = mouse(Lane::speed);
        QWheelEvent event(QPointF(100, 10), target->mapToGlobal(QPointF(100, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    };
    wheel(Qt::ControlModifier);
    EXPECT_NEAR(model->timelineScale(), 1.1 / 1.1, 1e-9);
    // At scale 4 the lanes are wider than the view, which gives the bar room to move; the events
    // are processed so that the new width has reached the scroll area.
    model->setTimelineScale(4);
    QApplication::processEvents();
    QScrollBar* bar = timeline()->scrollArea()->horizontalScrollBar();
    const int before = bar->value();
    // The lane leaves a plain notch to the scroll area (a real wheel event travels up to it).
    QWidget* viewport = timeline()->scrollArea()->viewport();
    QWheelEvent plain(QPointF(100, 10), viewport->mapToGlobal(QPointF(100, 10)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &plain);
    // The vertical notch moves the horizontal bar, as time runs sideways, and leaves the scale
    // alone.
    EXPECT_GT(bar->value(), before);
    EXPECT_EQ(model->timelineScale(), 4);
}

TEST_F(EditorViewFixture, TheRulerSeeksClampedAndAScaleChangeCentresThePlayhead)
{
    open();
    TimelineRuler* ruler = timeline()->ruler();
    QTest::mousePress(ruler, Qt::LeftButton, {}, QPoint(250, 5));
    settleSeek();
    EXPECT_EQ(model->currentTime(), 25);
    QMouseEvent drag(QEvent::MouseMove, QPointF(-40, 5), ruler->mapToGlobal(QPointF(-40, 5)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // x = -40 would be -4 s; the ruler holds it to 0.
    QApplication::sendEvent(ruler, &drag);
    settleSeek();
    EXPECT_EQ(model->currentTime(), 0);
    QTest::mouseRelease(ruler, Qt::LeftButton, {}, QPoint(0, 5));

    // At scale 4 the playhead's 50 s are at x = 2000. To centre it in the 1000 visible points the
    // bar must stand half a view before that, at 1500.
    opened->at(50);
    model->setTimelineScale(4);
    QApplication::processEvents();
    EXPECT_EQ(timeline()->laneWidth(), 4000);
    const QScrollBar* bar = timeline()->scrollArea()->horizontalScrollBar();
    EXPECT_EQ(bar->value(), 2000 - 500);
}

// Records the rectangles a widget is asked to paint.
class PaintRects : public QObject {
public:
    std::vector<QRect> rects;
    // Returning false lets the event go on to the widget, so it still paints as usual while being
    // watched.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            rects.push_back(static_cast<QPaintEvent*>(event)->rect());
        return false;
    }
};

TEST_F(EditorViewFixture, APlayheadStepRepaintsOnlyThePlayheadStrips)
{
    open();
    // The film strip and the waveform arrive in the background and repaint whole lanes: first them.
    ASSERT_TRUE(processEventsUntil([&] { return !model->thumbnails().empty() && !model->waveform().empty(); }));
    opened->at(10);
    // The jump to 10 s repaints too. It has to be over before the filters are installed, or its
    // rectangles would be counted with those of the small step.
    QTest::qWait(20);
    PaintRects clip, speed, ruler;
    timeline()->lane(Lane::clip)->installEventFilter(&clip);
    timeline()->lane(Lane::speed)->installEventFilter(&speed);
    timeline()->ruler()->installEventFilter(&ruler);
    // One frame is a third of a point, from x = 100 to about 100.3. The old and the new strip
    // therefore both lie close to 100, and a repaint of the whole lane would break the limits
    // below.
    model->setCurrentTime(10 + 1.0 / 30);
    QApplication::processEvents();
    for (const auto* painted : {&clip, &speed, &ruler}) {
        ASSERT_FALSE(painted->rects.empty());
        for (const QRect& r : painted->rects) {
            EXPECT_LE(r.width(), 12) << r.x() << " " << r.width();
            EXPECT_GE(r.left(), 95);
            EXPECT_LE(r.right(), 105);
        }
    }
}

TEST_F(EditorViewFixture, HoverShapes)
{
    open();
    model->setCuts({CutRange{QUuid::createUuid(), 20, 30}});
    const auto shapeAt = [&](double x) {
        // No button is held, so this is a hover and not a drag step.
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 10), mouse(Lane::clip)->mapToGlobal(QPointF(x, 10)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(mouse(Lane::clip), &move);
        return mouse(Lane::clip)->cursor().shape();
    };
    EXPECT_EQ(shapeAt(250), Qt::OpenHandCursor);
    // x = 202 is 2 points inside the cut's start at 200, near enough for the resize shape to win
    // over the open hand of the body.
    EXPECT_EQ(shapeAt(202), Qt::SizeHorCursor);
    EXPECT_EQ(shapeAt(995), Qt::SizeHorCursor); // the trim end
    EXPECT_EQ(shapeAt(500), Qt::ArrowCursor);
}

TEST_F(EditorViewFixture, TheWindowsKeys)
{
    open();
    // Keys go to the view itself and no control is clicked first, so these shortcuts must work for
    // the window as a whole.
    const auto key = [&](int k, Qt::KeyboardModifiers mods) { QTest::keyClick(view.get(), Qt::Key(k), mods); };
    view->activateWindow();
    // Three steps of 1.5 from scale 1: 1.5 * 1.5 * 1.5 = 3.375.
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_NEAR(model->timelineScale(), 3.375, 1e-9);
    key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(model->timelineScale(), 1);
    key(Qt::Key_Equal, Qt::ControlModifier);
    // From 1.5 the first step down reaches 1; the other two must stay there.
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(model->timelineScale(), 1);

    key(Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    QApplication::processEvents();
    EXPECT_FALSE(view->inspector()->isVisible());
    // The hidden inspector leaves no gap: the player region takes the full width.
    EXPECT_EQ(view->playerRegion()->width(), view->width());
    key(Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    QApplication::processEvents();
    EXPECT_TRUE(view->inspector()->isVisible());
    EXPECT_EQ(view->inspector()->width(), 300);

    // Adding an element also brings up the tab where it is edited: Blur for a blur, Edit for a
    // speed part.
    key(Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(model->blurs().size(), 1u);
    EXPECT_EQ(model->inspectorTab(), InspectorTab::blur);
    key(Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(model->speeds().size(), 1u);
    EXPECT_EQ(model->inspectorTab(), InspectorTab::edit);
    key(Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(model->commandMenuOpen());

    // Ctrl+E is inert while exporting.
    model->setExportState(EditorModel::ExportState::exporting(0.3));
    EXPECT_FALSE(view->exportAction()->isEnabled());
    key(Qt::Key_E, Qt::ControlModifier);
    // The state still holds the same progress, so the key neither started a new export nor reset
    // the running one.
    EXPECT_EQ(model->exportState(), EditorModel::ExportState::exporting(0.3));
}

TEST(EditorViewLoading, ExportIsInertUntilTheLengthIsKnown)
{
    EditorRig rig;
    auto model = openStillLoading(rig);
    EditorView view(model);
    view.show();
    EXPECT_FALSE(view.exportAction()->isEnabled());
    EXPECT_FALSE(view.exportPanel()->exportButton()->isEnabled());
    // A press on the ruler before the length is known seeks to 0 and nothing else changes.
    QTest::mousePress(view.timeline()->ruler(), Qt::LeftButton, {}, QPoint(300, 5));
    EXPECT_EQ(model->currentTime(), 0);
    EXPECT_EQ(view.title(), "loading");
}

TEST_F(EditorViewFixture, TheExportPanelFollowsTheModel)
{
    // 60 s is above the 30 s from which a GIF brings up the warning, so the trims below can cross
    // that limit.
    open(60);
    ExportPanel* panel = view->exportPanel();
    EXPECT_TRUE(panel->exportButton()->isEnabled());
    EXPECT_EQ(panel->exportButton()->text(), "Export MP4");
    // isVisibleTo asks whether the box would show within the panel, whatever the state of the
    // window around it.
    EXPECT_FALSE(panel->loopBox()->isVisibleTo(panel));

    // Kinds keep earlier choices.
    QTest::mouseClick(panel->kindPicker(), Qt::LeftButton, {}, panel->kindPicker()->optionRect(1).center());
    EXPECT_EQ(model->exportKind(), ExportKind::gif);
    panel->widthPicker()->setCurrentIndex(2);
    // Setting the index in code does not emit activated, which Qt keeps for a choice by the user,
    // so the test emits it itself.
    emit panel->widthPicker()->activated(2);
    EXPECT_EQ(model->gif().width, 800);
    EXPECT_EQ(panel->exportButton()->text(), "Export GIF");
    EXPECT_TRUE(panel->gifWarning()->isVisibleTo(panel)); // 60 s
    model->setTrim(std::nullopt, 30);
    // The limit itself is still allowed: 30 s gives no warning, 30.5 s does.
    EXPECT_FALSE(panel->gifWarning()->isVisibleTo(panel)); // exactly 30 s
    model->setTrim(std::nullopt, 30.5);
    EXPECT_TRUE(panel->gifWarning()->isVisibleTo(panel));
    model->setExportKind(ExportKind::mp4);
    EXPECT_TRUE(panel->sizePicker()->isVisibleTo(panel));
    EXPECT_FALSE(panel->gifWarning()->isVisibleTo(panel));
    // Going to MP4 and back must not lose the width of 800 chosen before.
    model->setExportKind(ExportKind::gif);
    EXPECT_EQ(panel->widthPicker()->currentText(), "800 px");

    model->setExportState(EditorModel::ExportState::exporting(0.999));
    // The percentage is cut down and not rounded: 0.999 reads 99%, so 100% does not appear before
    // the export is done.
    EXPECT_EQ(panel->progressLabel()->text(), "Exporting\u2026 99%");
    EXPECT_FALSE(panel->exportButton()->isEnabled());

    model->setExportState(EditorModel::ExportState::done(
        "/tmp/A rather long recording name that will not fit in the column at all.final.mp4"));
    QApplication::processEvents();
    EXPECT_TRUE(panel->doneRow()->isVisibleTo(panel));
    EXPECT_TRUE(panel->exportButton()->isEnabled());
    // One line within the column, its middle left out.
    PlainLabel* name = panel->doneName();
    const QString full = "A rather long recording name that will not fit in the column at all.final.mp4";
    EXPECT_EQ(name->text(), full);
    // text() keeps the full name, so the shortening has to be shown by measure: the label is
    // narrower than the name needs. The same elision is then worked out for that width to check
    // that start and ending both stay readable.
    EXPECT_LT(name->width(), name->fontMetrics().horizontalAdvance(full));
    EXPECT_LE(name->mapTo(panel, QPoint(name->width(), 0)).x(), panel->width());
    const QString shown = name->fontMetrics().elidedText(full, Qt::ElideMiddle, name->width());
    EXPECT_TRUE(shown.startsWith("A ")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(".mp4")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));

    // A failure takes the place of the earlier success; the two rows never show together here.
    model->setExportState(EditorModel::ExportState::failed("The disk is full."));
    EXPECT_FALSE(panel->doneRow()->isVisibleTo(panel));
    EXPECT_TRUE(panel->failureRow()->isVisibleTo(panel));
    EXPECT_EQ(panel->failure()->text(), "The disk is full.");
    EXPECT_EQ(panel->failure()->palette().color(QPalette::WindowText), Theme::red());
}

TEST_F(EditorViewFixture, TabsBindBothWaysAndTheExportPanelStaysPut)
{
    open();
    InspectorTabs* tabs = view->tabs();
    const QPoint blur = tabs->tabRect(InspectorTab::blur).center().toPoint();
    // Noted before any tab changes, in the window's coordinates, so that a taller or shorter page
    // that pushed the panel would be noticed.
    const QPoint panelAt = view->exportPanel()->mapTo(view.get(), QPoint(0, 0));
    QTest::mouseClick(tabs, Qt::LeftButton, {}, blur);
    EXPECT_EQ(model->inspectorTab(), InspectorTab::blur);
    EXPECT_EQ(view->page()->widget()->objectName(), "page-blur");
    // The other direction: the model changes and the page must follow without a click.
    model->setInspectorTab(InspectorTab::sound);
    EXPECT_EQ(view->page()->widget()->objectName(), "page-sound");
    QApplication::processEvents();
    EXPECT_EQ(view->exportPanel()->mapTo(view.get(), QPoint(0, 0)), panelAt);
}

TEST(EditorViewClosing, ClosingPausesAndLetsGoOfTheModelWhoseEditIsSaved)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath("Talk.final.mov");
    writeMovieWithSound(movie, 2);
    EditorRig rig;
    auto model = rig.open(movie);
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
    ASSERT_TRUE(model->player());
    auto view = std::make_unique<EditorView>(model);
    // Only the last extension goes, so a name with a dot in it keeps the rest.
    EXPECT_EQ(view->title(), "Talk.final");
    model->player()->play();
    // This edit is what has to be saved; the window closes before the test waits for any writing.
    view->model()->addCut();
    // A holder of its own (as a running export is) keeps the model: the player is paused.
    std::weak_ptr<EditorModel> weak = model;
    view->closeContent();
    EXPECT_EQ(model->player()->rate(), 0);
    EXPECT_FALSE(view->model());
    // The test's own pointer was the last one. If the view or a callback still held the model, the
    // weak pointer would not have expired.
    model.reset();
    EXPECT_TRUE(weak.expired());
    // Saving runs in the editor's thread pool, so the written paths are read only after the pool
    // is idle, with at most 30000 ms of waiting. The events are then processed to deliver what the
    // workers posted back.
    ASSERT_TRUE(EditorWork::pool().waitForDone(30000));
    QCoreApplication::processEvents();
    bool saved = false;
    for (const QString& path : rig.writtenPaths())
        saved = saved || path.endsWith("edits.json");
    EXPECT_TRUE(saved);
}

TEST_F(EditorViewFixture, APictureOfTheWindow)
{
    // Built by hand and not with open(), because the view needs the still frame when it is
    // constructed and the model is filled before that. With 600 s on 1000 points, x = t * 1000 /
    // 600.
    opened = std::make_unique<OpenedModel>(600);
    model = opened->model;
    model->loadDemo(600, 20, 560, OutputFormat::original, 0.5);
    std::vector<float> levels(3000);
    // A sine moved into the range 0 to 1.
    for (std::size_t i = 0; i < levels.size(); ++i)
        levels[i] = float(0.5 + 0.5 * std::sin(double(i) / 20));
    model->setWaveform(levels);
    model->setSplits({100});
    model->setExportState(EditorModel::ExportState::exporting(0.64));
    QImage frame(1280, 720, QImage::Format_RGB32);
    frame.fill(QColor(40, 120, 200));
    view = std::make_unique<EditorView>(model, frame);
    view->resize(1088, 700);
    view->show();
    QApplication::processEvents();
    ASSERT_EQ(view->timeline()->laneWidth(), 1000);
    const QImage picture = view->grab().toImage();
    if (const QString folder = qEnvironmentVariable("KESTRINE_WINDOW_PICTURES"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        picture.save(folder + "/editor.png");
    }
    // With a still frame given, the view shows that and has no player view.
    EXPECT_FALSE(view->playerView());
    // The demo picture fitted on black in the player region, the 300-point inspector beside it.
    const QRect player = view->playerRegion()->geometry();
    EXPECT_EQ(view->inspector()->width(), 300);
    // The inspector takes 300 points and one more lies between it and the player region.
    EXPECT_EQ(player.width(), 1088 - 301);
    EXPECT_TRUE(near(picture.pixelColor(player.center()), QColor(40, 120, 200), 6));
    // The frame keeps its shape inside the region, so the corner shows the black around it.
    EXPECT_TRUE(near(picture.pixelColor(player.left() + 2, player.top() + 2), Qt::black, 6));
    // The timeline on the sidebar colour.
    const QPoint timelineAt = view->timeline()->mapTo(view.get(), QPoint(4, 4));
    EXPECT_TRUE(near(picture.pixelColor(timelineAt), Theme::sidebar(), 2));
    // The red playhead in every lane at 280 s: x = 12 + 64 + 466.7.
    for (const Lane lane : {Lane::clip, Lane::sound, Lane::speed, Lane::zoom, Lane::blur}) {
        const QPoint at = view->timeline()->lane(lane)->mapTo(view.get(), QPoint(466, 5));
        EXPECT_TRUE(near(picture.pixelColor(at), Theme::red(), 10)) << int(lane);
    }
    // Yellow trim handles: the start's at x(20) = 33.3, the end's ends at x(560) = 933.3.
    const QPoint trimStart = view->timeline()->lane(Lane::clip)->mapTo(view.get(), QPoint(35, 8));
    EXPECT_TRUE(near(picture.pixelColor(trimStart), Theme::yellow(), 10));
    const QPoint trimEnd = view->timeline()->lane(Lane::clip)->mapTo(view.get(), QPoint(928, 8));
    EXPECT_TRUE(near(picture.pixelColor(trimEnd), Theme::yellow(), 10));
    // The selected speed block (250-330 s) is teal at 0.85 over the lane.
    const QPoint speed = view->timeline()->lane(Lane::speed)->mapTo(view.get(), QPoint(500, 8));
    const QColor teal = picture.pixelColor(speed);
    // The teal is blended with the lane below it, so the channels are held to wide limits and not
    // to one exact colour.
    EXPECT_GT(teal.green(), 150);
    EXPECT_GT(teal.blue(), 170);
    EXPECT_LT(teal.red(), 90);
}

} // namespace
