#pragma once
// What the inspector's pages share: the page's own column, emptying it for a rebuild, and the
// secondary notes and hints.
#include "app/kit/Kit.h"

class QVBoxLayout;

namespace kestrine {

// The column of a page: 16 points from every edge, 14 between its children.
QVBoxLayout* pageColumn(QWidget* page);
// Takes every item out of `column`; its widgets go once the control that may be in the middle
// of its own signal has returned.
void emptyColumn(QVBoxLayout* column);
// A text in the secondary colour, wrapped onto as many lines as it needs.
PlainLabel* noteLabel(const QString& text, TextStyle style, QWidget* parent);
// A symbol beside a wrapped text, both in `color` (an outcome, a warning); `text` is set to the
// row's label.
QWidget* symbolLine(const QString& symbol, const QString& text, TextStyle style, const QColor& color, QWidget* parent,
                    PlainLabel** label = nullptr);

} // namespace kestrine
