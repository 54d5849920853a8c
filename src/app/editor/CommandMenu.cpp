/*
 * Lists the enabled commands that fit a typed query in a card over the window and runs the chosen
 * one. Edits of the query and changes of the model run rebuild(), which filters the commands into
 * matches_, sizes the list and places the card. CommandRows holds no list of its own: it draws and
 * hit-tests the matches and the index through its menu. Return and a click both end in
 * runSelected(), which closes the overlay before the command runs.
 */
#include "app/editor/CommandMenu.h"

#include "app/editor/ModelChanges.h"

#include "app/kit/Kit.h"
#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kestrine {

// Keeps, in the table's order, the enabled commands whose titles hold every word of the query,
// whatever the case or word order: "vid exp" finds "Export video". A query with no words keeps all
// enabled commands, as all_of is true for an empty list. The table comes by value, so matches can
// be moved out of it.
std::vector<EditorModel::Command> matchingCommands(std::vector<EditorModel::Command> table, const QString& query)
{
    const QStringList words = query.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<EditorModel::Command> kept;
    for (EditorModel::Command& command : table) {
        if (!command.enabled)
            continue;
        const QString title = command.title.toLower();
        if (std::all_of(words.begin(), words.end(), [&](const QString& w) { return title.contains(w); }))
            kept.push_back(std::move(command));
    }
    return kept;
}

// The list of matches, painted: only the rows in sight cost anything, however long the list.
class CommandRows : public QWidget {
public:
    explicit CommandRows(CommandMenu& menu, QWidget* parent)
        : QWidget(parent)
        , menu_(menu)
    {
        setObjectName(QStringLiteral("commandRows"));
        setCursor(Qt::PointingHandCursor);
    }

    // Six points of margin, then rows two points apart. sizeHint() and paintEvent() count with the
    // same numbers, so all three must change together.
    QRect rowRect(int position) const
    {
        return QRect(6, 6 + position * (CommandMenu::rowHeight + 2), width() - 12, CommandMenu::rowHeight);
    }
    QSize sizeHint() const override
    {
        const int n = int(menu_.matches().size());
        // 12 is the margin above and below, and n rows have n - 1 gaps: three rows need 12 + 3 *
        // rowHeight + 4. No rows gives 0, where the sum would leave 10.
        return {CommandMenu::panelWidth, n == 0 ? 0 : 12 + n * CommandMenu::rowHeight + (n - 1) * 2};
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& rows = menu_.matches();
        const int step = CommandMenu::rowHeight + 2;
        // Inverts rowRect() to find the rows the dirty area touches: a top of 6 + 3 * step gives
        // row 3. An empty list gives last = -1, so nothing is drawn.
        const int first = std::max(0, (event->rect().top() - 6) / step);
        const int last = std::min(int(rows.size()) - 1, (event->rect().bottom() - 6) / step);
        const QColor text = palette().color(QPalette::WindowText);
        for (int i = first; i <= last; ++i) {
            const QRect r = rowRect(i);
            if (i == menu_.index()) {
                QColor fill = Theme::accent();
                fill.setAlphaF(0.25f);
                p.setPen(Qt::NoPen);
                p.setBrush(fill);
                p.drawRoundedRect(r, 6, 6);
            }
            const QRect inner = r.adjusted(10, 0, -10, 0);
            p.setPen(text);
            p.setFont(TextStyles::font(TextStyle::body));
            p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft, rows[std::size_t(i)].title);
            if (!rows[std::size_t(i)].shortcut.isEmpty()) {
                p.setPen(Theme::secondaryText());
                p.setFont(TextStyles::font(TextStyle::callout));
                p.drawText(inner, Qt::AlignVCenter | Qt::AlignRight, rows[std::size_t(i)].shortcut);
            }
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        for (int i = 0; i < int(menu_.matches().size()); ++i)
            if (rowRect(i).contains(event->position().toPoint())) {
                // The click can close the menu, so the loop must not go on to read it. A press in
                // the gap between two rows hits nothing.
                menu_.click(i);
                return;
            }
    }

private:
    CommandMenu& menu_;
};

CommandMenu::CommandMenu(EditorModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    setObjectName(QStringLiteral("CommandMenu"));
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("commandPanel"));
    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 12, 12, 12);
    searchRow->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 18, Theme::secondaryText(), panel_));
    search_ = new QLineEdit(panel_);
    search_->setObjectName(QStringLiteral("commandSearch"));
    search_->setFrame(false);
    search_->setAttribute(Qt::WA_MacShowFocusRect, false);
    search_->setPlaceholderText(QStringLiteral("Type an action…"));
    search_->setFont(TextStyles::font(TextStyle::title3));
    QPalette sp = search_->palette();
    sp.setColor(QPalette::Base, Qt::transparent);
    search_->setPalette(sp);
    searchRow->addWidget(search_, 1);
    column->addLayout(searchRow);
    column->addWidget(dividerLine(Qt::Horizontal, panel_));
    scroll_ = new QScrollArea(panel_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    rows_ = new CommandRows(*this, scroll_);
    // setWidget() turns the rows' background fill on, so it has to come before the line that turns
    // it off.
    scroll_->setWidget(rows_);
    // The scroll area fills its widget by default: square corners over the card's rounded bottom.
    rows_->setAutoFillBackground(false);
    column->addWidget(scroll_);
    noMatch_ = new PlainLabel(QString(), TextStyle::body, panel_);
    noMatch_->setObjectName(QStringLiteral("noMatch"));
    noMatch_->setColor(Theme::secondaryText());
    noMatch_->setContentsMargins(18, 18, 18, 18);
    column->addWidget(noMatch_);

    // Puts eventFilter() ahead of the search field, which would otherwise get the arrow keys,
    // Return and Escape first.
    search_->installEventFilter(this);
    connect(search_, &QLineEdit::textChanged, this, [this] {
        // A new query selects its first match; a rebuild from the model leaves the index as it
        // was.
        index_ = 0;
        rebuild();
    });
    // Any change of the model may change a title or an enabled flag.
    rebuildOnModelChanges(model, this, [this] { rebuild(); });
    // "Play" reads "Pause" while the video plays.
    connect(&model, &EditorModel::playStateChanged, this, [this] { rebuild(); });
    rebuild();
    if (parent)
        setGeometry(parent->rect());
}

