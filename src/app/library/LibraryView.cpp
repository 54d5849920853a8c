/*
 * Builds and runs the library page, with a header of controls, a scrolling grid of cards or an
 * empty state below it, and a detail page laid over both while an item is open. The controls write
 * their choice to LibraryModel; its signals come back to refresh(), which sets the header, the
 * page shown and the grid from the model, so the widgets keep no second copy of that state.
 * LibraryGrid turns the model's sections into rows with fixed positions, then lends a pool of
 * reusable cards to the rows near the viewport. Layout comes before placement: placeCards()
 * depends on the rows, column count and column width that layoutRows() left behind.
 */
#include "app/library/LibraryView.h"

#include "app/library/LibraryDetail.h"
#include "app/window/ContentView.h"
#include "app/kit/Kit.h"
#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"

#include <QComboBox>
#include <QIcon>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrine {

namespace {

using Tab = LibraryModel::Tab;

// The singular; countLine() appends the "s".
QString noun(Tab tab) { return tab == Tab::videos ? QStringLiteral("video") : QStringLiteral("screenshot"); }

QFont chipFont() { return TextStyles::font(TextStyle::caption, QFont::DemiBold); }

// The taller of the title and the count's capsule, whose height in paintEvent() is also the chip
// font's plus 4, so the capsule never sticks out of its row.
int headingHeight()
{
    const QFontMetrics headline(TextStyles::font(TextStyle::headline));
    const QFontMetrics chip(chipFont());
    return std::max(headline.height(), chip.height() + 4);
}

} // namespace

// ---- LibraryGrid ----

LibraryGrid::LibraryGrid(LibraryModel& library, QWidget* parent) : QAbstractScrollArea(parent), library_(library)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    // The view paints all of itself, which lets a scroll move what it has painted.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // A fact or picture that arrives repaints its card alone.
    const auto repaint = [this](const QString& url) {
        // A file without a card, such as one scrolled far away, has nothing to repaint.
        if (LibraryCard* card = cardFor(url))
            card->update();
    };
    connect(&library_, &LibraryModel::thumbnailChanged, this, repaint);
    connect(&library_, &LibraryModel::detailsChanged, this, repaint);
}

// How many columns of at least the minimum width fit. n columns need n - 1 gaps, so one gap is
// added to both sides of the division: with an inner width of 640, a minimum of 200 and gaps of
// 20, 660 / 220 gives 3. A width too small for one column still gives 1, which keeps layoutRows()
// from dividing by zero.
int LibraryGrid::columnsFor(int width)
{
    const int inner = width - 2 * padding;
    return std::max(1, (inner + columnSpacing) / (minimumColumn + columnSpacing));
}

void LibraryGrid::setOpenEditor(std::function<void(const QString&)> openEditor)
{
    // Kept as well as handed on, because placeCards() gives it to cards made or reused later.
    openEditor_ = std::move(openEditor);
    for (LibraryCard* card : pool_)
        card->setOpenEditor(openEditor_);
}

// Takes the model's sections anew. Rows refer to sections and items by index, so the two must
// change together: a new sections_ with old rows_ could point past its end.
void LibraryGrid::rebuild()
{
    sections_ = library_.visibleSections();
    layoutRows();
}

// Works out the rows from the sections and the viewport's width. Tops are in content coordinates,
// without the scroll position, and grow from row to row without overlap, which the binary search
// in placeCards() relies on.
void LibraryGrid::layoutRows()
{
    const int width = viewport()->width();
    columns_ = columnsFor(width);
    const int inner = std::max(0, width - 2 * padding);
    // The gaps are taken off first and the rest is shared out in whole pixels. With an inner width
    // of 650, 3 columns and gaps of 20, (650 - 40) / 3 gives 203 and one pixel stays unused at the
    // right.
    columnWidth_ = std::max(1, (inner - (columns_ - 1) * columnSpacing) / columns_);
    rows_.clear();
    int y = padding;
    for (int s = 0; s < static_cast<int>(sections_.size()); ++s) {
        if (s > 0)
            y += sectionSpacing;
        // A first item of -1 marks a heading, which paintEvent() draws and placeCards() skips.
        rows_.push_back({ y, headingHeight(), s, -1 });
        y += headingHeight();
        const auto& items = sections_[s].items;
        for (int first = 0; first < static_cast<int>(items.size()); first += columns_) {
            // A row is as tall as its tallest card, since the two kinds can differ in height.
            int height = 0;
            for (int i = first; i < std::min<int>(first + columns_, items.size()); ++i) {
                const auto kind = items[i].kind() == MediaItem::Kind::screenshot ? LibraryCard::Kind::screenshot
                                                                                 : LibraryCard::Kind::video;
                height = std::max(height, LibraryCard::heightFor(kind, columnWidth_));
            }
            // The gap goes above the row, so the last row of a section leaves none behind it and
            // the section spacing is not added to a row gap.
            y += first == 0 ? headingSpacing : rowSpacing;
            rows_.push_back({ y, height, s, first });
            y += height;
        }
    }
    contentHeight_ = y + padding;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(40);
    // Setting the range can clamp the scroll value, which calls scrollContentsBy() and so
    // placeCards() at once; the rows must be complete by now. It can also show or hide the bar,
    // and the changed width then lays the rows out again through resizeEvent().
    verticalScrollBar()->setRange(0, std::max(0, contentHeight_ - viewport()->height()));
    // Needed even if the range call has already placed cards, because an unchanged scroll value
    // triggers nothing.
    placeCards();
    viewport()->update();
}

