/*
 * Small builders that give the inspector's pages the same margins, note style and symbol rows,
 * plus the clearing step before a page is filled again.
 */
#include "app/editor/InspectorParts.h"

#include "app/kit/Theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kestrine {

QVBoxLayout* pageColumn(QWidget* page)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    return column;
}

void emptyColumn(QVBoxLayout* column)
{
    // takeAt() hands over the item but not its widget, so each is disposed of separately. Hiding
    // comes first because deleteLater() leaves the widget alive until the event loop runs, and it
    // would show through the rebuilt page.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

PlainLabel* noteLabel(const QString& text, TextStyle style, QWidget* parent)
{
    auto* label = new PlainLabel(text, style, parent);
    label->setColor(Theme::secondaryText());
    label->setWordWrap(true);
    return label;
}

QWidget* symbolLine(const QString& symbol, const QString& text, TextStyle style, const QColor& color, QWidget* parent,
                    PlainLabel** label)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // Top alignment keeps the symbol at the first line when the text wraps.
    row->addWidget(new SymbolView(symbol, TextStyles::pointSize(style) + 2, color, line), 0, Qt::AlignTop);
    auto* words = new PlainLabel(text, style, line);
    words->setColor(color);
    words->setWordWrap(true);
    row->addWidget(words, 1);
    if (label)
        *label = words;
    return line;
}

} // namespace kestrine
