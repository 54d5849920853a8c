// The inspector's Blur page over a model of a movie of known length: the search's states, the
// selected region's card, and the pad's clicks and drags in picture units.
#include "app/editor/BlurPage.h"
#include "app/editor/EditorView.h"
#include "app/kit/Cards.h"
#include "app/kit/Kit.h"
#include "app/kit/Theme.h"

#include "EditorWindowFixture.h"
#include "support/TestPictures.h"

#include <QApplication>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// Tests the Blur page from both sides: a test opens a window, changes the model and reads the
// page, or sends mouse events to the page and reads the region back from the model. The region's
// rectangle is held in fractions of the picture, 0 to 1, so mouse positions pass through at() to
// become pad points. Tests ask page() again after a change and compare pointers where the page
// must update in place instead of being rebuilt. The last test renders the window and checks
// single pixels.
class BlurPageFixture : public EditorWindowFixture {
protected:
    BlurPage* page() { return shownPage<BlurPage>(); }
    // 320 by 180 has the 16:9 shape the pad also shows without a still. The colour has far more
    // blue than red, which the pixel checks of the rendered page depend on.
    static platform::image::Bitmap still169() { return solidStill(320, 180, QColor(60, 110, 200)); }
    // A region over `rect` from 10 s to 15 s, selected on the Blur page.
    QUuid selectBlur(QRectF rect, std::optional<QString> found = std::nullopt)
    {
        const QUuid id = QUuid::createUuid();
        // Replaces the whole list, so the model holds exactly this region and blur() can read it
        // from the front.
        model->setBlurs({BlurRegion{id, 10, 15, rect, BlurRegion::Style::blur, found}});
        model->setSelectedBlurID(id);
        // Selecting a region must bring up the Blur tab by itself; the tests that call this never
        // set the tab.
        EXPECT_EQ(model->inspectorTab(), InspectorTab::blur);
        return id;
    }
    // Needs at least one region in the model, since front() of an empty list is undefined.
    const BlurRegion& blur() { return model->blurs().front(); }
    // A point of the pad at `x`, `y` of the picture.
    QPoint at(BlurPad* pad, double x, double y)
    {
        const QRectF r = pad->pictureRect();
        // toPoint() rounds to whole points, so a position can be off by half a point: in a picture
        // 250 points wide that is 0.002. Rectangles made with the mouse are therefore compared
        // with a tolerance of 0.004.
        return QPointF(r.left() + x * r.width(), r.top() + y * r.height()).toPoint();
    }
    void expectRect(const QRectF& got, const QRectF& want, double tolerance)
    {
        EXPECT_NEAR(got.x(), want.x(), tolerance);
        EXPECT_NEAR(got.y(), want.y(), tolerance);
        EXPECT_NEAR(got.width(), want.width(), tolerance);
        EXPECT_NEAR(got.height(), want.height(), tolerance);
    }
};

} // namespace

TEST(BlurPageTexts, ReadingAndFound)
{
    // The percentage is cut, not rounded: 42.6 reads as 42.
    EXPECT_EQ(BlurPage::readingText(0.426), "Reading… 42%");
    EXPECT_EQ(BlurPage::readingText(0), "Reading… 0%");
    EXPECT_EQ(BlurPage::readingText(1), "Reading… 100%");
    EXPECT_EQ(BlurPage::foundText(1), "Blurred 1 thing: check them on the Blur lane");
    EXPECT_EQ(BlurPage::foundText(3), "Blurred 3 things: check them on the Blur lane");
    EXPECT_EQ(BlurPage::foundText(0), "Nothing sensitive found");
}

TEST_F(BlurPageFixture, TheSearchCardFollowsTheScanState)
{
    open(60);
    // Nothing is selected here, so the tab has to be chosen by hand.
    model->setInspectorTab(InspectorTab::blur);
    BlurPage* shown = page();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->findButton());
    EXPECT_EQ(shown->findButton()->text(), "Find and blur");
    EXPECT_FALSE(shown->regionCard());
    EXPECT_EQ(shown->findChild<PlainLabel*>("blurNote")->text(), BlurPage::note);

    // Scanning: only the progress, which moves in place.
    model->setScanState(EditorModel::ScanState::scanning(0.1));
    shown = page();
    ASSERT_TRUE(shown->progress());
    EXPECT_FALSE(shown->findButton());
    // Kept to prove below that the next progress value moves this same bar and builds no new one.
    QProgressBar* bar = shown->progress();
    model->setScanState(EditorModel::ScanState::scanning(0.426));
    shown = page();
    EXPECT_EQ(shown->progress(), bar);
    EXPECT_EQ(shown->progressText()->text(), "Reading… 42%");
    // The bar counts in thousandths, so 0.426 is 426 and it moves even while the text stays at
    // 42%.
    EXPECT_EQ(bar->value(), 426);

    // Each way a search can end. The searchAgain flag also decides the other button: "Try again"
    // must be there exactly when "search again" is not.
    const struct {
        EditorModel::ScanState state;
        QString text;
        QColor color;
        bool searchAgain;
    } outcomes[] = {
        {EditorModel::ScanState::done(1), "Blurred 1 thing: check them on the Blur lane", Theme::green(), true},
        {EditorModel::ScanState::done(3), "Blurred 3 things: check them on the Blur lane", Theme::green(), true},
        {EditorModel::ScanState::done(0), "Nothing sensitive found", Theme::secondaryText(), true},
        {EditorModel::ScanState::failed("The movie could not be read."), "The movie could not be read.", Theme::orange(),
         false},
    };
    // The failed state has to stay last in the table, because the click after the loop needs the
    // "Try again" button that it leaves on the page.
    for (const auto& o : outcomes) {
        model->setScanState(o.state);
        shown = page();
        ASSERT_TRUE(shown->outcome()) << o.text.toStdString();
        EXPECT_EQ(shown->outcome()->text(), o.text);
        EXPECT_EQ(shown->outcome()->palette().color(QPalette::WindowText), o.color) << o.text.toStdString();
        EXPECT_EQ(bool(shown->searchAgain()), o.searchAgain);
        EXPECT_EQ(bool(shown->tryAgain()), !o.searchAgain);
        EXPECT_FALSE(shown->progress());
    }
    // "Try again" starts the search over.
    shown->tryAgain()->click();
    EXPECT_TRUE(model->scanState().isScanning());
}

