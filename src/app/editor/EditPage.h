#pragma once
// The inspector's Edit page: the final length and the trim, the four everyday actions, a card
// about the one selected clip part, hidden-pointer range, cut or speed block, and a hint. It
// keeps nothing of its own: it is built again from the model after each change the model
// announces (once per turn of the event loop, and never for the playhead alone).
#include "app/editor/EditorModel.h"

#include <QWidget>

class QVBoxLayout;

namespace kestrine {

// A start and an end as "00:12 – 00:14".
QString rangeText(double start, double end);

// The header row of a selection card: the title beside its symbol in the tint, and the
// "trash" button that removes whatever is selected.
QWidget* selectionHeader(EditorModel& model, const QString& title, const QString& systemImage, const QColor& tint,
                         QWidget* parent);

class EditPage : public QWidget {
    Q_OBJECT
public:
    static const QString hint;

    explicit EditPage(EditorModel& model, QWidget* parent = nullptr);
    void rebuild();

private:
    void addTrimCard();
    void addActionRows();
    void addSelectionCard();

    EditorModel& model_;
    QVBoxLayout* column_ = nullptr;
};

} // namespace kestrine
