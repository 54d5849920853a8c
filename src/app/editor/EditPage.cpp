/*
 * Builds the page's widgets from the model's current state. Nothing is updated in place: a button
 * calls the model, the change it announces leads back to rebuild, and rebuild empties the column
 * and fills it again. The card for the selection shows one thing at a time, chosen in a fixed
 * order, and its speed pickers write the chosen rate back to the model. The range text and the
 * selection header can also be used from outside this page.
 */
#include "app/editor/EditPage.h"

#include "app/editor/InspectorParts.h"
#include "app/editor/ModelChanges.h"

#include "app/recorder/RecorderTypes.h"
#include "app/kit/Cards.h"
#include "app/window/EditorPalette.h"
#include "app/kit/Kit.h"
#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"
#include "core/project/ZoomArea.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestrine {

namespace {

PlainLabel* secondary(const QString& text, TextStyle style, QWidget* parent)
{
    auto* label = new PlainLabel(text, style, parent);
    label->setColor(Theme::secondaryText());
    return label;
}

QVBoxLayout* stackOf(QWidget* first, QWidget* second, Qt::Alignment alignment)
{
    // The column has no parent yet; the caller must add it to another layout, which then owns it.
    // The two widgets need a parent of their own choosing, here the card.
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(first, 0, alignment);
    column->addWidget(second, 0, alignment);
    return column;
}

// A segmented picker of rates, the `shown` one chosen (none when it is not offered).
SegmentButtons* ratePicker(const std::vector<double>& rates, double shown, QWidget* parent)
{
    QStringList labels;
    // Stays -1, so no segment is chosen, when the rate is not among those offered. A saved speed
    // can have such a rate, since loading holds it only between the lowest and the highest.
    int selected = -1;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        // Labels are added in the order of the rates, so the index the picker reports is also the
        // index into the list. Callers depend on this when they look up the chosen rate.
        labels << ZoomArea::label(rates[i]);
        if (rates[i] == shown)
            selected = int(i);
    }
    auto* picker = new SegmentButtons(labels, selected, parent);
    picker->setObjectName(QStringLiteral("speedPicker"));
    picker->setAccessibleName(QStringLiteral("Speed"));
    return picker;
}

} // namespace

QString rangeText(double start, double end)
{
    return formatDuration(start) + QStringLiteral(" – ") + formatDuration(end);
}

