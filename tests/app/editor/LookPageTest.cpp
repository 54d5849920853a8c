// The inspector's Look page: the shape card and the captions card over a model of a movie of
// known length, the crop controls on their own, and the cards and pointer section of real
// recordings with projects (the pointer drawn apart, and recorded in the picture).
#include "app/editor/CropControls.h"
#include "app/editor/EditorView.h"
#include "app/editor/LookPage.h"
#include "app/looks/LookControls.h"
#include "app/kit/DoubleSlider.h"
#include "app/kit/Kit.h"

#include "EditorWindowFixture.h"
#include "support/TestPictures.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <future>

using namespace kestrine;
using namespace kestrine::test;

namespace {

class LookPageFixture : public EditorWindowFixture {
protected:
    LookPage* page() { return shownPage<LookPage>(); }
    static platform::image::Bitmap still169() { return solidStill(320, 180, QColor(200, 200, 200)); }
};

// A point of the crop pad at `x`, `y` of the picture.
QPoint at(CropPad* pad, double x, double y)
{
    const QRectF r = pad->pictureRect();
    return QPointF(r.left() + x * r.width(), r.top() + y * r.height()).toPoint();
}

void drag(CropPad* pad, QPoint from, QPoint to)
{
    QTest::mousePress(pad, Qt::LeftButton, {}, from);
    QTest::mouseMove(pad, to);
    QTest::mouseRelease(pad, Qt::LeftButton, {}, to);
}

} // namespace

TEST_F(LookPageFixture, APlainMovieShowsShapeMotionAndCaptions)
{
    open(60);
    model->setInspectorTab(InspectorTab::look);
    LookPage* shown = page();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->cardNames(), QStringList({"shapeCard", "motionCard", "captionsCard"}));
    EXPECT_FALSE(shown->presets());
    EXPECT_FALSE(shown->crop());
}

TEST_F(LookPageFixture, ShapeTilesReframeAndPosition)
{
    open(60);
    model->setInspectorTab(InspectorTab::look);
    LookPage* shown = page();
    const auto& tiles = shown->tiles();
    EXPECT_EQ(tiles[2]->toolTip(), "Feed posts");
    EXPECT_EQ(tiles[1]->toolTip(), "Reels, TikTok, Shorts, Status");
    EXPECT_TRUE(tiles[0]->selected());
    EXPECT_FALSE(shown->reframe()->isVisible());
    EXPECT_FALSE(shown->positionRow()->isVisible());

    tiles[1]->click();
    EXPECT_EQ(model->format(), OutputFormat::portrait);
    shown = page();
    EXPECT_TRUE(shown->tiles()[1]->selected());
    EXPECT_FALSE(shown->tiles()[0]->selected());
    EXPECT_TRUE(shown->reframe()->isVisible());
    EXPECT_EQ(shown->reframe()->labels(), QStringList({"Fill (crop)", "Fit (blur background)"}));
    EXPECT_TRUE(shown->positionRow()->isVisible());
    EXPECT_EQ(shown->positionRow()->toolTip(), "Slide to keep your face in frame");
    shown->position()->moveTo(0.8);
    EXPECT_DOUBLE_EQ(model->cropPosition(), 0.8);

    QTest::mouseClick(shown->reframe(), Qt::LeftButton, {}, shown->reframe()->optionRect(1).center());
    EXPECT_EQ(model->style(), ReframeStyle::blurFit);
    shown = page();
    EXPECT_TRUE(shown->reframe()->isVisible());
    EXPECT_FALSE(shown->positionRow()->isVisible());

    // The chosen tile again assigns the shape again; a model change shows without a write.
    int assigned = 0;
    QObject::connect(model.get(), &EditorModel::formatChanged, view.get(), [&] { ++assigned; });
    shown->tiles()[1]->click();
    EXPECT_EQ(assigned, 1);
    model->setFormat(OutputFormat::square);
    model->setCropPosition(0.25);
    shown = page();
    EXPECT_EQ(assigned, 2);
    EXPECT_TRUE(shown->tiles()[2]->selected());
    EXPECT_NEAR(shown->position()->doubleValue(), 0.25, 1e-9);
}

