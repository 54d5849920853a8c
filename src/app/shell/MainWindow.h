#pragma once
// The one main window "Kestrine". Closing it only hides it: the recorder lives on, and the
// application decides whether the program ends. Until the recorder window's pages exist it shows
// their frame: the sidebar rail on the left and the canvas beside it, with one Record/Stop button
// in the canvas's middle, focused, that Space, Enter or a click presses.
#include <QMainWindow>

class QPushButton;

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

    QPushButton* recordButton() const { return recordButton_; }
    // "Stop" while a take records, else "Record".
    void setRecording(bool recording);

signals:
    // Shown for the first time.
    void firstShown();
    // Closed by the user (and so hidden).
    void closed();
    // The Record/Stop button was pressed.
    void recordPressed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool shownBefore_ = false;
    QPushButton* recordButton_;
};

} // namespace kestrine
