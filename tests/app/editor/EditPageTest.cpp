// The inspector's Edit page over a model of a movie of known length: what it shows follows the
// model, and its controls write the model.
#include "app/editor/EditPage.h"
#include "app/editor/EditorView.h"
#include "app/kit/Cards.h"
#include "app/kit/Kit.h"

#include "EditorWindowFixture.h"
#include "support/TestPictures.h"

#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// Tests the Edit page by changing the model and reading the page's texts, or by clicking its
// controls and reading the model. A change of the model can replace the page's widgets, so the
// helpers let pending work finish and look the widget up by name on each call. A pointer from an
// earlier lookup should be fetched again after a change.
class EditPageFixture : public EditorWindowFixture {
protected:
    // The page as built after the model's last change.
    QWidget* page()
    {
        QApplication::processEvents();
        // processEvents() does not carry out deleteLater() for objects released at this level, so
        // it is done here. Replaced widgets could otherwise still be found by name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return view->page()->widget();
    }
    template <class T>
    T* find(const QString& name)
    {
        return page()->findChild<T*>(name);
    }
    // The label must be on the page, since the result of the lookup is used without a check.
    QString text(const QString& name) { return find<PlainLabel>(name)->text(); }
    int actionRows() { return int(find<QWidget>("actionRows")->findChildren<ActionRow*>().size()); }
};

} // namespace

TEST_F(EditPageFixture, TrimCardLengthsAndReset)
{
    open(60);
    ASSERT_EQ(page()->objectName(), "page-edit");
    EXPECT_EQ(text("finalLength"), "01:00");
    EXPECT_EQ(text("trimRange"), "00:00 – 01:00");
    EXPECT_EQ(find<QToolButton>("resetTrim"), nullptr);
    EXPECT_FALSE(find<QWidget>("selectionCard"));
    EXPECT_EQ(text("editHint"), EditPage::hint);

    model->setTrimStart(0.04);
    // A start moved by 0.04 s still counts as untrimmed and one moved by 0.06 s does not, so the
    // button does not appear for a tiny shift.
    EXPECT_EQ(find<QToolButton>("resetTrim"), nullptr);
    model->setTrimStart(0.06);
    QToolButton* reset = find<QToolButton>("resetTrim");
    ASSERT_TRUE(reset);
    reset->click();
    EXPECT_EQ(model->trimStart(), 0);
    EXPECT_EQ(model->trimEnd(), 60);
    EXPECT_EQ(find<QToolButton>("resetTrim"), nullptr);

    // A model change shows without writing anything back.
    model->setTrim(10, 50);
    model->setCuts({CutRange{QUuid::createUuid(), 12.3, 14.3}});
    model->setSpeeds({SpeedRange{QUuid::createUuid(), 20, 24, 2}});
    opened->wait(1);
    // Noted after the changes have settled, so a difference later can only come from showing the
    // page.
    const bool couldUndo = model->canUndo();
    // The trim leaves 40 s, the cut takes 2 s, and the 4 s at double speed last 2 s: 40 - 2 - 2 =
    // 36.
    EXPECT_EQ(text("finalLength"), "00:36");
    EXPECT_EQ(text("trimRange"), "00:10 – 00:50");
    opened->wait(1);
    EXPECT_EQ(model->canUndo(), couldUndo);
}

TEST_F(EditPageFixture, ThreeActionRowsForAPlainMovieThatAct)
{
    open(60);
    EXPECT_FALSE(model->drawsCursor());
    EXPECT_EQ(actionRows(), 3);
    opened->at(10);
    const auto rows = find<QWidget>("actionRows")->findChildren<ActionRow*>();
    // Rows are picked by position, so a new order of the rows would make this click do something
    // else.
    rows[1]->click(); // "Cut out a part"
    EXPECT_EQ(model->cuts().size(), 1u);
}