TEST_F(LookPageFixture, CaptionStates)
{
    open(60);
    model->setInspectorTab(InspectorTab::look);
    LookPage* shown = page();
    ASSERT_TRUE(shown->generateButton());
    EXPECT_EQ(shown->generateButton()->text(), "Generate captions");
    EXPECT_EQ(shown->generateButton()->toolTip(), "Turns your speech into captions on this computer. Nothing is uploaded.");

    model->setCaptionState(EditorModel::CaptionState::working());
    shown = page();
    EXPECT_FALSE(shown->generateButton());
    ASSERT_TRUE(shown->listening());
    EXPECT_TRUE(shown->listening()->toolTip().isEmpty());

    model->setCaptions(std::vector<Caption>(3));
    model->setCaptionedRange(EditorModel::ClosedRange{0, 60});
    model->setCaptionState(EditorModel::CaptionState::ready());
    shown = page();
    ASSERT_TRUE(shown->captionCount());
    EXPECT_EQ(shown->captionCount()->text(), "3 captions");
    ASSERT_TRUE(shown->showOnVideo());
    EXPECT_TRUE(shown->showOnVideo()->isChecked());
    EXPECT_FALSE(shown->trimWarningLabel());
    shown->showOnVideo()->click();
    EXPECT_FALSE(model->burnCaptions());
    EXPECT_EQ(page()->showOnVideo(), shown->showOnVideo());

    // The warning: the trim 0.06 s beyond the captioned range, not 0.04 s; narrowing never.
    model->setCaptionedRange(EditorModel::ClosedRange{10, 50});
    model->setTrim(10.5, 49);
    EXPECT_FALSE(page()->trimWarningLabel());
    model->setTrim(9.96, 49);
    EXPECT_FALSE(page()->trimWarningLabel());
    model->setTrim(9.94, 49);
    ASSERT_TRUE(page()->trimWarningLabel());
    EXPECT_EQ(page()->trimWarningLabel()->text(), LookPage::trimWarning);

    // "Remove" in the menu goes back to none.
    QMenu* menu = page()->captionMenu()->menu();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Regenerate");
    EXPECT_EQ(menu->actions()[1]->text(), "Remove");
    menu->actions()[1]->trigger();
    EXPECT_TRUE(std::holds_alternative<EditorModel::CaptionState::None>(model->captionState().value));
    EXPECT_TRUE(page()->generateButton());

    model->setCaptionState(EditorModel::CaptionState::failed("No speech was found in this part of the video."));
    shown = page();
    ASSERT_TRUE(shown->captionFailure());
    EXPECT_EQ(shown->captionFailure()->text(), "No speech was found in this part of the video.");
    EXPECT_TRUE(shown->tryAgain());
}

