// The editor window's toolbar, command menu and single keys over a model of a movie of known
// length (a scripted player), driven with QTest.
#include "app/editor/CommandMenu.h"
#include "app/editor/EditorKeys.h"
#include "app/editor/EditorTimeline.h"
#include "app/editor/EditorToolbar.h"
#include "app/editor/EditorView.h"
#include "app/kit/Kit.h"
#include "app/kit/Theme.h"

#include "EditorTestSupport.h"
#include "EditorWindowFixture.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrine;
using namespace kestrine::test;

namespace {

// Clicks and types into the toolbar, the command menu and the timeline, then reads the result from
// the model; in the other direction it changes the model or the scripted player and checks that
// the controls follow. The window tests share the view, model and player which the fixture's
// open() sets up, so open() has to come first in each of them. Step sizes, the slider's curve and
// the command matching are checked without a window. The last test grabs the window as an image
// and compares colours at computed points.
class ToolbarFixture : public EditorWindowFixture {
protected:
    EditorToolbar* bar() const { return view->toolbar(); }
};

} // namespace

TEST(EditorToolbarZoom, StepsAreHeldToOneAndForty)
{
    // A step is a factor of 1.5 and the result is held to 1 to 40. From 1.2 a step out would give
    // 0.8 and is held to 1, a step in gives 1.8. From 30 a step in would give 45 and is held to
    // 40.
    struct Case {
        double from, out, in;
    };
    for (const Case c : {Case{1.2, 1, 1.8}, Case{30, 20, 40}, Case{40, 40.0 * 2 / 3, 40}, Case{1, 1, 1.5}}) {
        EXPECT_DOUBLE_EQ(EditorToolbar::zoomedOut(c.from), c.out) << c.from;
        EXPECT_DOUBLE_EQ(EditorToolbar::zoomedIn(c.from), c.in) << c.from;
    }
    // The slider is logarithmic: a position p stands for the scale 40^(p / steps), so the middle
    // is the square root of 40, about 6.32, and not 20.5. The tight tolerance at the middle also
    // needs steps to be even, as steps / 2 is an integer division.
    LogSlider slider(40);
    slider.setValue(0);
    EXPECT_EQ(slider.scale(), 1);
    slider.setValue(LogSlider::steps);
    EXPECT_EQ(slider.scale(), 40);
    slider.setValue(LogSlider::steps / 2);
    EXPECT_NEAR(slider.scale(), std::sqrt(40.0), 1e-9);
    // Scales outside the range land on the nearest end of the slider.
    slider.setScale(1000);
    EXPECT_EQ(slider.value(), LogSlider::steps);
    slider.setScale(0.5);
    EXPECT_EQ(slider.value(), 0);
}