QWidget* selectionHeader(EditorModel& model, const QString& title, const QString& systemImage, const QColor& tint,
                         QWidget* parent)
{
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("selectionHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new SymbolView(systemImage, 16, tint, header));
    auto* label = new PlainLabel(title, TextStyle::headline, header);
    label->setColor(tint);
    row->addWidget(label);
    row->addStretch(1);
    auto* remove = new QToolButton(header);
    remove->setObjectName(QStringLiteral("removeSelection"));
    remove->setAutoRaise(true);
    remove->setIcon(QIcon(Symbols::pixmap(QStringLiteral("trash"), 16, Theme::red(), header->devicePixelRatioF())));
    remove->setToolTip(QStringLiteral("Remove (Delete)"));
    // The lambda keeps a plain pointer to the model, since the click comes long after this
    // function has returned. The model must therefore outlive the header.
    EditorModel* m = &model;
    // Deletes what is selected at the moment of the click; the header does not remember the item
    // it was built for. With the header as context, the connection ends when the header is
    // destroyed.
    QObject::connect(remove, &QToolButton::clicked, header, [m] { m->deleteSelected(); });
    row->addWidget(remove);
    return header;
}

const QString EditPage::hint = QStringLiteral(
    "Trim: drag the yellow ends of the Clip lane. Split (S), then click a part to delete or speed it up. Drag "
    "blocks or their edges; they snap to the playhead and other edges. Ctrl+K lists every action.");

EditPage::EditPage(EditorModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    setObjectName(QStringLiteral("page-edit"));
    // Made once and kept; each rebuild only replaces what is in it.
    column_ = pageColumn(this);
    // This covers later changes only, so the first content needs the direct call below.
    rebuildOnModelChanges(model, this, [this] { rebuild(); });
    rebuild();
}

void EditPage::rebuild()
{
    // Must come first, or the new cards would be added below the old ones. The calls after it set
    // the order from top to bottom.
    emptyColumn(column_);
    addTrimCard();
    addActionRows();
    addSelectionCard();
    auto* hintLabel = noteLabel(hint, TextStyle::caption, this);
    hintLabel->setObjectName(QStringLiteral("editHint"));
    column_->addWidget(hintLabel);
    // Takes up the spare height, so the cards stay together at the top.
    column_->addStretch(1);
}

void EditPage::addTrimCard()
{
    auto* card = new Card(this);
    card->setObjectName(QStringLiteral("trimCard"));
    auto* row = new QHBoxLayout;
    auto* length = new PlainLabel(formatDuration(model_.editedDuration()), TextStyle::title2, card, QFont::DemiBold);
    length->setObjectName(QStringLiteral("finalLength"));
    // The layout is added to the row right away, which hands over the ownership that stackOf
    // leaves open.
    row->addLayout(stackOf(secondary(QStringLiteral("Final length"), TextStyle::caption, card), length, Qt::AlignLeft));
    row->addStretch(1);
    auto* trim = new PlainLabel(rangeText(model_.trimStart(), model_.trimEnd()), TextStyle::callout, card);
    trim->setObjectName(QStringLiteral("trimRange"));
    row->addLayout(stackOf(secondary(QStringLiteral("Trim"), TextStyle::caption, card), trim, Qt::AlignRight));
    card->content()->addLayout(row);
    // The button exists only while there is a trim to undo; the rebuild after a reset leaves it
    // out.
    if (model_.isTrimmed()) {
        auto* reset = new TextButton(Theme::accent(), card);
        reset->setObjectName(QStringLiteral("resetTrim"));
        reset->setText(QStringLiteral("Reset trim"));
        EditorModel* m = &model_;
        connect(reset, &QToolButton::clicked, card, [m] { m->resetTrim(); });
        card->content()->addWidget(reset, 0, Qt::AlignLeft);
    }
    column_->addWidget(card);
}

void EditPage::addActionRows()
{
    auto* rows = new QWidget(this);
    rows->setObjectName(QStringLiteral("actionRows"));
    auto* stack = new QVBoxLayout(rows);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    EditorModel* m = &model_;
    stack->addWidget(new ActionRow(QStringLiteral("Split at the playhead"), QStringLiteral("square.split.2x1"),
                                   QStringLiteral("S"), Theme::blue(), [m] { m->split(); }, rows));
    stack->addWidget(new ActionRow(QStringLiteral("Cut out a part"), QStringLiteral("scissors"), QStringLiteral("X"),
                                   Theme::red(), [m] { m->addCut(); }, rows));
    stack->addWidget(new ActionRow(QStringLiteral("Speed up a part"), QStringLiteral("hare"), QStringLiteral("Ctrl+J"),
                                   Theme::teal(), [m] { m->addSpeed(); }, rows));
    // The row is offered only while the model draws the pointer. As the page is rebuilt after
    // changes, the test is made anew each time.
    if (model_.drawsCursor())
        stack->addWidget(new ActionRow(QStringLiteral("Hide the cursor here"), QStringLiteral("cursorarrow.slash"),
                                       QString(), Theme::indigo(), [m] { m->hideCursorHere(); }, rows));
    column_->addWidget(rows);
}

void EditPage::addSelectionCard()
{
    // The cases are tried in the order part, hidden range, cut, speed, and each one found returns,
    // so at most one card appears. With nothing selected the page has no such card.
    EditorModel* m = &model_;
    // Builds what the four kinds of card share and puts it into the column at once. The card is
    // returned so that a caller can still add a picker or a note below the range.
    const auto card = [this](const QString& title, const QString& symbol, const QColor& tint, const QString& range) {
        auto* c = new Card(this);
        c->setObjectName(QStringLiteral("selectionCard"));
        c->add(selectionHeader(model_, title, symbol, tint, c));
        auto* line = new PlainLabel(range, TextStyle::callout, c);
        line->setObjectName(QStringLiteral("rangeLine"));
        c->add(line);
        column_->addWidget(c);
        return c;
    };
    if (const auto& part = model_.selectedPart()) {
        Card* c = card(QStringLiteral("Part"), QStringLiteral("square.split.2x1"), Theme::blue(),
                       rangeText(part->lower, part->upper));
        // A part can also go back to normal speed, so 1 stands in front of the offered rates:
        // index 0 sets 1 and index 1 sets the first of SpeedRange::rates.
        std::vector<double> rates{1};
        rates.insert(rates.end(), SpeedRange::rates.begin(), SpeedRange::rates.end());
        SegmentButtons* picker = ratePicker(rates, model_.selectedPartRate(), c);
        // The list is captured by copy, because the local one is gone by the time a segment is
        // chosen.
        connect(picker, &SegmentButtons::chosen, c, [m, rates](int i) { m->setPartSpeed(rates[std::size_t(i)]); });
        c->add(picker);
        c->add(secondary(QStringLiteral("Delete (Backspace) leaves this part out."), TextStyle::caption, c));
        return;
    }
    // The selection is only an id, so the range is looked up for its times. If no range has that
    // id, no card is made here and the checks below still run.
    if (const auto& hiddenID = model_.selectedHiddenID()) {
        for (const TimeRange& r : model_.hiddenCursor())
            if (r.id == *hiddenID) {
                card(QStringLiteral("Cursor hidden"), QStringLiteral("cursorarrow.slash"), Theme::indigo(),
                     rangeText(r.start, r.end));
                return;
            }
    }
    if (const auto cut = model_.selectedCut()) {
        card(QStringLiteral("Cut"), QStringLiteral("scissors"), Theme::red(),
             rangeText(cut->start, cut->end) + QStringLiteral(" is left out"));
        return;
    }
    if (const auto speed = model_.selectedSpeed()) {
        Card* c = card(QStringLiteral("Speed-up"), QStringLiteral("hare"), Theme::teal(), rangeText(speed->start, speed->end));
        // No 1 is added here, unlike for a part: a speed block offers only the real speed-up
        // rates, and the trash button in the header takes the block away.
        const std::vector<double> rates(SpeedRange::rates.begin(), SpeedRange::rates.end());
        SegmentButtons* picker = ratePicker(rates, speed->rate, c);
        // The id is kept rather than a position or a reference, since the list may have changed by
        // the time a rate is chosen.
        const QUuid id = speed->id;
        connect(picker, &SegmentButtons::chosen, c, [m, rates, id](int i) {
            // Works on a fresh copy of the list, changes the one block and hands the whole list
            // back, so blocks edited in the meantime keep their values. If the block is gone,
            // nothing is set.
            std::vector<SpeedRange> speeds = m->speeds();
            const auto it = std::find_if(speeds.begin(), speeds.end(), [&](const SpeedRange& s) { return s.id == id; });
            if (it == speeds.end())
                return;
            it->rate = rates[std::size_t(i)];
            m->setSpeeds(std::move(speeds));
        });
        c->add(picker);
    }
}

} // namespace kestrine

