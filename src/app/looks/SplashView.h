#pragma once
// The start-up splash laid over the main window: the program's icon, its name and tag line on
// the canvas, brought in once with a short spring. The window decides when it shows and goes.
#include <QImage>
#include <QWidget>

namespace kestrine {

// The program's icon at `pixels` square: the application's icon when one was set, else our own
// drawing among the resources; a null image when neither is there.
QImage applicationIcon(int pixels);

class SplashView : public QWidget {
    Q_OBJECT
public:
    explicit SplashView(QWidget* parent = nullptr);
    // True once the view came on screen (the entrance started).
    bool shown() const { return shown_; }
    // The system's reduce-motion setting; read from the environment (KESTRINE_REDUCE_MOTION)
    // on this system, which has no such setting of its own that Qt reads.
    void setReduceMotion(bool on) { reduceMotion_ = on; update(); }
    // The entrance's progress, 0 … 1.
    double progress() const { return progress_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool shown_ = false;
    bool reduceMotion_ = false;
    double progress_ = 0;
};

} // namespace kestrine