QWidget* CommandMenu::rowsView() const { return rows_; }
QRect CommandMenu::rowRect(int position) const { return rows_->rowRect(position); }

void CommandMenu::rebuild()
{
    matches_ = matchingCommands(model_.commands(), search_->text());
    const bool none = matches_.empty();
    noMatch_->setText(QStringLiteral("No action matches “") + search_->text() + QStringLiteral("”"));
    noMatch_->setVisible(none);
    scroll_->setVisible(!none);
    rows_->updateGeometry();
    // The scroll area resizes its widget to fit the view; the minimum height keeps the rows at
    // full size, so they scroll once they pass the 320 point limit below.
    rows_->setMinimumHeight(rows_->sizeHint().height());
    scroll_->setFixedHeight(std::min(320, rows_->sizeHint().height()));
    rows_->update();
    place();
    setIndex(index_);
}

void CommandMenu::setIndex(int index)
{
    index_ = index;
    rows_->update();
    if (index_ >= 0 && index_ < int(matches_.size())) {
        // The margin of half a row plus 6 round the row's centre brings the whole row into view,
        // not just its middle.
        const QRect r = rowRect(index_);
        scroll_->ensureVisible(r.center().x(), r.center().y(), 0, r.height() / 2 + 6);
    }
}

void CommandMenu::runSelected()
{
    // Filters again so the choice is made from the commands as they stand now. The bounds check
    // also covers an empty list.
    matches_ = matchingCommands(model_.commands(), search_->text());
    if (index_ < 0 || index_ >= int(matches_.size()))
        return;
    // A copy, not a reference: matches_ goes away with the overlay.
    const std::function<void()> run = matches_[std::size_t(index_)].run;
    // Closing removes this overlay: nothing of it is touched after.
    model_.setCommandMenuOpen(false);
    if (run)
        run();
}

void CommandMenu::click(int position)
{
    setIndex(position);
    runSelected();
}

void CommandMenu::place()
{
    // The area the card covered before it changes size: a shorter card must not leave its old
    // outline and shadow behind.
    const QRect before = panel_->geometry();
    panel_->adjustSize();
    const int h = panel_->sizeHint().height();
    panel_->setGeometry((width() - panelWidth) / 2, panelTop, panelWidth, h);
    // Only the card and its shadow are drawn again: the whole window lies under this overlay,
    // and a keystroke must not paint all of it.
    if (panel_->geometry() != before) {
        // The outermost shadow layer in paintEvent() reaches 20 points past the card; this must
        // stay larger, or old shadow is left behind.
        const int shadow = 22;
        update(before.united(panel_->geometry()).adjusted(-shadow, -shadow, shadow, shadow));
    }
}

void CommandMenu::resizeEvent(QResizeEvent*) { place(); }

void CommandMenu::showEvent(QShowEvent*)
{
    place();
    search_->setFocus(Qt::OtherFocusReason);
}

void CommandMenu::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 64));
    p.setRenderHint(QPainter::Antialiasing);
    // A soft shadow of layered rounded outlines round the card, then the card itself.
    const QRectF card = QRectF(panel_->geometry());
    for (int i = 20; i > 0; i -= 2) {
        // Filled layers pile up from the outside in, so the shade deepens toward the card: alpha 0
        // at i = 20, 4 at 10, 7 at 2. The radius 12 + i follows the card's own corner of 12.
        QColor shade(0, 0, 0, int(84.0 * (1.0 - double(i) / 20.0) / 10.0));
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        p.drawRoundedRect(card.adjusted(-i, -i, i, i), 12 + i, 12 + i);
    }
    QColor fill = Theme::card();
    fill.setAlpha(240);
    paintPanel(p, card, fill, 12, Theme::hairline());
}

// Presses on the card that no child takes arrive here too, so only those outside it close the
// menu.
void CommandMenu::mousePressEvent(QMouseEvent* event)
{
    if (!panel_->geometry().contains(event->position().toPoint()))
        model_.setCommandMenuOpen(false);
}

bool CommandMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Down:
            // Stops at the end without wrapping: with three matches, Down at 2 stays at 2. With
            // none, the inner max keeps the index at 0 rather than -1.
            setIndex(std::min(index_ + 1, std::max(int(matches_.size()) - 1, 0)));
            return true;
        case Qt::Key_Up:
            setIndex(std::max(index_ - 1, 0));
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            runSelected();
            return true;
        case Qt::Key_Escape:
            model_.setCommandMenuOpen(false);
            return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kestrine