// Gives each item near the viewport a card in three passes: cards already showing a wanted item
// stay with it, the remaining items take free cards or new ones, and cards still left over are
// emptied and hidden.
void LibraryGrid::placeCards()
{
    const int scroll = verticalScrollBar()->value();
    const int height = viewport()->height();
    // The rows in view and a screen ahead (below) and behind (above).
    const int top = scroll - height;
    // Together with top this spans three viewport heights: scrolled to 1000 in a viewport 600
    // high, rows from 400 to 2200 get cards.
    const int bottom = scroll + 2 * height;
    // Finds the first row whose bottom edge reaches down to top, without walking the rows above
    // it.
    const auto firstRow = std::lower_bound(rows_.begin(), rows_.end(), top,
                                           [](const Row& row, int y) { return row.top + row.height < y; });
    struct Placement {
        const MediaItem* item;
        QRect rect;
    };
    // Points into sections_, so it is good for this call alone; a rebuild replaces what it points
    // to.
    std::vector<Placement> wanted;
    for (auto row = firstRow; row != rows_.end() && row->top < bottom; ++row) {
        if (row->first < 0)
            continue;
        const auto& items = sections_[row->section].items;
        for (int i = row->first; i < std::min<int>(row->first + columns_, items.size()); ++i) {
            const int column = i - row->first;
            const auto kind = items[i].kind() == MediaItem::Kind::screenshot ? LibraryCard::Kind::screenshot
                                                                             : LibraryCard::Kind::video;
            // The rectangle is in viewport coordinates, hence the scroll value taken off. A card
            // shorter than its row sits at the row's top.
            wanted.push_back({ &items[i],
                               QRect(padding + column * (columnWidth_ + columnSpacing), row->top - scroll, columnWidth_,
                                     LibraryCard::heightFor(kind, columnWidth_)) });
        }
    }
    // Cards that still show a wanted item keep it (and their hover); the others are handed on.
    std::vector<LibraryCard*> free;
    // Marks the items that have a card, so that two equal items are not both claimed by the same
    // one and each gets its own.
    std::vector<bool> placed(wanted.size(), false);
    for (LibraryCard* card : pool_) {
        bool kept = false;
        // The whole item is compared here, not just its URL as in cardFor(). A card that no longer
        // matches goes to the free list and is filled anew.
        if (card->item())
            for (size_t i = 0; i < wanted.size(); ++i)
                if (!placed[i] && *wanted[i].item == *card->item()) {
                    // Needed for kept cards too: a new layout may have changed their column, row
                    // or width.
                    card->setGeometry(wanted[i].rect);
                    card->show();
                    placed[i] = kept = true;
                    break;
                }
        if (!kept)
            free.push_back(card);
    }
    // The new items in view are given out last, so that their facts, asked for last, come
    // first; the rows ahead and behind follow nearest first.
    std::vector<size_t> order;
    for (size_t i = 0; i < wanted.size(); ++i)
        if (!placed[i])
            order.push_back(i);
    // How many pixels a card lies outside the viewport, 0 when part of it is in view. In a
    // viewport 600 high, a top of 650 gives 51 and a bottom of -101 gives 101.
    const auto distance = [height](const QRect& rect) {
        return rect.bottom() < 0 ? -rect.bottom() : rect.top() >= height ? rect.top() - height + 1 : 0;
    };
    // Farthest first, so the cards in view are filled last. The stable sort keeps cards at the
    // same distance in grid order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return distance(wanted[a].rect) > distance(wanted[b].rect); });
    for (const size_t i : order) {
        const MediaItem& item = *wanted[i].item;
        const auto kind = item.kind() == MediaItem::Kind::screenshot ? LibraryCard::Kind::screenshot
                                                                     : LibraryCard::Kind::video;
        // A card is built for one kind, so a free one serves only an item of that kind.
        const auto it = std::find_if(free.begin(), free.end(), [kind](LibraryCard* c) { return c->kind() == kind; });
        LibraryCard* card = nullptr;
        if (it != free.end()) {
            card = *it;
            free.erase(it);
        } else {
            // The pool grows only when no free card of the kind is left, so its size follows the
            // rows near the viewport and not the length of the library.
            card = new LibraryCard(kind, library_, viewport());
            pool_.push_back(card);
        }
        card->setItem(item);
        // The item is captured by value, because sections_ may have been replaced by the time the
        // card is opened.
        card->setOpen([this, item] { library_.setPlaying(item); });
        card->setOpenEditor(openEditor_);
        card->setGeometry(wanted[i].rect);
        card->show();
    }
    // Emptied as well as hidden: cards() and cardFor() tell a card in use by its item, and a stale
    // one would be found for a file it no longer shows.
    for (LibraryCard* card : free) {
        card->setItem(std::nullopt);
        card->hide();
    }
}

