#include "app/shell/EditorWindow.h"

#include "app/window/Theme.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPalette>

namespace kestrine {

EditorWindow::EditorWindow(const QString& path, QWidget* parent)
    : QMainWindow(parent)
    , path_(path)
{
    setWindowTitle(QStringLiteral("Edit Video"));
    setObjectName(QStringLiteral("editor"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto* content = new QLabel(QFileInfo(path).fileName(), this);
    content->setAlignment(Qt::AlignCenter);
    content->setAutoFillBackground(true);
    QPalette p = content->palette();
    p.setColor(QPalette::Window, Theme::canvas());
    p.setColor(QPalette::WindowText, QColor::fromRgbF(1, 1, 1, 0.55f));
    content->setPalette(p);
    setCentralWidget(content);
    resize(defaultWidth, defaultHeight);
}

void EditorWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    emit closed();
}

} // namespace kestrine
