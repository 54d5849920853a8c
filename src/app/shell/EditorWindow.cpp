/*
 * Builds the editor over the movie at the given path and ties it to the window's life: closing
 * shuts the content down, emits closed and, through WA_DeleteOnClose, deletes the window.
 */
#include "app/shell/EditorWindow.h"

#include "app/editor/EditorModel.h"
#include "app/editor/EditorView.h"
#include "app/shell/WindowPlacement.h"

#include <QCloseEvent>

namespace kestrine {

EditorWindow::EditorWindow(const QString& path, QWidget* parent)
    : QMainWindow(parent)
    , path_(path)
{
    setObjectName(QStringLiteral("editor"));
    setAttribute(Qt::WA_DeleteOnClose);
    view_ = new EditorView(EditorModel::open(path), this);
    setCentralWidget(view_);
    setWindowTitle(view_->title());
    resize(defaultWidth, defaultHeight);
}

void EditorWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A hidden window can be shown again; only the first show places it, so a later one leaves it
    // where the user moved it.
    if (!shownBefore_) {
        shownBefore_ = true;
        WindowPlacement::openCentred(this);
    }
}

void EditorWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    view_->closeContent();
    emit closed();
}

} // namespace kestrine
