// The library page: its header, placeholders and counts, the grid that keeps card widgets only
// for the rows near the view, and the video and screenshot cards with their menus.
#include "app/library/LibraryView.h"

#include "app/library/LibraryDetail.h"
#include "app/shell/EditorWindow.h"
#include "app/shell/KestrineApp.h"
#include "app/window/ContentView.h"
#include "app/kit/Kit.h"
#include "app/kit/Theme.h"
#include "../window/WindowFixture.h"
#include "LibraryFixtures.h"
#include "platform/foundation/Workspace.h"
#include "support/ProcessMemory.h"
#include "support/ScratchDir.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <gtest/gtest.h>

namespace kestrine {
namespace {

using Details = LibraryModel::Details;
using Tab = LibraryModel::Tab;
using Sort = LibraryModel::Sort;

// A new QImage holds uninitialised pixels, so the gradient has to fill the whole rectangle before
// the light block goes on top. For 320 by 180 the block starts at (106, 60) and measures 106 by
// 60, from integer thirds.
QImage picture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, w, h);
    gradient.setColorAt(0, QColor(40, 90, 200));
    gradient.setColorAt(1, QColor(220, 120, 40));
    painter.fillRect(image.rect(), gradient);
    painter.fillRect(QRect(w / 3, h / 3, w / 3, h / 3), QColor(240, 240, 240));
    return image;
}

// Triggers the menu's action of that text.
void trigger(QMenu* menu, const QString& text)
{
    // The text must match in full, including the ellipsis character. A text that matches no action
    // triggers nothing, so a renamed entry shows up in the expectations after the call. actions()
    // returns a list by value, which keeps the loop valid if an action changes the menu.
    for (QAction* action : menu->actions())
        if (action->text() == text)
            action->trigger();
}

// The page over a demo library, in the window's palette and style, animations off.
class LibraryPage : public test::WindowFixture {
protected:
    ~LibraryPage() override
    {
        // The view was built over a reference to the library, so it has to go first.
        view.reset();
        library.reset();
    }

    // The path is only a string; nothing creates the file. Each call reads the clock again, so two
    // calls with one name agree on the url but not on the date, which is why tests find cards by
    // url.
    static MediaItem movie(const QString& name, qint64 bytes = 1000, int daysAgo = 0)
    {
        return MediaItem(QStringLiteral("/tmp/library/") + name, QDateTime::currentDateTime().addDays(-daysAgo), bytes);
    }
    // The thumbnail is 320 wide and its height follows the ratio of the size: 1920 by 1080 gives
    // 180, 1080 by 1920 gives 568. The lower bound of 1 keeps a very wide size from making an
    // empty image. The width must not be zero, since it divides.
    static LibraryModel::DemoVideo video(const QString& name, QSizeF size = QSizeF(1920, 1080), qint64 bytes = 1000)
    {
        return { movie(name, bytes), picture(320, std::max(1, int(320 * size.height() / size.width()))), 65, size };
    }
    // The thumbnail has a tenth of each side, 288 by 180 for the default size, so both sides need
    // to be at least 10 for it to have pixels.
    static LibraryModel::DemoScreenshot shot(const QString& name, QSizeF size = QSizeF(2880, 1800))
    {
        return { movie(name), picture(int(size.width() / 10), int(size.height() / 10)), size };
    }

    // Builds a fresh model and page and returns once the page is shown, so that tests can read
    // cards and labels at once. A second call destroys the earlier page, which makes the reference
    // and card pointers from the first call invalid.
    LibraryView& make(std::vector<LibraryModel::DemoVideo> videos, std::vector<LibraryModel::DemoScreenshot> shots = {},
                      QSize size = QSize(1100, 800))
    {
        // The old page still refers to the old model, so it must be gone before the assignment
        // below destroys that model.
        view.reset();
        library = std::make_unique<LibraryModel>(std::move(videos), std::move(shots));
        view = std::make_unique<LibraryView>(*library);
        view->resize(size);
        view->show();
        // Handles the events that showing and resizing have queued, so the layout is done before a
        // test looks at it.
        QCoreApplication::processEvents();
        return *view;
    }

    // Declared before the view, so that member destruction in reverse order also ends the view
    // first.
    std::unique_ptr<LibraryModel> library;
    std::unique_ptr<LibraryView> view;
};