TEST_F(BlurPageFixture, TheRegionCardHeaderRangeStyleAndWholeVideo)
{
    open(60);
    selectBlur(QRectF(0.1, 0.1, 0.3, 0.12), QStringLiteral("Email"));
    BlurPage* shown = page();
    ASSERT_TRUE(shown->regionCard());
    // The title is the first label in the header; for a found region it is the text stored with
    // the region.
    EXPECT_EQ(shown->regionCard()->findChild<QWidget*>("selectionHeader")->findChildren<PlainLabel*>().front()->text(),
              "Email");
    EXPECT_EQ(shown->rangeLine()->text(), "00:10 – 00:15");
    EXPECT_EQ(shown->stylePicker()->selected(), 0);

    QTest::mouseClick(shown->stylePicker(), Qt::LeftButton, {}, shown->stylePicker()->optionRect(1).center());
    EXPECT_EQ(blur().style, BlurRegion::Style::pixelate);
    // A change of style updates the page in place, so the pointers taken before the click stay
    // usable.
    EXPECT_EQ(page(), shown);
    EXPECT_EQ(shown->stylePicker()->selected(), 1);

    // A trim narrower than the 60 s movie shows that "whole video" means the trimmed part: the
    // region becomes 5 to 40, not 0 to 60.
    model->setTrim(5, 40);
    shown->wholeVideo()->click();
    EXPECT_EQ(blur().start, 5);
    EXPECT_EQ(blur().end, 40);
    EXPECT_EQ(page()->rangeLine()->text(), "00:05 – 00:40");

    // One added by hand is titled "Blur"; the header's trash removes it and the card goes.
    model->setTrim(0, 60);
    opened->at(20);
    page()->findChild<ActionRow*>("addBlur")->click();
    shown = page();
    // No selection is made here, so the card appearing shows that the added region is selected at
    // once.
    EXPECT_EQ(shown->regionCard()->findChild<QWidget*>("selectionHeader")->findChildren<PlainLabel*>().front()->text(),
              "Blur");
    shown->regionCard()->findChild<QToolButton*>("removeSelection")->click();
    EXPECT_EQ(model->blurs().size(), 1u);
    // The first region is still in the model, but removing the selected one must not pass the
    // selection on to it.
    EXPECT_FALSE(page()->regionCard());
}

