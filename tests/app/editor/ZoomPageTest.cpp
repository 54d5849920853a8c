// The inspector's Zoom page over a model of a movie of known length (no project): the hints,
// the selected zoom's controls both ways, and the aim pad's box and aiming.
#include "app/editor/ZoomPage.h"
#include "app/editor/EditorView.h"
#include "app/kit/Cards.h"
#include "app/kit/DoubleSlider.h"
#include "app/window/EditorPalette.h"
#include "app/kit/Kit.h"
#include "core/project/ZoomArea.h"

#include "EditorWindowFixture.h"
#include "support/TestPictures.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::test;

namespace {

class ZoomPageFixture : public EditorWindowFixture {
protected:
    ZoomInspector* page() { return shownPage<ZoomInspector>(); }
    // A still of 4:3, so the pad (wider than that) shows black beside it.
    static platform::image::Bitmap still43() { return solidStill(320, 240, QColor(40, 160, 90)); }
    // A zoom from 4.2 s to 7.5 s at `level`, centred at `centre`, selected on the Zoom page.
    QUuid selectZoom(double level, std::optional<QPointF> centre)
    {
        const QUuid id = QUuid::createUuid();
        model->setZooms({ZoomSegment{id, 4.2, 7.5, level, centre}});
        model->setSelectedZoomID(id);
        EXPECT_EQ(model->inspectorTab(), InspectorTab::zoom);
        return id;
    }
    const ZoomSegment& zoom() { return model->zooms().front(); }
};

} // namespace

TEST(ZoomInspectorTexts, LevelReadoutAndSpan)
{
    const std::pair<double, const char*> levels[] = {{1.96, "2×"}, {1.44, "1.4×"}, {1.45, "1.5×"}, {2, "2×"}, {4, "4×"}};
    for (const auto& [level, text] : levels)
        EXPECT_EQ(ZoomArea::label(ZoomInspector::roundedLevel(level)), text) << level;
    EXPECT_EQ(ZoomInspector::spanText(ZoomSegment{QUuid(), 4.2, 7.5, 2, std::nullopt}), "00:04 → 00:07  ·  3.3 s");
    EXPECT_EQ(ZoomInspector::spanText(ZoomSegment{QUuid(), 3600, 3725, 2, std::nullopt}), "1:00:00 → 1:02:05  ·  125.0 s");
}

TEST(AimPadBox, ASideOfOneOverTheLevelHeldInsideThePicture)
{
    const struct {
        double level;
        std::optional<QPointF> centre;
        QRectF box;
    } cases[] = {
        {4, QPointF(0.5, 0.5), QRectF(0.375, 0.375, 0.25, 0.25)},
        {4, QPointF(0.05, 0.05), QRectF(0, 0, 0.25, 0.25)},
        {2, QPointF(0.9, 0.1), QRectF(0.5, 0, 0.5, 0.5)},
        {2, std::nullopt, QRectF(0.25, 0.25, 0.5, 0.5)},
        {0.5, QPointF(0.3, 0.3), QRectF(0, 0, 1, 1)},
    };
    for (const auto& c : cases) {
        const QRectF box = AimPad::box(ZoomSegment{QUuid(), 0, 1, c.level, c.centre});
        EXPECT_NEAR(box.x(), c.box.x(), 1e-12) << c.level;
        EXPECT_NEAR(box.y(), c.box.y(), 1e-12) << c.level;
        EXPECT_NEAR(box.width(), c.box.width(), 1e-12) << c.level;
        EXPECT_NEAR(box.height(), c.box.height(), 1e-12) << c.level;
    }
}

TEST_F(ZoomPageFixture, HintsAndTheNoteOfAPlainMovie)
{
    open(60);
    model->setInspectorTab(InspectorTab::zoom);
    ZoomInspector* shown = page();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->hint());
    EXPECT_EQ(shown->hint()->text(), ZoomInspector::firstZoomHint);
    EXPECT_EQ(shown->hint()->text().count('\n'), 2);
    ASSERT_TRUE(shown->note());
    EXPECT_EQ(shown->note()->text(), ZoomInspector::noScreenCopyNote);
    EXPECT_FALSE(shown->backButton());
    EXPECT_FALSE(shown->zoomCard());

    model->setZooms({ZoomSegment{QUuid::createUuid(), 4, 6, 2, QPointF(0.5, 0.5)}});
    shown = page();
    EXPECT_EQ(shown->hint()->text(), ZoomInspector::pickHint);

    // The add button adds a zoom at the playhead and selects it: its card shows.
    opened->at(20);
    shown->addButton()->click();
    ASSERT_EQ(model->zooms().size(), 2u);
    shown = page();
    ASSERT_TRUE(shown->zoomCard());
    EXPECT_FALSE(shown->hint());
    EXPECT_EQ(shown->span()->text(), "00:20 → 00:23  ·  3.0 s");
    // A plain movie: no radio group; zooms the model adds have a centre, so the pad shows.
    EXPECT_FALSE(shown->spotChoice());
    EXPECT_TRUE(shown->aimPad());
    EXPECT_TRUE(shown->note());
}

