// More of the editor window's views: the pointer lane of a recording whose pointer is drawn, the
// help texts the lanes answer with, the inspector's shared rows, and the error line of a movie
// that cannot be opened.
#include "app/editor/EditorTimeline.h"
#include "app/editor/EditorView.h"
#include "app/editor/LaneMouse.h"
#include "app/kit/Cards.h"
#include "app/kit/Kit.h"
#include "app/kit/Theme.h"

#include "EditorTestSupport.h"
#include "EditorWindowFixture.h"
#include "../window/WindowFixture.h"

#include <QApplication>
#include <QHelpEvent>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QToolTip>

#include <gtest/gtest.h>

#include <set>

using namespace kestrine;
using namespace kestrine::test;
using Lane = EditorTimeline::Lane;

namespace {

// Builds editor views over prepared models and checks what they show: whether the pointer lane is
// present and how it is painted, the help text at a given point of a lane, the inspector's cards
// and action rows, and the line that explains a failed opening. Lane positions rest on a fixed
// window width of 1088, which leaves 1000 points for 100 s, so x is ten times the time. Help texts
// are read through one helper that sends the tooltip event itself, and painted details are probed
// in grabbed images.
class EditorViewParts : public EditorWindowLook {
protected:

    static QString helpAt(LaneMouseView* mouse, int x)
    {
        // A tip left from an earlier call could be taken for this one's answer, so it must be gone
        // before the new event is sent.
        QToolTip::hideText();
        EXPECT_TRUE(processEventsUntil([] { return !QToolTip::isVisible(); }, 5));
        // Sending the event directly skips the hover delay and does not depend on where the real
        // pointer is.
        QHelpEvent help(QEvent::ToolTip, QPoint(x, 10), mouse->mapToGlobal(QPoint(x, 10)));
        QApplication::sendEvent(mouse, &help);
        // An empty string means that no tip came up, which is how a spot without help is
        // recognised.
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }
};

TEST_F(EditorViewParts, ADrawnPointerGetsItsLaneWithStripedHiddenBlocks)
{
    QTemporaryDir dir;
    makePointerTakes(dir.path());
    EditorRig rig;
    EditorServices services = servicesOfLength(rig, 100);
    const QString take = dir.filePath("Drawn.mov");
    // Whatever path is asked for, the setup of the Drawn take is loaded. The path is captured by
    // value, so the function stays valid wherever the services are copied. This setup is what
    // makes the model report a drawn pointer.
    services.loadStudio = [take](const QString&) { return StudioSetup::load(take); };
    auto model = openOpened(rig, services);
    ASSERT_TRUE(model->drawsCursor());
    EditorView view(model);
    view.resize(1088, 760);
    view.show();
    QApplication::processEvents();
    EditorTimeline* timeline = view.timeline();
    EXPECT_EQ(timeline->height(), 240 + 20);
    TimelineLane* cursor = timeline->lane(Lane::cursor);
    ASSERT_TRUE(cursor->isVisible());
    EXPECT_EQ(cursor->laneHeight(), 26);
    EXPECT_EQ(cursor->height(), 32); // its blocks hang 6 points below it

    const QUuid id = QUuid::createUuid();
    model->setHiddenCursor({TimeRange{id, 30, 36}});
    // At 10 points a second the block from 30 to 36 s covers x 300 to 360, so 330 is its middle.
    QTest::mouseClick(cursor->mouse(), Qt::LeftButton, {}, QPoint(330, 10));
    EXPECT_EQ(model->selectedHiddenID(), id);
    EXPECT_EQ(model->inspectorTab(), InspectorTab::edit);
    EXPECT_EQ(helpAt(cursor->mouse(), 330), "Cursor hidden 00:30\u201300:36");

    // Indigo under black stripes: a stripe's pixel is darker than the fill beside it.
    const QImage picture = cursor->grab().toImage();
    // Counts columns that are at least 16 steps darker than the one 3 points to their right. A
    // plain fill would give 0. The scan reads x 305 to 357 and so stays inside the block, away
    // from its edges.
    int darker = 0;
    for (int x = 305; x < 355; ++x)
        darker += picture.pixelColor(x, 20).lightness() < picture.pixelColor(x + 3, 20).lightness() - 15;
    EXPECT_GT(darker, 3);

    // Without the drawn pointer the lane goes.
    model->setStudio(nullptr);
    QApplication::processEvents();
    EXPECT_FALSE(cursor->isVisible());
    // The timeline closes the gap as well: it loses 31 points, from 240 to 209, and does not keep
    // an empty row.
    EXPECT_EQ(timeline->height(), 209 + 20);
}

TEST_F(EditorViewParts, LanesAnswerWithTheHelpOfWhatIsUnderThePointer)
{
    OpenedModel opened(100);
    auto& model = *opened.model;
    EditorView view(opened.model);
    view.resize(1088, 700);
    view.show();
    QApplication::processEvents();
    ASSERT_EQ(view.timeline()->laneWidth(), 1000);
    // The fractions show that help texts cut times down to whole seconds: 15.9 reads 00:15, where
    // rounding would give 00:16.
    model.setCuts({CutRange{QUuid::createUuid(), 12.4, 15.9}});
    model.setSpeeds({SpeedRange{QUuid::createUuid(), 12.4, 15.9, 2}});
    model.setBlurs({BlurRegion{QUuid::createUuid(), 3, 9, QRectF(0.1, 0.1, 0.2, 0.2), BlurRegion::Style::blur,
                               QStringLiteral("Email")}});
    model.setZooms({ZoomSegment{QUuid::createUuid(), 40, 43, 1.5, std::nullopt}});
    const auto mouse = [&](Lane lane) { return view.timeline()->lane(lane)->mouse(); };
    EXPECT_EQ(helpAt(mouse(Lane::clip), 140), "Left out: 00:12\u201300:15. Drag to move, drag an edge to resize.");
    // A few points from either end of the untrimmed lane the trim handles answer, not the lane's
    // empty space.
    EXPECT_EQ(helpAt(mouse(Lane::clip), 3), "Drag to trim the start");
    EXPECT_EQ(helpAt(mouse(Lane::clip), 996), "Drag to trim the end");
    EXPECT_EQ(helpAt(mouse(Lane::speed), 140), "2\u00d7 from 00:12 to 00:15. Drag to move, drag an edge to resize.");
    // A blur with a label of its own is announced by that label.
    EXPECT_EQ(helpAt(mouse(Lane::blur), 60), "Email 00:03\u201300:09. Drag to move, drag an edge to resize.");
    EXPECT_EQ(helpAt(mouse(Lane::zoom), 415), "1.5\u00d7 zoom, 00:40\u201300:43. Drag to move, drag an edge to resize.");
    // 70 s lies outside the only speed part, so no tip may appear.
    EXPECT_EQ(helpAt(mouse(Lane::speed), 700), "");
    EXPECT_EQ(view.timeline()->ruler()->toolTip(), "Click or drag to move the playhead");
    QToolTip::hideText();
}

TEST_F(EditorViewParts, ActionRowsCardsAndTitles)
{
    // The row's action captures this counter by reference, so it is declared before the widgets
    // and outlives them.
    int runs = 0;
    QWidget host;
    host.resize(300, 200);
    auto* card = new Card(&host);
    card->add(new CardTitle(QStringLiteral("Trim"), card));
    auto* row = new ActionRow(QStringLiteral("Add blur"), QStringLiteral("eye.slash"), QStringLiteral("Ctrl+Alt+B"),
                              Theme::orange(), [&] { ++runs; }, card);
    card->add(row);
    auto* bare = new ActionRow(QStringLiteral("Reset"), QStringLiteral("scissors"), QString(), Theme::accent(), {}, card);
    card->add(bare);
    card->setGeometry(0, 0, 300, 200);
    host.show();
    QApplication::processEvents();

    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    QTest::mouseClick(bare, Qt::LeftButton); // no action: nothing happens
    EXPECT_EQ(row->fillOpacity(), 0.08);
    // Enter and leave are sent by hand, which keeps the hover state independent of the real
    // pointer. Hovering doubles the fill from 0.08 to 0.16, and leaving must bring it back.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), row->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->hovering());
    EXPECT_EQ(row->fillOpacity(), 0.16);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    EXPECT_EQ(row->fillOpacity(), 0.08);

    // The card: its fill inside, the hairline along its edge.
    const QImage picture = card->grab().toImage();
    // Three points below the first row lies the gap before the next one, where only the card's own
    // fill shows.
    EXPECT_TRUE(near(picture.pixelColor(150, row->geometry().bottom() + 3), Theme::card(), 3));
    // The row's trailing end shows the key, the bare row's nothing: its right part is the fill alone.
    const QImage bareRow = bare->grab().toImage();
    const QColor end = bareRow.pixelColor(bareRow.width() - 20, bareRow.height() / 2);
    const QColor endNext = bareRow.pixelColor(bareRow.width() - 30, bareRow.height() / 2);
    EXPECT_EQ(end, endNext);
}

TEST_F(EditorViewParts, AnActionRowsLongTitleGoesOnToASecondLineBesideItsKey)
{
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* row = new ActionRow(QStringLiteral("Add zoom at the playhead"), QStringLiteral("plus.magnifyingglass"),
                              QStringLiteral("Ctrl+Alt+Z"), Theme::accent(), {}, &host);
    column->addWidget(row);
    column->addStretch(1);
    host.resize(600, 300);
    host.show();
    QApplication::processEvents();
    // The height at 600 points, where everything fits on one line, is the measure for the narrow
    // layout below.
    const int oneLine = row->height();
    EXPECT_EQ(oneLine, row->sizeHint().height());
    // At an inspector page's width the title and the key no longer fit on one line.
    host.resize(256 + 2 * column->contentsMargins().left(), 300);
    QApplication::processEvents();
    EXPECT_GT(row->height(), oneLine + 8);
    // The row's height depends on its width; the layout must give it just what heightForWidth asks
    // for, or the second line would be cut off.
    EXPECT_EQ(row->height(), row->heightForWidth(row->width()));
    // The key's end of the row: its text there, on the row's fill.
    const QImage picture = row->grab().toImage();
    std::set<QRgb> colours;
    // A band near the right end at half height. The bare fill would give a single colour there;
    // the smoothed edges of text give several.
    for (int x = row->width() - 70; x < row->width() - 12; ++x)
        colours.insert(picture.pixel(x, row->height() / 2));
    EXPECT_GT(colours.size(), 2u);
}

TEST_F(EditorViewParts, AMovieThatCannotBeOpenedShowsWhyInTheErrorLine)
{
    EditorRig rig;
    auto model = rig.open(QStringLiteral("/nonexistent/Gone.mov"));
    EditorView view(model);
    view.show();
    // The failure arrives through the event loop, not from the call that opens the movie. The
    // assertion also guards the reading of loadError below.
    ASSERT_TRUE(processEventsUntil([&] { return model->loadError().has_value(); }));
    EXPECT_TRUE(view.errorLine()->isVisible());
    EXPECT_EQ(view.errorLine()->text(), *model->loadError());
    EXPECT_FALSE(view.exportAction()->isEnabled());
    // The window stays usable: an edit in memory, the timeline still answers.
    model->addBlur();
    EXPECT_EQ(model->blurs().size(), 1u);
}

} // namespace