TEST_F(BlurPageFixture, PadClicksCentreTheRegionAndDragsSpanIt)
{
    open(60);
    selectBlur(QRectF(0.1, 0.1, 0.3, 0.12));
    BlurPage* shown = page();
    BlurPad* pad = shown->pad();
    ASSERT_TRUE(pad);
    model->setBlurImage(still169());
    EXPECT_TRUE(pad->hasImage());

    QTest::mouseClick(pad, Qt::LeftButton, {}, at(pad, 0.5, 0.5));
    // A click keeps the size and moves the centre: 0.5 - 0.3 / 2 = 0.35 and 0.5 - 0.12 / 2 = 0.44.
    expectRect(blur().rect, QRectF(0.35, 0.44, 0.3, 0.12), 0.004);
    QTest::mouseClick(pad, Qt::LeftButton, {}, at(pad, 0.95, 0.5));
    // Centred on 0.95 the region would run from 0.8 to 1.1, so it is pushed back to 1 - 0.3 = 0.7.
    // That value no longer depends on the rounded mouse position, hence the tight tolerance.
    EXPECT_NEAR(blur().rect.x(), 0.7, 1e-9);

    // A drag from (0.2, 0.2) to (0.1, 0.5), through a first move under 4 points.
    QTest::mousePress(pad, Qt::LeftButton, {}, at(pad, 0.2, 0.2));
    QTest::mouseMove(pad, at(pad, 0.2, 0.2) + QPoint(2, 1));
    QTest::mouseMove(pad, at(pad, 0.1, 0.5));
    QTest::mouseRelease(pad, Qt::LeftButton, {}, at(pad, 0.1, 0.5));
    // The drag runs leftwards, so the press point gives the right and top edges. The rectangle
    // starts at the press, not where the small first move ended.
    expectRect(blur().rect, QRectF(0.1, 0.2, 0.1, 0.3), 0.004);
    EXPECT_EQ(page(), shown); // the page followed in place
    EXPECT_EQ(shown->pad(), pad);

    // Past the picture's edge the rectangle stops at it.
    QTest::mousePress(pad, Qt::LeftButton, {}, at(pad, 0.5, 0.5));
    QTest::mouseMove(pad, QPoint(pad->width() + 50, pad->height() + 50));
    // The limit is the picture's edge itself, so the result is exact although the mouse is 50
    // points beyond the pad.
    EXPECT_NEAR(blur().rect.right(), 1, 1e-9);
    EXPECT_NEAR(blur().rect.bottom(), 1, 1e-9);
    QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(pad->width() + 50, pad->height() + 50));

    // Straight down with under 0.01 of the width sideways: refused, the region stays.
    const QRectF before = blur().rect;
    const QPoint from = at(pad, 0.3, 0.1);
    QTest::mousePress(pad, Qt::LeftButton, {}, from);
    // The press alone already centres the region: the one left by the last drag is 0.5 wide, so
    // its left edge goes from 0.5 to about 0.3 - 0.25 = 0.05. A refused drag falls back to this
    // place, not to the one before the press.
    const QRectF centred = blur().rect;
    // 60 points down is well past the 4 that begin a drag, so the refusal comes from the missing
    // width and not from a short move.
    QTest::mouseMove(pad, from + QPoint(1, 60));
    QTest::mouseRelease(pad, Qt::LeftButton, {}, from + QPoint(1, 60));
    EXPECT_EQ(blur().rect, centred);
    EXPECT_NE(centred, before);
}

TEST_F(BlurPageFixture, ATinyRegionIsDrawnEightPointsSquareAndNoStillKeepsTheSpinner)
{
    open(60);
    selectBlur(QRectF(0.5, 0.5, 0.01, 0.01));
    BlurPad* pad = page()->pad();
    ASSERT_TRUE(pad);
    EXPECT_FALSE(pad->hasImage());
    EXPECT_TRUE(pad->spinner()->isVisible());
    const QRectF box = pad->boxRect();
    // One hundredth of the picture would be too small to see or grab, so the drawn box has a least
    // size. The region in the model is not what is measured here.
    EXPECT_EQ(box.size(), QSizeF(8, 8));
    const QRectF r = pad->pictureRect();
    // The box grows around the region's centre, 0.5 + 0.01 / 2 = 0.505, and not from its top left
    // corner.
    EXPECT_NEAR(box.center().x(), r.left() + 0.505 * r.width(), 1e-9);
    EXPECT_NEAR(r.width() / r.height(), 16.0 / 9, 1e-9);
}

TEST_F(BlurPageFixture, APictureOfTheBlurPage)
{
    open(60, stillOf(still169()));
    selectBlur(QRectF(0.2, 0.3, 0.4, 0.2), QStringLiteral("Card number"));
    // The still arrives some time after the selection. Without this wait the rendered pad could
    // lack the blue that the colours below are measured against.
    ASSERT_TRUE(processEventsUntil([&] { return model->blurImage().has_value(); }));
    model->setScanState(EditorModel::ScanState::done(2));
    BlurPage* shown = page();
    view->resize(1088, 900);
    // Lets the new size reach the layout before the window is drawn and the box is read.
    QApplication::processEvents();
    const QImage picture = view->grab().toImage();
    keepPicture(picture, "editor-blur");
    BlurPad* pad = shown->pad();
    const QRectF box = pad->boxRect();
    const auto colour = [&](QPointF p) { return picture.pixelColor(pad->mapTo(view.get(), p.toPoint())); };
    // Orange over the blue still inside the box, the yellow edge, the still outside it.
    const QColor inside = colour(box.center());
    // The still has red 60 and blue 200, so more red than blue can only come from the fill drawn
    // over it.
    EXPECT_GT(inside.red(), inside.blue()) << inside.name().toStdString();
    const QColor edge = colour(QPointF(box.left() + 1, box.center().y()));
    EXPECT_GT(edge.red(), 200) << edge.name().toStdString();
    EXPECT_GT(edge.green(), 180) << edge.name().toStdString();
    // The region ends at 0.6 of the width, so 12 points further right is clear of the edge line
    // and still on the picture.
    const QColor outside = colour(QPointF(box.right() + 12, box.center().y()));
    EXPECT_GT(outside.blue(), outside.red()) << outside.name().toStdString();
}