TEST_F(ToolbarFixture, ControlsFollowAndWriteTheModel)
{
    // 3725 s is 1 h 2 min 5 s. The position is cut down to whole seconds, so 61.9 reads 01:01, and
    // it shows no hours even though the length beside it does.
    open(3725);
    opened->at(61.9);
    EXPECT_EQ(bar()->timeReadout()->text(), "01:01 / 1:02:05");

    // Zoom: the buttons and the slider write the scale; the scale moves the slider back.
    EXPECT_FALSE(bar()->zoomOutButton()->isEnabled());
    // Any scale above 1 enables the button, even one less than a full step away: 1.2 / 1.5 is
    // below 1, so the click lands on exactly 1.
    model->setTimelineScale(1.2);
    EXPECT_TRUE(bar()->zoomOutButton()->isEnabled());
    bar()->zoomOutButton()->click();
    EXPECT_EQ(model->timelineScale(), 1);
    // 30 * 1.5 would be 45; the model gets 40, and the slider must then stand at its last
    // position.
    model->setTimelineScale(30);
    bar()->zoomInButton()->click();
    EXPECT_EQ(model->timelineScale(), 40);
    EXPECT_EQ(bar()->zoomSlider()->value(), LogSlider::steps);
    bar()->zoomSlider()->setValue(LogSlider::steps / 2);
    EXPECT_NEAR(model->timelineScale(), std::sqrt(40.0), 1e-9);

    // Delete only with a selection; the play icon follows the player.
    EXPECT_FALSE(bar()->deleteButton()->isEnabled());
    // Adding a cut also selects it, which is why Delete is enabled without a click on the
    // timeline. Deleting it leaves no selection, so the button goes back to disabled.
    model->addCut();
    EXPECT_TRUE(bar()->deleteButton()->isEnabled());
    bar()->deleteButton()->click();
    EXPECT_TRUE(model->cuts().empty());
    EXPECT_FALSE(bar()->deleteButton()->isEnabled());
    EXPECT_EQ(bar()->playSymbol(), "play.fill");
    bar()->playButton()->click();
    EXPECT_EQ(bar()->playSymbol(), "pause.fill");
    // The rate is changed on the player and not through the button, so an icon that merely flipped
    // on each click would fail here.
    opened->rig.player->setRate(0);
    EXPECT_EQ(bar()->playSymbol(), "play.fill");

    // Export only with the panel hidden; the panel button's help follows.
    EXPECT_FALSE(bar()->exportButton()->isVisible());
    EXPECT_EQ(bar()->panelButton()->toolTip(), "Hide the panel for a bigger preview (Ctrl+Alt+I)");
    bar()->panelButton()->click();
    EXPECT_FALSE(model->showInspector());
    EXPECT_TRUE(bar()->exportButton()->isVisible());
    EXPECT_TRUE(bar()->exportButton()->isEnabled());
    EXPECT_EQ(bar()->panelButton()->toolTip(), "Show the panel (Ctrl+Alt+I)");
    // An export under way disables the button but leaves it visible: visibility depends on the
    // panel, enabling on the export state.
    model->setExportState(EditorModel::ExportState::exporting(0.2));
    EXPECT_FALSE(bar()->exportButton()->isEnabled());

    // The button sets a flag in the model and the view answers by putting up the menu, so both
    // ends are checked.
    bar()->commandsButton()->click();
    EXPECT_TRUE(model->commandMenuOpen());
    ASSERT_TRUE(view->commandMenu());
}

TEST(EditorToolbarLoading, ReadsZeroAndExportWaitsForTheLength)
{
    EditorRig rig;
    auto model = openStillLoading(rig);
    EditorView view(model);
    view.show();
    // The toolbar's Export button shows only while the panel is hidden. Hiding it here separates
    // the two conditions: the button is visible, yet disabled for want of a length.
    model->setShowInspector(false);
    EXPECT_EQ(view.toolbar()->timeReadout()->text(), "00:00 / 00:00");
    EXPECT_TRUE(view.toolbar()->exportButton()->isVisible());
    EXPECT_FALSE(view.toolbar()->exportButton()->isEnabled());
}

TEST(CommandMatching, WordsInAnyOrderOnlyEnabledTitlesOnly)
{
    // The action stays empty because matching only picks commands and runs none of them.
    const auto command = [](QString id, QString title, QString shortcut, bool enabled) {
        return EditorModel::Command{id, title, shortcut, enabled, {}};
    };
    // Results must come in the order of this table. Redo is the one disabled command, so it is
    // missing even from the list for an empty query.
    const std::vector<EditorModel::Command> table = {
        command("zoom", "Add zoom", "Ctrl+Alt+Z", true),        command("blur", "Add blur", "Ctrl+Alt+B", true),
        command("speed", "Speed up a part", "Ctrl+J", true),      command("redo", "Redo", "Ctrl+Shift+Z", false),
        command("play", "Play", "Space", true),
    };
    struct Case {
        QString query;
        QStringList ids;
    };
    // Each word of the query must occur in the title, whatever the case, order or number of
    // spaces. "ctrl+j" finds nothing because shortcuts are not searched. "aa" finds nothing
    // although "Speed up a part" has two separate a's: letters must stand together.
    for (const Case& c : {Case{"", {"zoom", "blur", "speed", "play"}}, Case{"   ", {"zoom", "blur", "speed", "play"}},
                          Case{"zoom add", {"zoom"}}, Case{"  ZOOM   add ", {"zoom"}}, Case{"add", {"zoom", "blur"}},
                          Case{"redo", {}}, Case{"ctrl+j", {}}, Case{"speed", {"speed"}}, Case{"aa", {}}}) {
        QStringList got;
        for (const auto& m : matchingCommands(table, c.query))
            got << m.id;
        EXPECT_EQ(got, c.ids) << c.query.toStdString();
    }
}

