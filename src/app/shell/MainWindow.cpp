#include "app/shell/MainWindow.h"

#include "app/window/Theme.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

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

// A push button that Enter presses as Space does, wherever it sits.
class PressButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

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

    recordButton_ = new PressButton(page);
    recordButton_->setObjectName(QStringLiteral("record"));
    recordButton_->setMinimumSize(160, 44);
    auto* middle = new QVBoxLayout(page);
    middle->addStretch(1);
    middle->addWidget(recordButton_, 0, Qt::AlignHCenter);
    middle->addStretch(1);
    setRecording(false);
    setFocusProxy(recordButton_);
    recordButton_->setFocus();
    connect(recordButton_, &QPushButton::clicked, this, &MainWindow::recordPressed);
}

void MainWindow::setRecording(bool recording)
{
    recordButton_->setText(recording ? QStringLiteral("Stop") : QStringLiteral("Record"));
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!shownBefore_) {
        shownBefore_ = true;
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