TEST_F(ZoomPageFixture, LevelControlsWriteByIdAndFollowTheModel)
{
    open(60);
    selectZoom(1.96, QPointF(0.5, 0.5));
    ZoomInspector* shown = page();
    ASSERT_TRUE(shown && shown->zoomCard());
    EXPECT_EQ(shown->levelText()->text(), "2×");
    EXPECT_EQ(shown->span()->text(), "00:04 → 00:07  ·  3.3 s");

    // A model change shows in place without writing back.
    DoubleSlider* slider = shown->levelSlider();
    model->updateZoom(zoom().id, [](ZoomSegment& z) { z.level = 1.44; });
    int writes = 0;
    QObject::connect(model.get(), &EditorModel::zoomListChanged, view.get(), [&] { ++writes; });
    ASSERT_EQ(page(), shown);
    EXPECT_EQ(shown->levelSlider(), slider);
    EXPECT_EQ(shown->levelText()->text(), "1.4×");
    EXPECT_NEAR(slider->doubleValue(), 1.44, 1e-3);
    EXPECT_EQ(zoom().level, 1.44);
    EXPECT_EQ(writes, 0);

    // The slider stores one decimal; a quick level exactly; the slider keeps to 1.2…4.
    slider->moveTo(1.26);
    EXPECT_DOUBLE_EQ(zoom().level, 1.3);
    shown->quickLevels()[0]->click();
    EXPECT_EQ(zoom().level, 1.5);
    shown->quickLevels()[2]->click();
    EXPECT_EQ(zoom().level, 3);
    slider->moveTo(9);
    EXPECT_EQ(zoom().level, 4);
    slider->moveTo(0);
    EXPECT_DOUBLE_EQ(zoom().level, 1.2);

    // A zoom gone meanwhile: the controls still on screen write nothing.
    const std::vector<QPushButton*> quick = shown->quickLevels();
    model->setZooms({});
    quick[1]->click();
    EXPECT_TRUE(model->zooms().empty());
    shown = page();
    EXPECT_FALSE(shown->zoomCard());
}

TEST_F(ZoomPageFixture, DeleteZoomRemovesItAndTheCardGoes)
{
    open(60);
    selectZoom(2, QPointF(0.5, 0.5));
    ZoomInspector* shown = page();
    ASSERT_TRUE(shown->deleteButton());
    EXPECT_EQ(shown->deleteButton()->text(), "Delete zoom");
    shown->deleteButton()->click();
    EXPECT_TRUE(model->zooms().empty());
    EXPECT_FALSE(model->selectedZoomID());
    shown = page();
    EXPECT_FALSE(shown->zoomCard());
    EXPECT_EQ(shown->hint()->text(), ZoomInspector::firstZoomHint);
}

TEST_F(ZoomPageFixture, TheAimPadDrawsTheBoxAndAimsClampedToThePicture)
{
    open(60);
    selectZoom(4, QPointF(0.05, 0.05));
    ZoomInspector* shown = page(); // the model's own still (none here) has come
    AimPad* pad = shown->aimPad();
    ASSERT_TRUE(pad);
    EXPECT_EQ(pad->height(), 150);
    // No still yet: the spinner, and the box over a 16:9 area.
    EXPECT_FALSE(pad->hasImage());
    EXPECT_TRUE(pad->spinner()->isVisible());
    QRectF r = pad->pictureRect();
    EXPECT_NEAR(r.width() / r.height(), 16.0 / 9, 1e-9);

    model->setAimImage(still43());
    EXPECT_TRUE(pad->hasImage());
    EXPECT_FALSE(pad->spinner()->isVisible());
    r = pad->pictureRect();
    EXPECT_NEAR(r.height(), 150, 1e-9);
    EXPECT_NEAR(r.width(), 200, 1e-9);
    EXPECT_GT(r.left(), 10);
    // Level 4 at (0.05, 0.05): a quarter of the picture, in its top-left corner; the stored centre stays.
    const QRectF box = pad->boxRect();
    EXPECT_NEAR(box.left(), r.left(), 1e-9);
    EXPECT_NEAR(box.top(), r.top(), 1e-9);
    EXPECT_NEAR(box.width(), r.width() / 4, 1e-9);
    EXPECT_NEAR(box.height(), r.height() / 4, 1e-9);
    EXPECT_EQ(zoom().center, QPointF(0.05, 0.05));

    // A click aims at once; left of the picture is x 0; a drag below it is y 1.
    QTest::mouseClick(pad, Qt::LeftButton, {}, r.center().toPoint());
    EXPECT_NEAR(zoom().center->x(), 0.5, 0.01);
    EXPECT_NEAR(zoom().center->y(), 0.5, 0.01);
    QTest::mouseClick(pad, Qt::LeftButton, {}, QPoint(3, 75));
    EXPECT_EQ(zoom().center->x(), 0);
    QTest::mousePress(pad, Qt::LeftButton, {}, r.center().toPoint());
    QTest::mouseMove(pad, QPoint(int(r.center().x()), 400));
    QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(int(r.center().x()), 400));
    EXPECT_EQ(zoom().center->y(), 1);
    EXPECT_EQ(page(), shown); // aiming never rebuilt the page under the drag
    EXPECT_EQ(shown->aimPad(), pad);

    // A pad with no area ignores the mouse.
    const QPointF before = *zoom().center;
    pad->setFixedSize(0, 0);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(0, 0), pad->mapToGlobal(QPointF(0, 0)), Qt::LeftButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(pad, &press);
    EXPECT_EQ(*zoom().center, before);
}

