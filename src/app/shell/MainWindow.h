#pragma once
// The one main window "Kestrine". Closing it only hides it: the recorder lives on, and the
// application decides whether the program ends. Without a recorder it shows the content's frame:
// the sidebar rail on the left and the canvas beside it; the recorder's content replaces it.
#include <QByteArray>
#include <QMainWindow>

namespace kestrine {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The content cannot be made smaller than this, in points.
    static constexpr int minimumContentWidth = 970;
    static constexpr int minimumContentHeight = 720;
    // The sidebar rail's width, in points.
    static constexpr int railWidth = 68;

    explicit MainWindow(QWidget* parent = nullptr);
    // Puts `content` in place of the frame.
    void setContent(QWidget* content);
    // Hiding keeps the window's size and place; showing it again gives them back.
    void setVisible(bool visible) override;

signals:
    // Shown for the first time.
    void firstShown();
    // Closed by the user (and so hidden).
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool shownBefore_ = false;
    QByteArray kept_; // the geometry at the last hiding
};

} // namespace kestrine