TEST_F(LookPageFixture, CropControlsPlaceTheBox)
{
    open(60, stillOf(still169()));
    CropControls controls(*model);
    // A pad 240 points wide: a 16:9 picture fills its width, 135 high, in whole points across.
    controls.resize(240, 300);
    controls.show();
    settleViews();
    EXPECT_TRUE(controls.cropButton()->isVisible());
    EXPECT_EQ(controls.cropButton()->toolTip(), "Cut off the top bar, a dock or an edge");
    EXPECT_FALSE(controls.padSection()->isVisible());
    EXPECT_FALSE(controls.removeButton()->isVisible());
    EXPECT_EQ(controls.stillRequests(), 0);

    controls.cropButton()->click();
    EXPECT_TRUE(model->cropEditing());
    EXPECT_TRUE(controls.padSection()->isVisible());
    EXPECT_TRUE(controls.doneButton()->isVisible());
    EXPECT_FALSE(controls.cropButton()->isVisible());
    EXPECT_EQ(controls.stillRequests(), 1);
    CropPad* pad = controls.pad();
    ASSERT_TRUE(processEventsUntil([&] { return pad->hasImage(); }));
    // The whole picture as the box: nothing dimmed.
    EXPECT_EQ(pad->boxRect(), pad->pictureRect());

    // A press with less than 4 points of movement changes nothing.
    drag(pad, at(pad, 0.5, 0.5), at(pad, 0.5, 0.5) + QPoint(2, 2));
    EXPECT_FALSE(model->crop());
    // 0.1 of the picture across is refused, 0.11 taken; the reversed drag gives the same.
    const QRectF r = pad->pictureRect();
    ASSERT_EQ(r.width(), 240);
    drag(pad, at(pad, 0.2, 0.2), at(pad, 0.3, 0.6));
    EXPECT_FALSE(model->crop());
    drag(pad, at(pad, 0.2, 0.2), at(pad, 0.31, 0.6));
    ASSERT_TRUE(model->crop());
    const QRectF forward = *model->crop();
    EXPECT_NEAR(forward.width(), 0.11, 0.005);
    model->setCrop(std::nullopt);
    drag(pad, at(pad, 0.31, 0.6), at(pad, 0.2, 0.2));
    ASSERT_TRUE(model->crop());
    EXPECT_EQ(*model->crop(), forward);
    // A drag starting left of the picture starts the box at x 0.
    drag(pad, QPoint(int(r.left()) - 20, at(pad, 0, 0.1).y()), at(pad, 0.5, 0.9));
    EXPECT_EQ(model->crop()->x(), 0);
    EXPECT_EQ(pad->boxRect().left(), r.left());

    // "Done" keeps the pad and "Remove" while a crop is set, and takes a new still.
    controls.doneButton()->click();
    EXPECT_FALSE(model->cropEditing());
    EXPECT_FALSE(controls.doneButton()->isVisible());
    EXPECT_TRUE(controls.padSection()->isVisible());
    EXPECT_TRUE(controls.removeButton()->isVisible());
    EXPECT_EQ(controls.stillRequests(), 2);
    controls.removeButton()->click();
    EXPECT_FALSE(model->crop());
    EXPECT_FALSE(model->cropEditing());
    EXPECT_TRUE(controls.cropButton()->isVisible());
    EXPECT_FALSE(controls.padSection()->isVisible());

    // "Done" before any drag brings the button back.
    controls.cropButton()->click();
    controls.doneButton()->click();
    EXPECT_TRUE(controls.cropButton()->isVisible());
}

TEST_F(LookPageFixture, AnOlderStillIsDropped)
{
    // The still of the first request (at 0 s) is held back until the newer one (at 5 s) shows.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    // Never leaves a pool thread waiting, also when the test stops early.
    const std::shared_ptr<void> releaseAtEnd(nullptr, [release](void*) {
        try {
            release->set_value();
        } catch (const std::future_error&) {
        }
    });
    QImage second(160, 90, QImage::Format_RGBA8888);
    second.fill(Qt::red);
    const auto secondStill = platform::image::Bitmap::fromQImage(second);
    open(60, [released, secondStill](EditorServices& services) {
        services.still = [released, secondStill](const EditorServices::AssetPtr&, const EditorServices::StudioPtr&,
                                                 double seconds, double) -> std::optional<platform::image::Bitmap> {
            if (seconds < 1) {
                released.wait();
                return still169();
            }
            return secondStill;
        };
    });
    CropControls controls(*model);
    controls.show();
    model->setCrop(QRectF(0.1, 0.1, 0.5, 0.5)); // the pad shows: the first request
    model->seek(5);
    model->setCropEditing(true); // a second while it shows
    EXPECT_GE(controls.stillRequests(), 2);
    ASSERT_TRUE(processEventsUntil([&] { return controls.pad()->hasImage(); }));

    // The first answer arrives last, and is dropped.
    release->set_value();
    EditorWork::pool().waitForDone();
    QCoreApplication::processEvents();
    settleViews();
    const QImage shown = controls.pad()->grab().toImage();
    const QPoint middle = controls.pad()->boxRect().center().toPoint();
    EXPECT_EQ(shown.pixelColor(middle), QColor(Qt::red));
}