TEST_F(ToolbarFixture, TheCommandMenuKeysClicksAndClosing)
{
    open();
    model->setCommandMenuOpen(true);
    CommandMenu* menu = view->commandMenu();
    ASSERT_TRUE(menu);
    // The menu covers the whole view, not just its card, so a click beside the card reaches the
    // menu and can close it.
    EXPECT_EQ(menu->geometry(), view->rect());
    const int all = int(menu->matches().size());
    ASSERT_GT(all, 3);
    QLineEdit* search = menu->search();
    EXPECT_EQ(menu->index(), 0);
    QTest::keyClick(search, Qt::Key_Up);
    EXPECT_EQ(menu->index(), 0);
    // Two presses more than there are rows: the highlight stops at the last one and does not wrap
    // round to the first.
    for (int i = 0; i < all + 2; ++i)
        QTest::keyClick(search, Qt::Key_Down);
    EXPECT_EQ(menu->index(), all - 1);
    // Typing moves the highlight from the last row back to 0, also when nothing is left to
    // highlight.
    QTest::keyClicks(search, "zz");
    EXPECT_EQ(menu->index(), 0);
    EXPECT_TRUE(menu->matches().empty());
    EXPECT_TRUE(menu->noMatch()->isVisibleTo(menu));
    EXPECT_EQ(menu->noMatch()->text(), "No action matches “zz”");
    // With no match Return does nothing and leaves the menu open, so a typing error can still be
    // corrected.
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_TRUE(model->commandMenuOpen());
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_FALSE(model->commandMenuOpen());

    // Opened again: an empty search. A click on the backdrop closes it.
    model->setCommandMenuOpen(true);
    // The menu is fetched again after each opening, so the test does not rely on the same object
    // living through a close.
    menu = view->commandMenu();
    EXPECT_TRUE(menu->search()->text().isEmpty());
    // The bottom left corner lies well away from the card, which is centred near the top.
    QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(5, view->height() - 5));
    EXPECT_FALSE(model->commandMenuOpen());

    // "add blur" then Return: closed, then run.
    model->setCommandMenuOpen(true);
    menu = view->commandMenu();
    QTest::keyClicks(menu->search(), "blur add");
    // Return runs the highlighted row, here row 0, so the search must leave exactly one command
    // for the outcome to be certain.
    ASSERT_EQ(menu->matches().size(), 1u);
    QTest::keyClick(menu->search(), Qt::Key_Return);
    EXPECT_FALSE(model->commandMenuOpen());
    EXPECT_EQ(model->blurs().size(), 1u);

    // Clicking the third row runs it, whatever row was highlighted: "Cut out a part (2 s)".
    model->setSelectedBlurID(std::nullopt);
    model->setCommandMenuOpen(true);
    menu = view->commandMenu();
    // Down puts the highlight on row 1. The click then goes to row 2, which tells running the
    // clicked row apart from running the highlighted one.
    QTest::keyClick(menu->search(), Qt::Key_Down);
    ASSERT_EQ(menu->matches()[2].id, "cut");
    const std::size_t cutsBefore = model->cuts().size();
    QTest::mouseClick(menu->rowsView(), Qt::LeftButton, {}, menu->rowRect(2).center());
    EXPECT_FALSE(model->commandMenuOpen());
    EXPECT_EQ(model->cuts().size(), cutsBefore + 1);

    // A highlight past a list that became shorter runs nothing until an arrow brings it back.
    model->setTimelineScale(2);
    model->setCommandMenuOpen(true);
    menu = view->commandMenu();
    QTest::keyClicks(menu->search(), "timeline");
    ASSERT_EQ(menu->matches().size(), 3u);
    QTest::keyClick(menu->search(), Qt::Key_Down);
    QTest::keyClick(menu->search(), Qt::Key_Down);
    // The list shrinks from three rows to one while the highlight is on row 2. The index is kept,
    // so Return has no command under it and must neither run nor close anything.
    model->setTimelineScale(1);
    QApplication::processEvents();
    ASSERT_EQ(menu->matches().size(), 1u);
    EXPECT_EQ(menu->index(), 2);
    QTest::keyClick(menu->search(), Qt::Key_Return);
    EXPECT_TRUE(model->commandMenuOpen());
    EXPECT_EQ(model->timelineScale(), 1);
    // Down holds the index to the last row, which is now 0. Return then runs the remaining command
    // and takes the scale from 1 to 1.5.
    QTest::keyClick(menu->search(), Qt::Key_Down);
    EXPECT_EQ(menu->index(), 0);
    QTest::keyClick(menu->search(), Qt::Key_Return);
    EXPECT_FALSE(model->commandMenuOpen());
    EXPECT_EQ(model->timelineScale(), 1.5);
}

