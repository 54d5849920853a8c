#include "app/shell/MainWindow.h"

#include "app/kit/Theme.h"
#include "app/shell/WindowPlacement.h"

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
        // Centred on its screen's available area; on a screen smaller than the window, it keeps
        // its size and opens at the area's top left.
        if (kept_.isEmpty())
            WindowPlacement::openCentred(this);
        emit firstShown();
    }
}

void MainWindow::setVisible(bool visible)
{
    // Shown again without a size of the program's own, a window takes its size hint: the size
    // and place the user gave it are kept while it is hidden (for the dock, a take, or closed)
    // and given back before it shows.
    if (!visible && isVisible())
        kept_ = saveGeometry();
    else if (visible && !isVisible() && !kept_.isEmpty())
        restoreGeometry(kept_);
    QMainWindow::setVisible(visible);
    if (visible) {
        // Under a compositor a window mapped again while another program is active may be shown
        // before its first paint arrives: paint it whole.
        update();
        if (QWidget* content = centralWidget())
            content->update();
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Accepted without WA_DeleteOnClose: the window is hidden and kept.
    event->accept();
    emit closed();
}

} // namespace kestrine
