// The shortcuts page: every row's texts as shown, a divider under each row, cards that stop
// growing at 704 points in a wide window, and scrolling in a short one.
#include "app/looks/ShortcutsPage.h"
#include "app/kit/Cards.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace kestrine {
namespace {

// The order of the texts matters: findChildren lists the labels in the order of the widget tree,
// and the caller compares the list with heading, action, keys, action, keys and so on.
QStringList texts(const Card* card)
{
    QStringList shown;
    for (const QLabel* label : card->findChildren<QLabel*>())
        shown << label->text();
    return shown;
}

TEST(ShortcutsPage, RowsAsShown)
{
    ShortcutsPage page;
    const auto& sections = ShortcutsPage::sections();
    // Stops the test on a wrong count, because the loop indexes the cards by section number.
    ASSERT_EQ(page.cards().size(), 3u);
    int rows = 0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // A section with two rows gives five texts: the heading, then an action and its keys
        // twice.
        QStringList expected{ sections[i].heading };
        for (const auto& [action, keys] : sections[i].rows)
            expected << action << keys;
        EXPECT_EQ(texts(page.cards()[i]), expected);
        // As many dividers as rows, so the last row has one too.
        EXPECT_EQ(page.dividers(page.cards()[i]), int(sections[i].rows.size()));
        rows += int(sections[i].rows.size());
    }
    // The total is written out, so adding or removing a row means changing this number as well.
    EXPECT_EQ(rows, 26);

    // The loop above compares the page with its own table and would pass a wrong text in both.
    // These rows are spelled out here instead.
    const struct {
        const char* action;
        const char* keys;
    } keys[] = {
        { "Command menu: every action by name", "Ctrl+K" },
        { "Step one frame / one second", "← →  /  Shift+← Shift+→" },
        { "Delete the selection", "Backspace" },
        { "Add zoom", "Ctrl+Alt+Z" },
        { "Undo / redo", "Ctrl+Z / Ctrl+Shift+Z" },
        { "Zoom the timeline in / out / fit", "Ctrl++ / Ctrl+\u2212 / Ctrl+0 (or pinch)" },
        { "Change the zoom level", "1\u20134 or scroll, while choosing" },
        { "Face \u21C4 screen", "Face button" },
        { "Hide passwords and emails", "Editor \u203A Blur tab \u203A Find sensitive text" },
    };
    for (const auto& k : keys) {
        bool found = false;
        for (const auto& section : sections)
            for (const auto& [action, shown] : section.rows)
                if (action == QString::fromUtf8(k.action)) {
                    EXPECT_EQ(shown, QString::fromUtf8(k.keys)) << k.action;
                    found = true;
                }
        // Without this, a renamed action would match no row and its keys would go unchecked.
        EXPECT_TRUE(found) << k.action;
    }
}

TEST(ShortcutsPage, WidthAndScrolling)
{
    const struct {
        QSize window;
        int cardWidth; // 0: narrower than 704
        bool scrolls;
    } cases[] = { { { 1400, 2400 }, 704, false }, { { 1400, 500 }, 704, true }, { { 600, 2400 }, 0, false } };
    for (const auto& c : cases) {
        ShortcutsPage page;
        page.resize(c.window);
        page.show();
        // The layout must have run before widths and scroll range are read.
        QCoreApplication::processEvents();
        for (const Card* card : page.cards()) {
            if (c.cardWidth)
                EXPECT_EQ(card->width(), c.cardWidth) << c.window.width() << "×" << c.window.height();
            else
                EXPECT_LT(card->width(), 704);
        }
        // A maximum above 0 means the content is taller than the viewport.
        EXPECT_EQ(page.scrollArea()->verticalScrollBar()->maximum() > 0, c.scrolls) << c.window.height();
    }
}

} // namespace
} // namespace kestrine