// The cards holding an item, in reading order. They are sorted by position because reuse leaves
// the pool in no useful order. Cards placed ahead of and behind the viewport are included.
std::vector<LibraryCard*> LibraryGrid::cards() const
{
    std::vector<LibraryCard*> shown;
    for (LibraryCard* card : pool_)
        if (card->item())
            shown.push_back(card);
    std::sort(shown.begin(), shown.end(), [](LibraryCard* a, LibraryCard* b) {
        return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    return shown;
}

LibraryCard* LibraryGrid::cardFor(const QString& url) const
{
    for (LibraryCard* card : pool_)
        if (card->item() && card->item()->url == url)
            return card;
    return nullptr;
}

// The width decides the columns, so the rows are worked out again; the sections stay as they are
// and the model is not asked.
void LibraryGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutRows();
}

void LibraryGrid::scrollContentsBy(int dx, int dy)
{
    // What stays in view is moved, cards included, and only the uncovered strip is painted.
    viewport()->scroll(dx, dy);
    // Must follow the scroll above. The scroll bar already holds its new value, so cards placed
    // first would then be shifted a second time by dy.
    placeCards();
    // Content that slides under a resting pointer brings no mouse move of its own, so the cards
    // are told to look again where the pointer is.
    if (viewport()->underMouse())
        for (LibraryCard* card : pool_)
            card->followPointer();
}

void LibraryGrid::paintEvent(QPaintEvent* event)
{
    // The canvas, then the section headings: the title, then the count on a capsule.
    QPainter painter(viewport());
    painter.fillRect(event->rect(), Theme::canvas());
    painter.setRenderHint(QPainter::Antialiasing);
    const int scroll = verticalScrollBar()->value();
    const QFont headline = TextStyles::font(TextStyle::headline);
    const QFontMetrics headlineMetrics(headline);
    const QFont chip = chipFont();
    const QFontMetrics chipMetrics(chip);
    for (const Row& row : rows_) {
        // Skips card rows, whose cards are widgets that paint themselves, and headings outside the
        // viewport.
        if (row.first >= 0 || row.top + row.height < scroll || row.top > scroll + viewport()->height())
            continue;
        const auto& section = sections_[row.section];
        const QString title = section.title;
        const int y = row.top - scroll;
        const int titleWidth = headlineMetrics.horizontalAdvance(title);
        painter.setFont(headline);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(padding, y, titleWidth + 1, row.height), Qt::AlignLeft | Qt::AlignVCenter, title);
        const QString count = QString::number(section.items.size());
        // Starts 8 pixels after the title, leaves 7 on either side of the number and is centred in
        // the row: with a row 24 high and a chip font 14 high, it is 18 high and begins 3 down.
        const QRectF capsule(padding + titleWidth + 8, y + (row.height - chipMetrics.height() - 4) / 2.0,
                             chipMetrics.horizontalAdvance(count) + 14, chipMetrics.height() + 4);
        paintPanel(painter, capsule, Theme::chip(), capsule.height() / 2);
        painter.setFont(chip);
        painter.setPen(Theme::secondaryText());
        painter.drawText(capsule, Qt::AlignCenter, count);
    }
}