TEST_F(EditPageFixture, SelectionCards)
{
    open(60);
    const QUuid cut = QUuid::createUuid(), speed = QUuid::createUuid(), other = QUuid::createUuid();
    model->setCuts({CutRange{cut, 12.3, 14.3}});
    model->setSpeeds({SpeedRange{speed, 30, 34, 4}, SpeedRange{other, 40, 44, 2}});

    model->setSelectedCutID(cut);
    // Times are cut to whole seconds: 12.3 and 14.3 show as 12 and 14.
    EXPECT_EQ(text("rangeLine"), "00:12 – 00:14 is left out");
    EXPECT_EQ(find<QToolButton>("removeSelection")->toolTip(), "Remove (Delete)");

    // A speed block at 4×: four choices, 4× shown; 8× changes only its rate.
    model->setSelectedSpeedID(speed);
    EXPECT_EQ(text("rangeLine"), "00:30 – 00:34");
    auto* picker = find<SegmentButtons>("speedPicker");
    ASSERT_TRUE(picker);
    // For a speed block option 2 is 4×; for a part, in the next test, option 2 is 2×, because the
    // choices there begin with 1×.
    EXPECT_EQ(picker->selected(), 2);
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->optionRect(3).center());
    ASSERT_EQ(model->speeds().size(), 2u);
    EXPECT_EQ(model->speeds()[0].rate, 8);
    EXPECT_EQ(model->speeds()[0].start, 30);
    // The other block keeps its rate, so the picker writes only to the selected one.
    EXPECT_EQ(model->speeds()[1].rate, 2);

    // The header's trash removes the selection; the card goes.
    find<QToolButton>("removeSelection")->click();
    EXPECT_EQ(model->speeds().size(), 1u);
    EXPECT_FALSE(find<QWidget>("selectionCard"));
}

TEST_F(EditPageFixture, APartsRateAddsAndRemovesABlockOverExactlyIt)
{
    open(60);
    model->setSpeeds({});
    // Two splits make three parts, and 15 lies in the middle one, 10 to 20.
    model->setSplits({10, 20});
    model->selectPart(15);
    ASSERT_TRUE(model->selectedPart());
    EXPECT_EQ(text("rangeLine"), "00:10 – 00:20");
    auto* picker = find<SegmentButtons>("speedPicker");
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->selected(), 0); // 1×
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->optionRect(2).center()); // 2×
    ASSERT_EQ(model->speeds().size(), 1u);
    EXPECT_EQ(model->speeds()[0].start, 10);
    EXPECT_EQ(model->speeds()[0].end, 20);
    EXPECT_EQ(model->speeds()[0].rate, 2);
    // Fetched again, because the added block may have rebuilt the page.
    picker = find<SegmentButtons>("speedPicker");
    EXPECT_EQ(picker->selected(), 2);
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->optionRect(0).center()); // 1×
    // Normal speed is stored as no block at all, not as a block with rate 1.
    EXPECT_TRUE(model->speeds().empty());
}

TEST_F(EditPageFixture, APictureOfTheWindowWithTheEditPage)
{
    // 3725 s is 1:02:05, so the picture shows a movie longer than an hour.
    open(3725);
    opened->at(61.9);
    model->setSplits({30, 90});
    model->selectPart(60);
    QWidget* shown = page();
    view->resize(1088, 760);
    QApplication::processEvents();
    const QImage picture = view->grab().toImage();
    keepPicture(picture, "editor-edit");
    // The chosen 1× tile stands on a fill; the 2× tile beside it on the card.
    auto* picker = shown->findChild<SegmentButtons*>("speedPicker");
    ASSERT_TRUE(picker);
    const auto at = [&](int option) {
        const QRect r = picker->optionRect(option);
        // Three points in from the tile's left edge, to read its background and not its centred
        // label.
        return picture.pixelColor(picker->mapTo(view.get(), QPoint(r.left() + 3, r.center().y())));
    };
    EXPECT_NE(at(0), at(2));
    // Two unchosen tiles must match, which shows that the difference above comes from the
    // selection and not from the card's own shading.
    EXPECT_EQ(at(2), at(3));
}
