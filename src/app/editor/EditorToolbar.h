#pragma once
// The row between the player and the timeline: play and pause with the time, split, delete,
// undo and redo, the timeline's zoom, the command menu's button, the panel switch and, while
// the panel is hidden, Export. It keeps nothing of its own: each control reads the model when
// the model announces a change and writes it back.
#include "app/editor/EditorModel.h"

#include <QWidget>

class QLabel;
class QToolButton;

namespace kestrine {

class FilledButton;
class LogSlider;

class EditorToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr double maxScale = 40;

    explicit EditorToolbar(EditorModel& model, QWidget* parent = nullptr);

    QToolButton* playButton() const { return play_; }
    QLabel* timeReadout() const { return time_; }
    QToolButton* splitButton() const { return split_; }
    QToolButton* deleteButton() const { return delete_; }
    QToolButton* undoButton() const { return undo_; }
    QToolButton* redoButton() const { return redo_; }
    QToolButton* zoomOutButton() const { return zoomOut_; }
    LogSlider* zoomSlider() const { return zoomSlider_; }
    QToolButton* zoomInButton() const { return zoomIn_; }
    QToolButton* commandsButton() const { return commands_; }
    QToolButton* panelButton() const { return panel_; }
    FilledButton* exportButton() const { return export_; }
    // The symbol the play button shows now.
    QString playSymbol() const { return playSymbol_; }

    // The timeline's scale after a zoom out and a zoom in, held to 1…40.
    static double zoomedOut(double scale);
    static double zoomedIn(double scale);

private:
    QToolButton* iconButton(const QString& symbol, const QString& help);
    void setSymbol(QToolButton* button, const QString& symbol);
    void refreshPlay();
    void refreshTime();
    void refreshEditing();
    void refreshZoom();
    void refreshPanel();

    EditorModel& model_;
    QToolButton* play_ = nullptr;
    QLabel* time_ = nullptr;
    QToolButton* split_ = nullptr;
    QToolButton* delete_ = nullptr;
    QToolButton* undo_ = nullptr;
    QToolButton* redo_ = nullptr;
    QToolButton* zoomOut_ = nullptr;
    LogSlider* zoomSlider_ = nullptr;
    QToolButton* zoomIn_ = nullptr;
    QToolButton* commands_ = nullptr;
    QToolButton* panel_ = nullptr;
    FilledButton* export_ = nullptr;
    QString playSymbol_;
};

} // namespace kestrine