// ---- Recordings with projects ----

class LookPageOfRecordings : public EditorWindowFixture {
protected:
    void openTake(const QString& name)
    {
        EditorWindowFixture::openTake(name);
        model->setInspectorTab(InspectorTab::look);
    }
    LookPage* page() { return shownPage<LookPage>(); }
};

TEST_F(LookPageOfRecordings, CardOrderAndThePointerSection)
{
    openTake("Drawn.mov");
    ASSERT_TRUE(model->drawsCursor());
    LookPage* shown = page();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->cardNames(), QStringList({"presetCard", "shapeCard", "backgroundCard", "cropCard", "cursorCard",
                                               "motionCard", "captionsCard"}));
    ASSERT_TRUE(shown->cursorControls());
    EXPECT_FALSE(shown->cursorNoteLabel());
    EXPECT_FALSE(shown->backToRecorded()->isVisible());

    // A pointer setting away from the recorded style: "Back to as recorded" comes; it goes again.
    shown->cursorControls()->sizeSlider()->moveTo(3);
    ASSERT_TRUE(model->cursor());
    EXPECT_EQ(model->cursor()->size, 3);
    shown = page();
    EXPECT_TRUE(shown->backToRecorded()->isVisible());
    shown->backToRecorded()->click();
    EXPECT_FALSE(model->cursor());
    shown = page();
    EXPECT_FALSE(shown->backToRecorded()->isVisible());
    EXPECT_EQ(shown->cursorControls()->sizeText(), LookFormat::size(model->cursorStyle().size));

    // An edit equal to the recorded style shows no button.
    model->setCursor(model->cursorStyle());
    EXPECT_FALSE(page()->backToRecorded()->isVisible());
}

TEST_F(LookPageOfRecordings, APointerInThePictureShowsTheNote)
{
    openTake("Burnt.mov");
    ASSERT_FALSE(model->drawsCursor());
    LookPage* shown = page();
    EXPECT_EQ(shown->cardNames(), QStringList({"presetCard", "shapeCard", "backgroundCard", "cropCard", "cursorCard",
                                               "motionCard", "captionsCard"}));
    ASSERT_TRUE(shown->cursorNoteLabel());
    EXPECT_EQ(shown->cursorNoteLabel()->text(), LookPage::cursorNote);
    EXPECT_FALSE(shown->cursorControls());
}

TEST_F(LookPageOfRecordings, APictureOfTheLookPage)
{
    openTake("Drawn.mov");
    model->setFormat(OutputFormat::portrait);
    model->setCrop(QRectF(0.1, 0.1, 0.6, 0.7));
    LookPage* shown = page();
    ASSERT_TRUE(processEventsUntil([&] { return shown->crop()->pad()->hasImage(); }));
    view->resize(1088, 1400);
    settleViews();
    const QImage picture = view->grab().toImage();
    keepPicture(picture, "editor-look");
    // The selected tile on the accent fill, the others on the card.
    const auto tileFill = [&](ShapeTile* tile) { return picture.pixelColor(tile->mapTo(view.get(), QPoint(6, 4))); };
    EXPECT_NE(tileFill(shown->tiles()[1]), tileFill(shown->tiles()[0]));
    EXPECT_EQ(tileFill(shown->tiles()[0]), tileFill(shown->tiles()[2]));
    // The crop pad dims outside the box only.
    CropPad* pad = shown->crop()->pad();
    const QRectF box = pad->boxRect();
    const auto colour = [&](QPointF p) { return picture.pixelColor(pad->mapTo(view.get(), p.toPoint())); };
    const QColor inside = colour(box.center());
    const QColor outside = colour(QPointF(pad->pictureRect().right() - 3, pad->pictureRect().bottom() - 3));
    EXPECT_GT(inside.lightness(), outside.lightness() + 20);
}
