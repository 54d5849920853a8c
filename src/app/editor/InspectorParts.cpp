#include "app/editor/InspectorParts.h"

#include "app/window/Theme.h"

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

} // namespace kestrine