TEST_F(ZoomPageFixture, APictureOfTheZoomPage)
{
    open(60, stillOf(still43()));
    selectZoom(2, QPointF(0.3, 0.35));
    ASSERT_TRUE(processEventsUntil([&] { return model->aimImage().has_value(); }));
    ZoomInspector* shown = page();
    view->resize(1088, 760);
    QApplication::processEvents();
    const QImage picture = view->grab().toImage();
    keepPicture(picture, "editor-zoom");
    // The box's purple edge over the still, the still inside, black beside the still.
    AimPad* pad = shown->aimPad();
    const QRectF box = pad->boxRect();
    const auto at = [&](QPointF p) { return picture.pixelColor(pad->mapTo(view.get(), p.toPoint())); };
    const QColor edge = at(QPointF(box.left() + 1, box.center().y()));
    EXPECT_GT(edge.blue(), 150) << edge.name().toStdString();
    EXPECT_GT(edge.red(), 120) << edge.name().toStdString();
    EXPECT_GT(at(QPointF(box.right() + 10, box.center().y())).green(), 120);
    EXPECT_EQ(at(QPointF(4, 75)), QColor(Qt::black));
    // The add button on its purple fill.
    ActionRow* add = shown->addButton();
    const QColor fill = picture.pixelColor(add->mapTo(view.get(), QPoint(add->width() - 4, 3)));
    EXPECT_GT(fill.blue(), fill.green());
}

namespace {

class ZoomPageOfARecording : public EditorWindowFixture {
protected:
    ZoomInspector* page() { return shownPage<ZoomInspector>(); }
};

} // namespace

TEST_F(ZoomPageOfARecording, FollowTheMouseOrAFixedSpotAndBackToTheRecordedZooms)
{
    openTake("Drawn.mov");
    const std::vector<ZoomSegment> derived = model->studio()->timeline().derivedZooms();
    model->setInspectorTab(InspectorTab::zoom);
    ZoomInspector* shown = page();
    EXPECT_FALSE(shown->note()); // the recording has its screen apart
    EXPECT_FALSE(shown->backButton());

    // A zoom of the user's that follows the pointer: the list differs from the recording's.
    const QUuid id = QUuid::createUuid();
    model->setZooms({ZoomSegment{id, 0.5, 1.5, 2, std::nullopt}});
    model->setSelectedZoomID(id);
    shown = page();
    ASSERT_TRUE(shown->spotChoice() && shown->mouseChoice());
    EXPECT_EQ(shown->spotChoice()->text(), "A spot I choose");
    EXPECT_EQ(shown->mouseChoice()->text(), "The mouse (follows it)");
    EXPECT_TRUE(shown->mouseChoice()->isChecked());
    EXPECT_FALSE(shown->aimPad());
    ASSERT_TRUE(shown->backButton());

    shown->spotChoice()->click();
    EXPECT_EQ(model->zooms()[0].center, QPointF(0.5, 0.5));
    shown = page();
    EXPECT_TRUE(shown->spotChoice()->isChecked());
    ASSERT_TRUE(shown->aimPad());
    model->updateZoom(id, [](ZoomSegment& z) { z.center = QPointF(0.2, 0.3); });
    page()->spotChoice()->click();
    EXPECT_EQ(model->zooms()[0].center, QPointF(0.2, 0.3));
    page()->mouseChoice()->click();
    EXPECT_FALSE(model->zooms()[0].center);
    shown = page();
    EXPECT_FALSE(shown->aimPad());

    // Back to the recorded zooms: the recording's list again, no selection, the button gone.
    shown->backButton()->click();
    ASSERT_EQ(model->zooms().size(), derived.size());
    for (std::size_t i = 0; i < derived.size(); ++i) {
        EXPECT_EQ(model->zooms()[i].start, derived[i].start);
        EXPECT_EQ(model->zooms()[i].level, derived[i].level);
    }
    EXPECT_FALSE(model->selectedZoomID());
    EXPECT_FALSE(model->zoomsEdited());
    shown = page();
    EXPECT_FALSE(shown->zoomCard());
    EXPECT_FALSE(shown->backButton());
}
