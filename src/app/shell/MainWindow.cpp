#include "app/shell/MainWindow.h"

#include "app/kit/Theme.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPalette>
#include <QScreen>

namespace kestrine {

namespace {

QWidget* filled(const QColor& color, QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
    return w;
}

} // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Kestrine"));
    setObjectName(QStringLiteral("main"));

    QWidget* content = filled(Theme::canvas(), this);
    content->setMinimumSize(minimumContentWidth, minimumContentHeight);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    QWidget* rail = filled(Theme::sidebar(), content);
    rail->setObjectName(QStringLiteral("sidebar"));
    rail->setFixedWidth(railWidth);
    QWidget* divider = filled(Theme::hairline(), content);
    divider->setFixedWidth(1);
    QWidget* page = filled(Theme::canvas(), content);
    page->setObjectName(QStringLiteral("page"));

    row->addWidget(rail);
    row->addWidget(divider);
    row->addWidget(page, 1);
    setCentralWidget(content);
}

void MainWindow::setContent(QWidget* content)
{
    setCentralWidget(content);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!shownBefore_) {
        shownBefore_ = true;
        // On a screen smaller than the window, it keeps its size and opens at the available
        // area's top left.
        if (QScreen* s = screen()) {
            const QRect area = s->availableGeometry();
            if (area.width() < frameGeometry().width() || area.height() < frameGeometry().height())
                move(area.topLeft());
        }
        emit firstShown();
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Accepted without WA_DeleteOnClose: the window is hidden and kept.
    event->accept();
    emit closed();
}

} // namespace kestrine
