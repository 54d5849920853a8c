/*
 * Checks the button that starts the wait for an iPhone and the help it opens, both tied to the
 * fixture's model. The tests set cameras, reconnect wish or wait start on the model and read
 * texts, symbols and visibility from the widgets; a click goes the other way and is read back from
 * the model. The fifteen seconds are not sat through, because the help takes its time from a
 * function the test supplies.
 */
#include "WindowFixture.h"

#include "app/window/ConnectIPhone.h"
#include "app/kit/Kit.h"

#include <QAbstractButton>
#include <QTest>

namespace kestrine::test {
namespace {

class Connect : public WindowFixture {};

TEST_F(Connect, ButtonTextsPerState)
{
    // With a wait and a paused camera together, each text picks its own winner: the wait sets the
    // compact text and the status, the paused camera sets the title and the symbol. The first two
    // rows differ in nothing but the camera and show this.
    const struct {
        bool waiting, paused, otherWish;
        const char *compact, *title, *status, *symbol;
    } table[] = {
        { true, true, false, "Waiting for iPhone…", "iPhone paused", "Waiting for iPhone…", "pause.circle" },
        { true, false, false, "Waiting for iPhone…", "Connect iPhone", "Waiting for iPhone…", "iphone.slash" },
        { false, true, false, "iPhone paused…", "iPhone paused", "Tap Resume on the phone", "pause.circle" },
        { false, false, false, "Connect iPhone…", "Connect iPhone", "Not connected", "iphone.slash" },
        // A wish of another kind is no waiting.
        { false, false, true, "Connect iPhone…", "Connect iPhone", "Not connected", "iphone.slash" },
    };
    // Built once and kept for all rows, so the rows also check that the buttons follow later
    // changes of the model.
    ConnectIPhoneButton compact(model(), true);
    ConnectIPhoneButton full(model(), false);
    for (const auto& row : table) {
        model().setCameras(row.paused ? std::vector<CameraInfo>{ camera("ip", "iPhone", CameraKind::iPhone, true) }
                                      : std::vector<CameraInfo>{});
        // The wish names no particular camera; its kind alone makes it a wait. The last branch has
        // to clear the wish, or the one from the row before would still count.
        if (row.waiting)
            model().setReconnectWish(ReconnectWish{ std::nullopt, CameraKind::iPhone });
        else if (row.otherWish)
            model().setReconnectWish(ReconnectWish{ std::nullopt, CameraKind::external });
        else
            model().setReconnectWish(std::nullopt);
        EXPECT_EQ(compact.title(), row.compact);
        EXPECT_EQ(compact.button()->text(), row.compact);
        EXPECT_EQ(full.title(), row.title);
        EXPECT_EQ(full.status(), row.status);
        EXPECT_EQ(full.symbol(), row.symbol);
        EXPECT_EQ(full.waiting(), row.waiting);
    }
    EXPECT_EQ(compact.button()->toolTip(), "Show how to use your iPhone as the camera");
    EXPECT_EQ(full.button()->toolTip(), "Show how to reconnect your iPhone");
}

TEST_F(Connect, PressingWaitsOpensTheHelpAndKeepsTheFirstStart)
{
    model().setReconnectWish(std::nullopt);
    ConnectIPhoneButton button(model(), true);
    button.show();
    button.button()->click();
    settle();
    ASSERT_TRUE(model().waitingSince());
    const QDateTime started = *model().waitingSince();
    EXPECT_TRUE(model().showConnectHelp());
    EXPECT_TRUE(button.waiting());
    ASSERT_TRUE(button.popover());
    EXPECT_TRUE(button.popover()->isVisible());
    // Counted after the first press, so that the second press is measured alone.
    const int searches = devices->searches;
    // Moves the clock on between the presses, so that a wait begun anew could be told from the
    // first one. The second press must search once more and still keep the old start.
    clock->advance(5);
    button.button()->click();
    settle();
    EXPECT_EQ(*model().waitingSince(), started);
    EXPECT_EQ(devices->searches, searches + 1);
    // Closing the popover ends the help, not the wait.
    button.popover()->hide();
    EXPECT_FALSE(model().showConnectHelp());
    EXPECT_TRUE(button.waiting());
}

// The popover's arrow, under its card, touches the middle of the button's top edge, also where
// the card is pushed aside by the screen's edge.
TEST_F(Connect, PopoverArrowPointsAtTheButtonsTopEdge)
{
    for (const bool atScreenEdge : { false, true }) {
        model().setReconnectWish(std::nullopt);
        ConnectIPhoneButton button(model(), true);
        // At x = 0 a card centred on the button would reach past the left edge of the screen, so
        // it has to move right while its arrow stays on the button.
        button.move(atScreenEdge ? QPoint(0, 500) : QPoint(700, 500));
        button.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
        button.button()->click();
        settle();
        Popover* popover = button.popover();
        ASSERT_TRUE(popover && popover->isVisible());
        QWidget* anchor = button.button();
        const QPoint top = anchor->mapToGlobal(QPoint(anchor->width() / 2, 0));
        EXPECT_NEAR(popover->arrowTip().x(), top.x(), 1) << atScreenEdge;
        EXPECT_EQ(popover->arrowTip().y(), top.y()) << atScreenEdge;
        // QRect::bottom() is the last row inside the rectangle, hence the + 1: a popover at y 100
        // with height 50 has its bottom at 149 and meets a button whose top is at 150.
        EXPECT_EQ(popover->geometry().bottom() + 1, top.y());
        // With the card pushed right, the arrow must sit left of the card's middle.
        if (atScreenEdge)
            EXPECT_LT(popover->arrowTip().x() - popover->x(), popover->width() / 2);
        // Drawn: the card's colour inside the arrow just above its tip, nothing beside it.
        const QImage picture = popover->grab().toImage();
        const QPoint tip = popover->mapFromGlobal(popover->arrowTip());
        keep(picture, atScreenEdge ? "popover-at-screen-edge" : "popover");
        EXPECT_GT(picture.pixelColor(tip.x(), tip.y() - 4).alpha(), 200);
        EXPECT_LT(picture.pixelColor(tip.x() + Popover::arrowHalfWidth + 2, tip.y() - 2).alpha(), 30);
        // The same column as the probe before, but above the arrow's height and so inside the
        // card. Opaque here and clear there shows the arrow's outline, which an empty picture
        // could not.
        EXPECT_GT(picture.pixelColor(tip.x() + Popover::arrowHalfWidth + 2, tip.y() - Popover::arrowHeight - 3).alpha(), 200);
        popover->hide();
    }
}

TEST_F(Connect, HelpStepsAndTheSystemCheckAfterFifteenSeconds)
{
    ConnectIPhoneHelp paused(model(), true);
    EXPECT_EQ(paused.title(), "Your iPhone camera is paused");
    EXPECT_EQ(paused.steps().size(), 2);
    ConnectIPhoneHelp connect(model(), false);
    EXPECT_EQ(connect.title(), "Connect your iPhone");
    ASSERT_EQ(connect.steps().size(), 3);
    EXPECT_TRUE(connect.steps()[2].contains("**Search again**"));

    const QDateTime start = QDateTime::currentDateTime();
    QDateTime now = start;
    // The function reads `now` by reference: setting the variable and calling tick() takes the
    // place of waiting.
    ConnectIPhoneHelp help(model(), false, nullptr, [&] { return now; });
    const struct {
        bool waiting;
        qint64 afterMs;
        bool check;
    } table[] = {
        { false, 60000, false }, // no wait: never
        { true, 0, false },
        { true, 15000, false },  // exactly 15 s: not yet
        { true, 15001, true },
        { true, 16000, true },
        { false, 16000, false }, // cleared: gone at the next tick
    };
    // All rows use the same `help`, so their order counts. The last row can show the check going
    // away only because the row before left it shown.
    for (const auto& row : table) {
        model().setWaitingSince(row.waiting ? std::optional<QDateTime>(start) : std::nullopt);
        now = start.addMSecs(row.afterMs);
        help.tick();
        EXPECT_EQ(help.systemCheckShown(), row.check) << row.waiting << " " << row.afterMs;
    }

    // "Stop waiting" clears the wait and closes the help.
    model().startConnectingIPhone();
    help.stopWaitingButton()->click();
    EXPECT_FALSE(model().showConnectHelp());
    EXPECT_FALSE(model().reconnectWish());
    EXPECT_FALSE(model().waitingSince());
    // Taken after the wait has been stopped, so the one further search comes from the click below
    // and needs no running wait.
    const int searches = devices->searches;
    help.searchAgainButton()->click();
    EXPECT_EQ(devices->searches, searches + 1);
}

} // namespace
} // namespace kestrine::test