TEST_F(ToolbarFixture, SingleKeys)
{
    open();
    QWidget* target = view->timeline();
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        std::function<void()> setUp;
        std::function<bool()> expect;
    };
    // An arrow key moves by one frame at 30 frames a second; with Shift it moves by a whole
    // second.
    const double frame = 1.0 / 30;
    const std::vector<Case> cases = {
        {"space plays", Qt::Key_Space, {}, [] {}, [&] { return model->playerRate() != 0; }},
        {"space pauses", Qt::Key_Space, {}, [&] { opened->rig.player->setRate(1); }, [&] { return model->playerRate() == 0; }},
        {"right steps a frame", Qt::Key_Right, {}, [&] { opened->at(10); },
         [&] { return std::abs(model->currentTime() - (10 + frame)) < 1e-9; }},
        {"shift right steps a second", Qt::Key_Right, Qt::ShiftModifier, [&] { opened->at(10); },
         [&] { return model->currentTime() == 11; }},
        {"left at 0 stays", Qt::Key_Left, {}, [&] { opened->at(0); }, [&] { return model->currentTime() == 0; }},
        {"alt left passes", Qt::Key_Left, Qt::AltModifier, [&] { opened->at(10); }, [&] { return model->currentTime() == 10; }},
        {"x cuts", Qt::Key_X, {}, [&] { opened->at(10); }, [&] { return model->cuts().size() == 1; }},
        {"backspace deletes", Qt::Key_Backspace, {}, [&] { opened->at(10); model->addCut(); },
         [&] { return model->cuts().empty(); }},
        {"delete deletes", Qt::Key_Delete, {}, [&] { opened->at(10); model->addCut(); }, [&] { return model->cuts().empty(); }},
        {"s splits", Qt::Key_S, {}, [&] { opened->at(10); }, [&] { return model->splits().size() == 1; }},
        {"shift s splits", Qt::Key_S, Qt::ShiftModifier, [&] { opened->at(10); }, [&] { return model->splits().size() == 1; }},
        {"ctrl s passes", Qt::Key_S, Qt::ControlModifier, [&] { opened->at(10); }, [&] { return model->splits().empty(); }},
    };
    // Pause, cuts, splits and the cut selection are reset before setUp, which may then add what
    // its case needs. The playhead is not reset, so a case that depends on the time sets it
    // itself.
    for (const Case& c : cases) {
        opened->rig.player->setRate(0);
        model->setCuts({});
        model->setSplits({});
        model->setSelectedCutID(std::nullopt);
        c.setUp();
        QTest::keyClick(target, Qt::Key(c.key), c.mods);
        EXPECT_TRUE(c.expect()) << c.name;
    }
}