// ---- LibraryView ----

QString LibraryView::countLine(Tab tab, const std::vector<MediaItem>& list)
{
    // Counts and sums the list it is given; refresh() passes the tab's whole list, so a search
    // does not change the line. An empty list gives "No videos yet", a single file "1 video" and
    // then its size.
    const auto n = list.size();
    if (n == 0)
        return QStringLiteral("No ") + noun(tab) + QStringLiteral("s yet");
    qint64 bytes = 0;
    for (const MediaItem& item : list)
        bytes += item.bytes;
    return QString::number(n) + QLatin1Char(' ') + noun(tab) + (n == 1 ? QString() : QStringLiteral("s"))
        + QStringLiteral(" \u00B7 ") + MediaLibrary::size(bytes);
}

LibraryView::LibraryView(LibraryModel& library, QWidget* parent) : QWidget(parent), library_(library)
{
    // The browser stays in this layout while a detail page covers it, so the grid and its scroll
    // position are still there on return.
    faces_ = new QStackedLayout(this);
    browser_ = new QWidget(this);
    faces_->addWidget(browser_);
    auto* column = new QVBoxLayout(browser_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header row.
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(24, 16, 24, 16);
    row->setSpacing(12);
    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(2);
    titleBlock->addWidget(new PlainLabel(QStringLiteral("Library"), TextStyle::title2, header, QFont::Bold));
    count_ = new PlainLabel(QString(), TextStyle::callout, header);
    count_->setColor(Theme::secondaryText());
    titleBlock->addWidget(count_);
    row->addLayout(titleBlock);
    row->addSpacing(12);
    // The labels are empty until refresh() fills in the counts. The segments stand in the order of
    // allTabs, which both the handler below and the selection in refresh() count on.
    tabs_ = new SegmentButtons({ QString(), QString() }, 0, header);
    connect(tabs_, &SegmentButtons::chosen, this,
            [this](int index) { library_.setTab(LibraryModel::allTabs[static_cast<size_t>(index)]); });
    row->addWidget(tabs_);
    row->addStretch(1);

    searchBox_ = new Panel(Theme::field(), 8, header);
    static_cast<Panel*>(searchBox_)->setBorder(Theme::hairline());
    searchBox_->setFixedWidth(240);
    auto* searchRow = new QHBoxLayout(searchBox_);
    searchRow->setContentsMargins(10, 6, 10, 6);
    searchRow->setSpacing(6);
    searchRow->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 14, Theme::secondaryText(), searchBox_));
    search_ = new QLineEdit(searchBox_);
    search_->setFrame(false);
    search_->setStyleSheet(QStringLiteral("background: transparent;"));
    // textEdited reports typing but not setText(), so the text refresh() writes back does not
    // return to the model as a new query.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { library_.setQuery(text); });
    searchRow->addWidget(search_, 1);
    clear_ = new QToolButton(searchBox_);
    clear_->setAutoRaise(true);
    clear_->setCursor(Qt::PointingHandCursor);
    clear_->setIcon(QIcon(Symbols::pixmap(QStringLiteral("xmark.circle.fill"), 14, Theme::secondaryText(), devicePixelRatioF())));
    // Clears the model's query and leaves the field to refresh(), which copies the empty text into
    // it.
    connect(clear_, &QToolButton::clicked, this, [this] { library_.setQuery(QString()); });
    searchRow->addWidget(clear_);
    row->addWidget(searchBox_);

    sortMenu_ = new QComboBox(header);
    // The menu follows allSorts, whose order is that of the enumeration; refresh() uses the sort's
    // value as the menu index.
    for (const auto sort : LibraryModel::allSorts)
        sortMenu_->addItem(rawValue(sort));
    // activated comes from the user's choice alone, so setCurrentIndex() in refresh() does not set
    // the sort again.
    connect(sortMenu_, &QComboBox::activated, this,
            [this](int index) { library_.setSort(LibraryModel::allSorts[static_cast<size_t>(index)]); });
    row->addWidget(sortMenu_);

    folder_ = new QPushButton(QStringLiteral("Show Folder"), header);
    folder_->setIcon(QIcon(Symbols::pixmap(QStringLiteral("folder"), 16, palette().color(QPalette::ButtonText),
                                           devicePixelRatioF())));
    connect(folder_, &QPushButton::clicked, this, [this] { library_.openFolder(); });
    row->addWidget(folder_);
    column->addWidget(header);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    QColor line = Theme::hairline();
    // Half the opacity of the theme's hairline, whatever that is, so the divider is fainter than
    // the search box's border.
    line.setAlphaF(line.alphaF() * 0.5);
    dividerPalette.setColor(QPalette::Window, line);
    divider->setPalette(dividerPalette);
    column->addWidget(divider);

    // refresh() uses the value of Content as the page's index, so the order in which the pages are
    // added here must match that enumeration: empty, no results, grid.
    stack_ = new QStackedWidget(this);
    // The empty state.
    empty_ = new QWidget(stack_);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setSpacing(14);
    emptyColumn->addStretch(1);
    emptySymbol_ = new SymbolView(QString(), 44, Theme::secondaryText(), empty_);
    emptyColumn->addWidget(emptySymbol_, 0, Qt::AlignHCenter);
    emptyHeading_ = new PlainLabel(QString(), TextStyle::title3, empty_, QFont::DemiBold);
    emptyColumn->addWidget(emptyHeading_, 0, Qt::AlignHCenter);
    emptyText_ = new PlainLabel(QString(), TextStyle::body, empty_);
    emptyText_->setColor(Theme::secondaryText());
    emptyText_->setWordWrap(true);
    emptyText_->setAlignment(Qt::AlignHCenter);
    // A fixed width gives refresh() a known measure from which to work out the height of the
    // wrapped text.
    emptyText_->setFixedWidth(380);
    emptyColumn->addWidget(emptyText_, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    stack_->addWidget(empty_);
    // A search without results.
    noResults_ = new QWidget(stack_);
    auto* noColumn = new QVBoxLayout(noResults_);
    noColumn->setSpacing(10);
    noColumn->addStretch(1);
    noColumn->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 44, Theme::secondaryText(), noResults_), 0,
                        Qt::AlignHCenter);
    noResult_ = new PlainLabel(QString(), TextStyle::title3, noResults_, QFont::DemiBold);
    noResult_->setElideMiddle(true);
    noColumn->addWidget(noResult_, 0, Qt::AlignHCenter);
    auto* hint = new PlainLabel(QStringLiteral("Check the spelling or try a new search."), TextStyle::body, noResults_);
    hint->setColor(Theme::secondaryText());
    noColumn->addWidget(hint, 0, Qt::AlignHCenter);
    noColumn->addStretch(1);
    stack_->addWidget(noResults_);
    grid_ = new LibraryGrid(library_, stack_);
    stack_->addWidget(grid_);
    column->addWidget(stack_, 1);

    // These five signals share one full refresh. Opening or closing an item leaves the lists alone
    // and goes to showFace() instead.
    for (auto signal : { &LibraryModel::itemsChanged, &LibraryModel::screenshotsChanged, &LibraryModel::tabChanged,
                         &LibraryModel::queryChanged, &LibraryModel::sortChanged })
        connect(&library_, signal, this, &LibraryView::refresh);
    connect(&library_, &LibraryModel::playingChanged, this, &LibraryView::showFace);
    // Shown once the move's caller has returned: a page under it may close meanwhile.
    connect(&library_, &LibraryModel::trashFailed, this, [this](const MediaItem& item, const QString& reason) {
        QTimer::singleShot(0, this, [this, item, reason] { showTrashFailure(window(), item, reason); });
    });
    // The model may already hold lists, a query or an open item, and no signal will repeat them,
    // so both halves are brought up to date once by hand.
    refresh();
    showFace();
}

