#pragma once
// The overlay that reaches every editor action by typing: a dimmed backdrop over the whole
// window and, near the top, a card with a search field and the matching commands of the
// model's table. Made afresh at each opening, so each starts with an empty search and the
// first row highlighted. Every change the model announces rebuilds the list; the highlight
// stays where it is, even past the end of a list that became shorter.
#include "app/editor/EditorModel.h"

#include <QWidget>

class QLineEdit;
class QScrollArea;

namespace kestrine {

class PlainLabel;

// The commands of `table` that are enabled and whose lower-cased title holds every word of
// the query (split at spaces, lower-cased), in the table's order.
std::vector<EditorModel::Command> matchingCommands(std::vector<EditorModel::Command> table, const QString& query);

class CommandRows;

class CommandMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 460;
    static constexpr int panelTop = 60;
    static constexpr int rowHeight = 30;

    explicit CommandMenu(EditorModel& model, QWidget* parent);

    QLineEdit* search() const { return search_; }
    QWidget* panel() const { return panel_; }
    QWidget* rowsView() const;
    int index() const { return index_; }
    const std::vector<EditorModel::Command>& matches() const { return matches_; }
    // The rectangle of row `position` in rowsView()'s coordinates.
    QRect rowRect(int position) const;
    // The no-match line, hidden while something matches.
    PlainLabel* noMatch() const { return noMatch_; }

    // Runs the highlighted command with the menu closed first; nothing when the highlight is
    // outside the list.
    void runSelected();
    void click(int position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void setIndex(int index);
    void place();

    EditorModel& model_;
    QWidget* panel_ = nullptr;
    QLineEdit* search_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    CommandRows* rows_ = nullptr;
    PlainLabel* noMatch_ = nullptr;
    std::vector<EditorModel::Command> matches_;
    int index_ = 0;
};

} // namespace kestrine