TEST_F(ToolbarFixture, KeysPassToTextFieldsTheMenuAndWithoutASelection)
{
    open();
    opened->at(10);
    // Without a selection Backspace goes on to the focused widget.
    struct Seen : QWidget {
        int keys = 0;
        // Counts the keys that get through to the focused widget, which shows whether the editor
        // took a key or passed it on.
        void keyPressEvent(QKeyEvent*) override { ++keys; }
    };
    auto* seen = new Seen;
    seen->setParent(view.get());
    seen->setFocusPolicy(Qt::StrongFocus);
    seen->show();
    seen->setFocus();
    QTest::keyClick(seen, Qt::Key_Backspace);
    EXPECT_EQ(seen->keys, 1);
    // Space is taken by the editor before the widget sees it: the count stays at 1 while playback
    // starts.
    QTest::keyClick(seen, Qt::Key_Space);
    EXPECT_EQ(seen->keys, 1);
    EXPECT_NE(model->playerRate(), 0);
    // Paused again, so that the later checks for a rate of 0 would notice a Space that got through
    // to the player.
    opened->rig.player->setRate(0);

    // A focused text field takes Space and "s".
    auto* field = new QLineEdit(view.get());
    field->show();
    field->setFocus();
    // These three characters are the editor's keys for split, play and cut, so each of the three
    // has its own check below.
    QTest::keyClicks(field, "s x");
    EXPECT_EQ(field->text(), "s x");
    EXPECT_TRUE(model->splits().empty());
    EXPECT_TRUE(model->cuts().empty());
    EXPECT_EQ(model->playerRate(), 0);
    // The view owns the field as its parent; deleting it early takes it out of the window and the
    // focus before the menu opens.
    delete field;

    // With the menu open Space types into its search.
    model->setCommandMenuOpen(true);
    QLineEdit* search = view->commandMenu()->search();
    search->setFocus();
    QTest::keyClick(search, Qt::Key_Space);
    EXPECT_EQ(search->text(), " ");
    EXPECT_EQ(model->playerRate(), 0);
}

TEST_F(ToolbarFixture, TwoWindowsNeverActOnEachOther)
{
    open();
    // Declared before its view, so the second model and player are destroyed after the view that
    // uses them.
    OpenedModel other(100);
    EditorView otherView(other.model);
    otherView.show();
    // A key handler that did not check which window the key belongs to would start both players.
    QTest::keyClick(otherView.timeline(), Qt::Key_Space);
    EXPECT_NE(other.model->playerRate(), 0);
    EXPECT_EQ(model->playerRate(), 0);
}

TEST_F(ToolbarFixture, APictureWithTheToolbarAndTheMenu)
{
    open(3725);
    opened->at(61.9);
    model->setCommandMenuOpen(true);
    QApplication::processEvents();
    // The probes below use widget points as pixel positions, which holds at a device pixel ratio
    // of 1.
    const QImage picture = view->grab().toImage();
    // The picture is written to disk only when the variable names a folder; the checks run either
    // way.
    if (const QString folder = qEnvironmentVariable("KESTRINE_WINDOW_PICTURES"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        picture.save(folder + "/editor-commands.png");
    }
    // The card 460 points wide, 60 below the top, centred; the backdrop darkens what lies
    // under it, the card stands lighter than the backdrop beside it.
    const QRect card = view->commandMenu()->panel()->geometry();
    EXPECT_EQ(card.width(), CommandMenu::panelWidth);
    EXPECT_EQ(card.top(), CommandMenu::panelTop);
    // One point of slack, because the centre of a rectangle is rounded to whole points.
    EXPECT_LE(std::abs(card.center().x() - view->width() / 2), 1);
    const QPoint under = view->timeline()->mapTo(view.get(), QPoint(4, 4));
    EXPECT_LT(picture.pixelColor(under).lightness(), Theme::sidebar().lightness());
    // Both probes lie at the same height, one just inside the card and one 40 points to its left,
    // so only the card makes the difference.
    EXPECT_GT(picture.pixelColor(card.left() + 4, card.bottom() - 4).lightness(),
              picture.pixelColor(card.left() - 40, card.bottom() - 4).lightness());
    // The first row highlighted in the accent.
    const QPoint row = view->commandMenu()->rowsView()->mapTo(view.get(), view->commandMenu()->rowRect(0).topLeft() + QPoint(3, 15));
    const QColor highlight = picture.pixelColor(row);
    EXPECT_GT(highlight.blue(), highlight.red());
}