// Brings the page in line with the model's open item: none returns to the browser, one of the same
// kind is handed to the page already open, and one of the other kind gets a new page.
void LibraryView::showFace()
{
    const auto& playing = library_.playing();
    if (!playing) {
        faces_->setCurrentWidget(browser_);
        // Deleted later, not at once, because the change may come from a handler of the page
        // itself, which must be able to return first.
        if (detail_) {
            detail_->deleteLater();
            detail_ = nullptr;
        }
        return;
    }
    // A step to an item of the same kind keeps the page, its state and its player.
    if (auto* page = qobject_cast<ScreenshotPage*>(detail_); page && playing->kind() == MediaItem::Kind::screenshot) {
        page->setItem(*playing);
        return;
    }
    // Any kind but a screenshot belongs to the player page, the same split as where the pages are
    // made below.
    if (auto* page = qobject_cast<PlayerPage*>(detail_); page && playing->kind() != MediaItem::Kind::screenshot) {
        page->setItem(*playing);
        return;
    }
    // Reached with a page open only when the kind has changed, as from a movie to a screenshot;
    // the old page cannot show the new item.
    if (detail_)
        detail_->deleteLater();
    if (playing->kind() == MediaItem::Kind::screenshot)
        detail_ = new ScreenshotPage(library_, *playing, this);
    else
        detail_ = new PlayerPage(library_, *playing, openEditor_, this);
    faces_->addWidget(detail_);
    faces_->setCurrentWidget(detail_);
    // Lets key presses go to the new page and not to a control of the browser it covers, such as
    // the search field.
    detail_->setFocus();
}