// countLine takes the tab and the items directly, so no page is made here. Zero items give a
// sentence without a size, one item takes the singular, and the sizes are summed: 1200 items of
// 1500 bytes make 1800000. The count has no thousands separator.
TEST_F(LibraryPage, CountLinesCountTheWholeListInTheTabsNoun)
{
    const auto items = [](int n) {
        std::vector<MediaItem> list;
        for (int i = 0; i < n; ++i)
            list.push_back(MediaItem(QStringLiteral("/x/%1.mov").arg(i), QDateTime::currentDateTime(), 1500));
        return list;
    };
    struct Case {
        Tab tab;
        int n;
        QString expected;
    };
    const Case cases[] = {
        { Tab::videos, 0, "No videos yet" },
        { Tab::screenshots, 0, "No screenshots yet" },
        { Tab::videos, 1, "1 video \u00B7 " + MediaLibrary::size(1500) },
        { Tab::videos, 2, "2 videos \u00B7 " + MediaLibrary::size(3000) },
        { Tab::screenshots, 2, "2 screenshots \u00B7 " + MediaLibrary::size(3000) },
        { Tab::videos, 1200, "1200 videos \u00B7 " + MediaLibrary::size(1800000) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(LibraryView::countLine(c.tab, items(c.n)), c.expected) << c.n;
}

// One page serves both cases. The tab is changed in the model, not by a click, and no events are
// processed before the checks, so the page has to follow the model within the setTab call.
TEST_F(LibraryPage, AnEmptyTabShowsItsOwnPlaceholderAndTexts)
{
    LibraryView& page = make({});
    struct Case {
        Tab tab;
        QString symbol, heading, placeholder, tooltipEnd;
    };
    const Case cases[] = {
        { Tab::videos, "play.rectangle.on.rectangle", "Your recordings will appear here", "Search videos",
          "\u2192 Kestrine in Files" },
        { Tab::screenshots, "camera.viewfinder", "Your screenshots will appear here", "Search screenshots",
          "\u2192 Kestrine \u2192 Screenshots in Files" },
    };
    for (const Case& c : cases) {
        library->setTab(c.tab);
        EXPECT_EQ(page.content(), LibraryView::Content::empty);
        EXPECT_EQ(page.emptySymbol()->symbol(), c.symbol);
        EXPECT_EQ(page.emptyHeading()->text(), c.heading);
        EXPECT_EQ(page.searchField()->placeholderText(), c.placeholder);
        EXPECT_TRUE(page.folderButton()->toolTip().endsWith(c.tooltipEnd)) << page.folderButton()->toolTip().toStdString();
        // The start of the tooltip depends on recordingsParentName(), so it is built from the same
        // function; only the tail is fixed text.
        EXPECT_TRUE(page.folderButton()->toolTip().startsWith("Open " + recordingsParentName()));
        // Both counts stay in the labels whichever tab is selected.
        EXPECT_EQ(page.tabSwitch()->labels(), QStringList({ "Videos (0)", "Screenshots (0)" }));
        EXPECT_EQ(page.tabSwitch()->selected(), c.tab == Tab::videos ? 0 : 1);
    }
}

TEST_F(LibraryPage, SearchNarrowsTheGridButNotTheCounts)
{
    LibraryView& page = make({ video("Alpha.mp4"), video("Beta.mp4") }, { shot("Gamma.png") });
    // Taken before any typing, as the reference for the check that a search leaves the count line
    // alone.
    const QString count = page.countLabel()->text();
    EXPECT_EQ(page.tabSwitch()->labels(), QStringList({ "Videos (2)", "Screenshots (1)" }));
    EXPECT_EQ(page.content(), LibraryView::Content::grid);
    EXPECT_FALSE(page.clearButton()->isVisible());

    // A search without a match: the placeholder under newest first; one empty section otherwise.
    QTest::keyClicks(page.searchField(), "zzz");
    // Nothing waits between the key clicks and this check, so each keystroke has to reach the
    // model directly, without a delay timer.
    EXPECT_EQ(library->query(), "zzz");
    EXPECT_EQ(page.countLabel()->text(), count);
    EXPECT_EQ(page.tabSwitch()->labels(), QStringList({ "Videos (2)", "Screenshots (1)" }));
    EXPECT_EQ(page.content(), LibraryView::Content::noResults);
    EXPECT_TRUE(page.noResultText()->text().contains("zzz"));
    page.sortMenu()->setCurrentIndex(1);
    // QComboBox emits activated only when a user picks an entry, not on setCurrentIndex, so the
    // test emits it to stand for the choice.
    emit page.sortMenu()->activated(1);
    EXPECT_EQ(library->sort(), Sort::oldest);
    EXPECT_EQ(page.content(), LibraryView::Content::grid);
    // The index below needs exactly one section, hence ASSERT. Under this sort the section remains
    // although the query still matches no video, so the page counts as a grid with no cards.
    ASSERT_EQ(page.grid()->sections().size(), 1u);
    EXPECT_EQ(page.grid()->sections()[0].title, "All Videos");
    EXPECT_TRUE(page.grid()->cards().empty());

    // Blanks match everything, and the clear button shows and empties the field.
    page.searchField()->clear();
    QTest::keyClicks(page.searchField(), "  ");
    EXPECT_EQ(page.grid()->cards().size(), 2u);
    // The field holds two blanks, so it is not empty and can be cleared, even though the blanks
    // filter nothing out.
    ASSERT_TRUE(page.clearButton()->isVisible());
    page.clearButton()->click();
    EXPECT_EQ(library->query(), "");
    EXPECT_EQ(page.searchField()->text(), "");
    EXPECT_FALSE(page.clearButton()->isVisible());

    // The other tab keeps the sort and the search text.
    QTest::keyClicks(page.searchField(), "a");
    // A real click in the middle of the second option, so the path from the switch to the model is
    // covered too, unlike the direct setTab calls elsewhere.
    QTest::mouseClick(page.tabSwitch(), Qt::LeftButton, {}, page.tabSwitch()->optionRect(1).center());
    EXPECT_EQ(library->tab(), Tab::screenshots);
    EXPECT_EQ(library->query(), "a");
    EXPECT_EQ(library->sort(), Sort::oldest);
    // The count belongs to the new tab: one screenshot with the default 1000 bytes from movie().
    EXPECT_EQ(page.countLabel()->text(), "1 screenshot \u00B7 " + MediaLibrary::size(1000));
}

// The search box must not stretch or shrink with the window, while the column count follows the
// width and never drops below one.
TEST_F(LibraryPage, TheSearchFieldStays240WideAndNarrowWindowsGetOneColumn)
{
    for (const int width : { 800, 1600 }) {
        LibraryView& page = make({ video("a.mp4") }, {}, QSize(width, 700));
        EXPECT_EQ(page.searchBox()->width(), 240) << width;
    }
    struct Case {
        int width;
        int columns;
    };
    // 24 + 24 of padding, 240 a column, 18 between them.
    const Case cases[] = { { 100, 1 }, { 300, 1 }, { 545, 1 }, { 546, 2 }, { 804, 3 }, { 1600, 6 } };
    // With n columns the width needed is 48 + 240n + 18(n - 1). Two columns need 546, so 545 still
    // gives one; three need 804; six need 1578 and seven 1836, so 1600 gives six. At 100 not even
    // one column fits, and the result is still 1.
    for (const Case& c : cases)
        EXPECT_EQ(LibraryGrid::columnsFor(c.width), c.columns) << c.width;
}

// Guards the cost of a long list: the number of card widgets must depend on the size of the view,
// not on the number of items. Dividing the index by 50 puts fifty clips on each day, so the 5000
// clips spread over 100 days.
TEST_F(LibraryPage, FiveThousandItemsMakeOnlyTheCardsNearTheView)
{
    std::vector<LibraryModel::DemoVideo> videos;
    for (int i = 0; i < 5000; ++i)
        videos.push_back({ movie(QStringLiteral("clip %1.mp4").arg(i, 4, 10, QLatin1Char('0')), 1000, i / 50), QImage(), 3, QSizeF(1920, 1080) });
    LibraryView& page = make(std::move(videos));
    LibraryGrid* grid = page.grid();
    // Taken at the top of the list, and used again after the scroll to tell reuse of widgets from
    // growth.
    const int few = grid->cardWidgetCount();
    EXPECT_GT(few, 0);
    EXPECT_LT(few, 100);
    const auto first = grid->cards();
    ASSERT_FALSE(first.empty());
    // The first card must match the first item of the first section in the model, so the grid
    // keeps the model's order.
    EXPECT_EQ(first.front()->item(), library->visibleSections()[0].items[0]);

    // Scrolled to the end: the same few widgets now show the last items.
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    // Rows can meet the edges of the view differently at the end than at the top, so two more rows
    // of cards are allowed. Widgets that pile up while scrolling would pass that limit.
    EXPECT_LE(grid->cardWidgetCount(), few + grid->columns() * 2);
    const auto last = grid->cards();
    ASSERT_FALSE(last.empty());
    const auto sections = library->visibleSections();
    EXPECT_EQ(last.back()->item(), sections.back().items.back());
    // Card positions are relative to the viewport. The rectangle reaches one viewport height above
    // and one below the visible part: with a height of 600 it runs from -600 up to 1200. A card
    // wholly outside it should not have a widget.
    for (LibraryCard* card : last)
        EXPECT_TRUE(card->geometry().intersects(QRect(0, -grid->viewport()->height(), grid->viewport()->width(),
                                                      3 * grid->viewport()->height())));
}

// Scrolling moves the cards without any mouse movement, so the grid itself must work out again
// which card lies under the pointer.
TEST_F(LibraryPage, AScrollUnderAStillPointerMovesTheHoverToTheCardNowUnderIt)
{
    std::vector<LibraryModel::DemoVideo> videos;
    for (int i = 0; i < 40; ++i)
        videos.push_back(video(QStringLiteral("clip %1.mp4").arg(i, 2, 10, QLatin1Char('0'))));
    LibraryView& page = make(std::move(videos));
    LibraryGrid* grid = page.grid();
    LibraryCard* first = grid->cards()[0];
    QTest::mouseMove(first, first->rect().center());
    // The enter event may arrive only after the event loop has run, so the test waits for it, for
    // up to two seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->hovering(); }, 2000));
    // Kept in viewport coordinates because that point stays still while the cards move. The first
    // card's own position is no use after the scroll, as its widget may have moved or been given
    // another item.
    const QPoint pointer = grid->viewport()->mapFromGlobal(first->mapToGlobal(first->rect().center()));

    grid->verticalScrollBar()->setValue(first->height() * 2);
    QCoreApplication::processEvents();
    int hovered = 0;
    for (LibraryCard* card : grid->cards()) {
        // Each card is compared both ways: the one under the pointer must hover and the others
        // must not, which catches a hover left behind on the old card.
        EXPECT_EQ(card->hovering(), card->geometry().contains(pointer)) << card->title().toStdString();
        hovered += card->hovering() ? 1 : 0;
    }
    // Without this the loop would also pass if the pointer had ended up between cards and none
    // hovered.
    EXPECT_EQ(hovered, 1);
}

// A click hands the card's item to the model as the playing one, and clearing that value is the
// way back to the grid.
TEST_F(LibraryPage, ACardClickOpensItsItem)
{
    LibraryView& page = make({ video("Alpha.mp4") }, { shot("Gamma.png") });
    ASSERT_EQ(page.grid()->cards().size(), 1u);
    LibraryCard* card = page.grid()->cards()[0];
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(library->playing());
    EXPECT_EQ(library->playing()->url, card->item()->url);
    // Back: the page keeps tab, query and sort, all in the model.
    library->setPlaying(std::nullopt);
    EXPECT_EQ(page.grid()->cards().size(), 1u);
}

// Exact ratios get their own name: 1080 by 1350 is 4:5. Others count as "Portrait" even when
// slightly wider than tall, such as 1200 by 1100 at 1.09 or 1190 by 1000 at 1.19; at 1.2 the label
// ends. A missing size, a zero width or missing details give no label.
TEST(LibraryCardShape, ShapesFollowTheRatio)
{
    struct Case {
        std::optional<QSizeF> size;
        std::optional<QString> label;
    };
    const Case cases[] = {
        { QSizeF(1080, 1920), "9:16" }, { QSizeF(1080, 1080), "1:1" },   { QSizeF(1080, 1350), "4:5" },
        { QSizeF(1440, 1920), "3:4" },  { QSizeF(1200, 1100), "Portrait" }, { QSizeF(1200, 1000), std::nullopt },
        { QSizeF(1190, 1000), "Portrait" }, { QSizeF(1920, 1080), std::nullopt }, { std::nullopt, std::nullopt },
        { QSizeF(0, 1080), std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(shapeLabel(Details{ 3.0, c.size }), c.label) << (c.size ? c.size->width() : -1);
    EXPECT_EQ(shapeLabel(std::nullopt), std::nullopt);
}

// A title that already carries the creation date, even with a suffix such as "(trimmed)", must not
// have it repeated in the subtitle. Other titles get the date in front of the size.
TEST(LibraryCardSubtitle, TheDateShowsOnlyWhenTheTitleLacksIt)
{
    const QDateTime created(QDate(2026, 3, 5), QTime(14, 7), QTimeZone::systemTimeZone());
    // Fractions are cut off, not rounded: 1920.7 has to appear as 1920, and rounding would give
    // 1921.
    const Details sized{ 3.0, QSizeF(1920.7, 1080.2) };
    const Details unsized{ 3.0, std::nullopt };
    const QString size = MediaLibrary::size(2048);
    struct Case {
        QString name;
        std::optional<Details> details;
        bool dated;
        QString tail;
    };
    const Case cases[] = {
        { "Kestrine 2026-03-05 at 14.07.12.mov", sized, false, size + " \u00B7 1920\u00D71080" },
        { "Holiday cut.mp4", sized, true, size + " \u00B7 1920\u00D71080" },
        { "Kestrine 2026-03-05 at 14.07.12 (trimmed).mp4", unsized, false, size },
        { "Holiday cut.mp4", std::nullopt, true, size },
    };
    for (const Case& c : cases) {
        const MediaItem item("/x/" + c.name, created, 2048);
        const QString subtitle = videoSubtitle(item, c.details);
        EXPECT_TRUE(subtitle.endsWith(c.tail)) << subtitle.toStdString();
        // The three checks work together: the date is at the front exactly when expected, the year
        // appears nowhere else otherwise, and the separators are counted. "Holiday cut.mp4" with a
        // size has two, date to bytes and bytes to resolution; without details it has one.
        EXPECT_EQ(subtitle.startsWith(createdText(created, false) + " \u00B7 "), c.dated) << subtitle.toStdString();
        EXPECT_EQ(subtitle.contains("2026"), c.dated) << subtitle.toStdString();
        EXPECT_EQ(subtitle.count(QStringLiteral(" \u00B7 ")), (c.dated ? 1 : 0) + (c.details && c.details->size ? 1 : 0));
    }
    const MediaItem picture("/x/Screenshot.png", created, 2048);
    // Screenshots get no date in the subtitle, although this title lacks one, and without details
    // only the byte size remains.
    EXPECT_EQ(screenshotSubtitle(picture, Details{ std::nullopt, QSizeF(2880, 1800) }), size + " \u00B7 2880\u00D71800");
    EXPECT_EQ(screenshotSubtitle(picture, std::nullopt), size);
    // Each line-break character turns into one blank, so the pair \r\n leaves two.
    EXPECT_EQ(oneLine("a\nb\r\nc"), "a b  c");
    // Hours and minutes for the cards and the player page, with seconds for a screenshot.
    EXPECT_EQ(createdText(created, false), "Mar 5, 2026 2:07 PM");
    EXPECT_EQ(createdText(created.addSecs(9), true), "Mar 5, 2026 2:07:09 PM");
}

TEST_F(LibraryPage, CardsShowTheirBadgesFacesAndMenus)
{
    auto workspace = std::make_shared<test::RecordingWorkspace>();
    // The workspace is set for the whole process, so that "Show in Files" and "Open in Image
    // Viewer" are recorded instead of starting other programs. It is taken out again at the end,
    // so later tests do not use this one.
    platform::setWorkspace(workspace);
    auto exportVideo = video("Kestrine 2026-03-05 at 14.07.12 (trimmed).mp4", QSizeF(1080, 1920));
    LibraryModel::DemoVideo broken{ movie("Broken.mov"), QImage(), 2, QSizeF(640, 480) };
    LibraryView& page = make({ exportVideo, broken }, { shot("Shot & <b>.png") });
    QStringList editors;
    // Editor requests go through this callback, so the test can collect paths without opening a
    // window.
    page.setOpenEditor([&](const QString& path) { editors << path; });

    LibraryCard* portrait = page.grid()->cardFor(exportVideo.item.url);
    LibraryCard* missing = page.grid()->cardFor(broken.item.url);
    ASSERT_TRUE(portrait && missing);
    EXPECT_EQ(portrait->shape(), "9:16");
    EXPECT_EQ(portrait->face(), LibraryCard::Face::picture);
    // A load that ended without a picture shows the placeholder, not a spinner for ever.
    EXPECT_EQ(missing->face(), LibraryCard::Face::placeholder);
    // 640 by 480 is a landscape ratio of 1.33, so there is no shape badge to show.
    EXPECT_EQ(missing->shape(), std::nullopt);

    // Hover: entering and leaving.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // Sent straight to the card, so the hover does not depend on where the real pointer is. With
    // animations off, hoverAmount reaches its end value within the call.
    QCoreApplication::sendEvent(portrait, &enter);
    EXPECT_TRUE(portrait->hovering());
    EXPECT_EQ(portrait->hoverAmount(), 1.0);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(portrait, &leave);
    EXPECT_FALSE(portrait->hovering());
    EXPECT_EQ(portrait->hoverAmount(), 0.0);

    // Separators become "-", so a single list comparison covers the entries, their order and their
    // grouping.
    const auto texts = [](QMenu* menu) {
        QStringList list;
        for (QAction* action : menu->actions())
            list << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return list;
    };
    QMenu* videoMenu = portrait->makeMenu();
    EXPECT_EQ(texts(videoMenu), QStringList({ "Play", "Edit\u2026", "Show in Files", "-", "Move to Trash\u2026" }));
    trigger(videoMenu, "Edit\u2026");
    trigger(videoMenu, "Show in Files");
    EXPECT_EQ(editors, QStringList{ exportVideo.item.url });
    EXPECT_EQ(workspace->revealed, QList<QUrl>{ QUrl::fromLocalFile(exportVideo.item.url) });
    // Triggered after the other entries because it puts the page on the item; the model is then
    // set back so the grid can be used for the screenshot.
    trigger(videoMenu, "Play");
    ASSERT_TRUE(library->playing());
    EXPECT_EQ(library->playing()->url, exportVideo.item.url);
    library->setPlaying(std::nullopt);

    library->setTab(Tab::screenshots);
    ASSERT_EQ(page.grid()->cards().size(), 1u);
    LibraryCard* screenshot = page.grid()->cards()[0];
    // Only the extension is dropped; the ampersand and the tag stay as plain characters.
    EXPECT_EQ(screenshot->title(), "Shot & <b>");
    EXPECT_EQ(screenshot->shape(), std::nullopt);
    QMenu* shotMenu = screenshot->makeMenu();
    EXPECT_EQ(texts(shotMenu),
              QStringList({ "Open", "Copy", "Open in Image Viewer", "Show in Files", "-", "Move to Trash\u2026" }));
    trigger(shotMenu, "Open in Image Viewer");
    EXPECT_EQ(workspace->opened, QList<QUrl>{ QUrl::fromLocalFile(screenshot->item()->url) });
    platform::setWorkspace(nullptr);
}

// The app keeps its editors in a map, so asking again for the same path has to find the open
// window instead of adding a second one, whether the request comes from a card or from the player
// page.
TEST_F(LibraryPage, EditTwiceOpensOneEditorWindow)
{
    test::ScratchDir dir;
    const QString path = dir.path() + "/Holiday.mov";
    // Creates an empty file, so the path exists for the editor; the temporary QFile closes it at
    // the end of the statement.
    QFile(path).open(QIODevice::WriteOnly);
    const MediaItem item(path, QDateTime::currentDateTime(), 10);
    KestrineApp app(nullptr);
    LibraryView& page = make({ { item, picture(320, 180), 3, QSizeF(1920, 1080) } });
    page.setOpenEditor([&app](const QString& movie) { app.openEditor(movie); });
    LibraryCard* card = page.grid()->cardFor(path);
    ASSERT_NE(card, nullptr);
    // A new menu is made for each request, as when a user opens it twice, so the single window
    // cannot come from state in one menu.
    trigger(card->makeMenu(), "Edit\u2026");
    trigger(card->makeMenu(), "Edit\u2026");
    ASSERT_EQ(app.editors().size(), 1u);
    // The player page's "Edit Video" brings the same window forward.
    library->setPlaying(item);
    // The cast gives null if the page shows some other detail page for a video, and the ASSERT
    // then stops before the button is used.
    auto* player = qobject_cast<PlayerPage*>(page.detailPage());
    ASSERT_NE(player, nullptr);
    QTest::mouseClick(player->mainButton(), Qt::LeftButton);
    EXPECT_EQ(app.editors().size(), 1u);
    EXPECT_TRUE(app.editors().begin()->second->isVisible());
}

// Covers Hebrew and Arabic titles, markup with an ampersand, and 300 characters without a break.
// Captions are checked by their pixels, because the title text alone would not show wrong
// alignment, parsed markup or overflow.
TEST_F(LibraryPage, RightToLeftAmpersandsMarkupAndLongTitlesShowLiterallyFromTheLeadingEdge)
{
    const QString titles[] = {
        QString::fromUtf8("\u05D4\u05E7\u05DC\u05D8\u05EA \u05DE\u05E1\u05DA \u05E8\u05D0\u05E9\u05D5\u05E0\u05D4"),
        QString::fromUtf8("\u062A\u0633\u062C\u064A\u0644 \u0627\u0644\u0634\u0627\u0634\u0629 2"),
        "Tom & Jerry <b>bold<b>",
        QString(300, QLatin1Char('x')),
    };
    std::vector<LibraryModel::DemoVideo> videos;
    for (const QString& title : titles)
        videos.push_back({ movie(title + ".mp4"), picture(320, 180), 5, QSizeF(1920, 1080) });
    LibraryView& page = make(videos, {}, QSize(1100, 1000));
    for (const QString& title : titles) {
        LibraryCard* card = page.grid()->cardFor(movie(title + ".mp4").url);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->title(), title);
        // The caption's ink starts at the card's leading edge and stays inside the card.
        const QImage image = card->grab().toImage();
        // The scan begins below the picture and the gap, so that only caption pixels count.
        const int top = int(card->pictureRect().bottom()) + LibraryCard::spacing;
        int left = image.width(), right = -1;
        // The bottom right corner serves as the background colour, so it has to stay free of text.
        const QColor background = image.pixelColor(image.width() - 1, image.height() - 1);
        for (int y = top; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!test::near(image.pixelColor(x, y), background, 40)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        // The bounds start at the image width and -1, so a caption with no ink fails here.
        // Right-to-left titles also have to begin at the left, within 12 pixels.
        EXPECT_LT(left, 12) << title.left(20).toStdString();
        // The last pixel column must stay background, which the long title meets only if it is
        // shortened to fit.
        EXPECT_LT(right, image.width() - 1) << title.left(20).toStdString();

        // The detail page and the Trash dialog take the text as it stands.
        library->setPlaying(*card->item());
        auto* player = qobject_cast<PlayerPage*>(page.detailPage());
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->titleLabel()->text(), title);
        library->setPlaying(std::nullopt);
        QCoreApplication::processEvents();
    }
}

// Runs on a live model over real folders instead of the fixture's demo library, because the
// reading and scaling of image files is what is tested. The folders are declared before the model
// and the model before the page, so they are destroyed in the opposite order.
TEST_F(LibraryPage, AHugePictureGetsAScaledThumbnailAndACutOneThePlaceholder)
{
    test::LibraryFolders folders;
    const QString huge = folders.screenshots() + "/Huge.png";
    ASSERT_TRUE(test::writeLargePng(huge, 20000, 20000));
    const QByteArray whole = test::pngBytes(800, 600);
    QFile cut(folders.screenshots() + "/Cut.png");
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Half of the file keeps the PNG header, which comes first, but lacks the rest of the image
    // data, so decoding starts and then fails.
    cut.write(whole.left(whole.size() / 2));
    cut.close();
    LibraryModel live(folders.recordings(), folders.screenshots());
    test::ScanCounter scans(live);
    test::startAndSettle(live, scans);
    ASSERT_EQ(live.screenshots().size(), 2u);
    live.setTab(Tab::screenshots);

    // Decoded whole, the picture would take 1.6 GB.
    const double before = test::residentMiB("VmRSS");
    // Writing the large file may already have raised the peak, so it is reset before the page
    // starts loading. Where the reset is not possible, the memory check below is skipped.
    const bool peakReset = test::resetPeakResident();
    LibraryView page(live);
    page.resize(1100, 760);
    page.show();
    LibraryCard* big = page.grid()->cardFor(huge);
    LibraryCard* broken = page.grid()->cardFor(folders.screenshots() + "/Cut.png");
    ASSERT_TRUE(big && broken);
    // Either outcome, picture or placeholder, ends the spinner, so this waits for both loads
    // without deciding yet how they ended.
    ASSERT_TRUE(test::waitFor([&] { return big->face() != LibraryCard::Face::spinner && broken->face() != LibraryCard::Face::spinner; }, 120000));
    // The details carry the full size of the file, not that of the thumbnail, so the subtitle and
    // the resolution row can show 20000 by 20000.
    EXPECT_EQ(live.details(huge), (LibraryModel::Details { std::nullopt, QSizeF(20000, 20000) }));
    EXPECT_EQ(big->face(), LibraryCard::Face::picture);
    EXPECT_EQ(live.thumbnail(huge).size(), QSize(720, 720));
    EXPECT_EQ(broken->face(), LibraryCard::Face::placeholder);
    EXPECT_EQ(big->subtitle(), MediaLibrary::size(QFileInfo(huge).size()) + QString::fromUtf8(" \u00B7 20000\u00D720000"));
    if (peakReset)
        EXPECT_LT(test::residentMiB("VmHWM") - before, 300) << "the thumbnail was made from the whole picture";

    // Its page keeps the thumbnail: the whole picture is past what may be decoded.
    live.setPlaying(live.screenshots()[0].url == huge ? live.screenshots()[0] : live.screenshots()[1]);
    auto* shot = qobject_cast<ScreenshotPage*>(page.detailPage());
    ASSERT_NE(shot, nullptr);
    // Work in the pool must finish first, and then the events it may have posted to this thread
    // are handled. In the other order a late result could arrive after the checks.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(shot->image().size(), QSize(720, 720));
    EXPECT_FALSE(shot->spinning());
    EXPECT_EQ(shot->row("Resolution")->value(), QString::fromUtf8("20000 \u00D7 20000"));
}

// Has no library or view members, since the test below makes its own model and lets ContentView
// create the page.
class LibrarySlot : public test::WindowFixture {};

TEST_F(LibrarySlot, TheLibraryPageFillsTheWindowsPageSlotWithTheWindowsLibrary)
{
    // Registration has to come before ContentView is asked for the library page.
    LibraryView::registerPage();
    LibraryModel library(std::vector<LibraryModel::DemoVideo>{ { MediaItem("/tmp/library/a.mp4", QDateTime::currentDateTime(), 10),
                                                                 QImage(), 1, QSizeF(16, 9) } },
                         std::vector<LibraryModel::DemoScreenshot>{});
    ContentView content(model(), &library, AppPage::record);
    // The content starts on the record page, so this is a real change of page.
    content.setPage(AppPage::library);
    auto* page = qobject_cast<LibraryView*>(content.pageWidget());
    ASSERT_NE(page, nullptr);
    // One video and no screenshots are the contents of the model passed in, so the labels show
    // that the page uses that model and not another.
    EXPECT_EQ(page->tabSwitch()->labels(), QStringList({ "Videos (1)", "Screenshots (0)" }));
}

// Renders a full page with mixed shapes, a long title with markup, an unreadable clip and one
// hovered card, and checks a few telling pixels instead of comparing whole images.
TEST_F(LibraryPage, Pictures)
{
    std::vector<LibraryModel::DemoVideo> videos = {
        video("Kestrine 2026-03-05 at 14.07.12.mov", QSizeF(1920, 1080), 48'000'000),
        video("Kestrine 2026-03-05 at 14.09.40 (trimmed).mp4", QSizeF(1080, 1920), 12'000'000),
        video("Product demo & <b>walkthrough<\\b> with a very long title that goes on and on.mp4", QSizeF(1080, 1350)),
        video("Square.mov", QSizeF(1080, 1080)),
        { movie("Unreadable.mov"), QImage(), 1, QSizeF(1440, 1920) },
    };
    LibraryView& page = make(videos, { shot("Screenshot 1.png") }, QSize(1100, 760));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(page.grid()->cards()[1], &enter);
    const QImage image = page.grab().toImage();
    ASSERT_FALSE(image.isNull());
    // The canvas shows behind the page.
    EXPECT_EQ(image.pixelColor(image.width() - 3, image.height() - 3).rgb(), Theme::canvas().rgb());
    // At twice the pixels, the cards' pictures are composed at that scale: the hovered card's
    // accent outline is as sharp as the page's own lines.
    const QImage twice = render(page, 2);
    EXPECT_EQ(twice.pixelColor(twice.width() - 3, twice.height() - 3).rgb(), Theme::canvas().rgb());
    LibraryCard* hovered = page.grid()->cards()[1];
    // A point one pixel inside the left edge of the picture and halfway down it, mapped to the
    // page and then doubled for the larger image: (25, 200) on the page would be (50, 400) there.
    const QPoint edge = hovered->mapTo(&page, QPoint(1, int(hovered->pictureRect().height() / 2))) * 2;
    EXPECT_TRUE(test::near(twice.pixelColor(edge), Theme::accent(), 40)) << twice.pixelColor(edge).name().toStdString();
    keep(twice, "library-page@2x");
    // Files are written only if the variable names a folder; an ordinary run skips this block.
    if (const QByteArray folder = qgetenv("KESTRINE_WINDOW_PICTURES"); !folder.isEmpty()) {
        image.save(QString::fromLocal8Bit(folder) + "/library-page.png");
        library->setTab(Tab::screenshots);
        // Lets the page settle on the screenshots tab before it is grabbed.
        QCoreApplication::processEvents();
        page.grab().toImage().save(QString::fromLocal8Bit(folder) + "/library-screenshots.png");
    }
}

} // namespace
} // namespace kestrine