// Registers how the library page is made, not a page: the function runs when a ContentView wants
// one, and takes the model and the editor callback from that view.
void LibraryView::registerPage()
{
    ContentView::registerPage(AppPage::library, [](ContentView& content, RecorderModel&) -> QWidget* {
        auto* view = new LibraryView(content.library());
        view->setOpenEditor(content.openEditor());
        return view;
    });
}

void LibraryView::setOpenEditor(std::function<void(const QString&)> openEditor)
{
    // Copied here before the parameter is moved on to the grid. This copy is for the player pages,
    // which receive it when showFace() makes them.
    openEditor_ = openEditor;
    grid_->setOpenEditor(std::move(openEditor));
}

// The order of the tests matters. A tab without files has no visible sections either, so testing
// those first would report a failed search where there is nothing to search.
LibraryView::Content LibraryView::content() const
{
    if (library_.current().empty())
        return Content::empty;
    if (library_.visibleSections().empty())
        return Content::noResults;
    return Content::grid;
}

// Sets the widgets from the model's present state without asking what changed, so it can run after
// any of the signals and as often as needed.
void LibraryView::refresh()
{
    const Tab tab = library_.tab();
    const bool videos = tab == Tab::videos;
    count_->setText(countLine(tab, library_.current()));
    // Both labels are set whichever tab is open, since a scan can change either list. The counts
    // ignore the search text.
    tabs_->setLabels({ QStringLiteral("Videos (%1)").arg(library_.items().size()),
                       QStringLiteral("Screenshots (%1)").arg(library_.screenshots().size()) });
    tabs_->setSelected(videos ? 0 : 1);
    // Written only when different, because setText() moves the cursor to the end; someone typing
    // in the middle of the text would lose their place at every key.
    if (search_->text() != library_.query())
        search_->setText(library_.query());
    search_->setPlaceholderText(videos ? QStringLiteral("Search videos") : QStringLiteral("Search screenshots"));
    clear_->setVisible(!library_.query().isEmpty());
    // Works as an index because newest, oldest and largest are 0, 1 and 2 and the menu was filled
    // in that order.
    sortMenu_->setCurrentIndex(static_cast<int>(library_.sort()));
    folder_->setToolTip(videos ? QStringLiteral("Open %1 \u2192 Kestrine in Files").arg(recordingsParentName())
                               : QStringLiteral("Open %1 \u2192 Kestrine \u2192 Screenshots in Files").arg(recordingsParentName()));
    emptySymbol_->setSymbol(videos ? QStringLiteral("play.rectangle.on.rectangle") : QStringLiteral("camera.viewfinder"));
    emptyHeading_->setText(videos ? QStringLiteral("Your recordings will appear here")
                                  : QStringLiteral("Your screenshots will appear here"));
    emptyText_->setText(
        videos ? QStringLiteral("Everything you record or export is saved to %1 \u2192 Kestrine and listed in this library.")
                     .arg(recordingsParentName())
               : QStringLiteral("While recording, press Screenshot on the recording bar. Pictures are saved to %1 \u2192 "
                                "Kestrine \u2192 Screenshots.")
                     .arg(recordingsParentName()));
    // Wrapped at its fixed width and as tall as its lines: never cut off at the bottom.
    emptyText_->setFixedHeight(emptyText_->heightForWidth(emptyText_->width()));
    noResult_->setText(QStringLiteral("No Results for \u201C%1\u201D").arg(oneLine(library_.query())));
    const Content now = content();
    stack_->setCurrentIndex(static_cast<int>(now));
    // Done even when another page is in front, so that the grid drops cards for files that have
    // gone or no longer match.
    grid_->rebuild();
}

// The header and the two message pages fill no background of their own, so the canvas painted here
// shows through them.
void LibraryView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::canvas());
}

} // namespace kestrine
