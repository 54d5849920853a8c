#pragma once
// Shows the pictures of a platform Player fitted on black, the frame wrapped as it is (never
// copied), with floating controls while the pointer is over it: play/pause, the time, a
// scrubber and full screen. A scrub shows the nearest ready picture at once (a key-frame seek)
// and the exact frame after it. A player whose item cannot be played shows a crossed-out play
// symbol. Full screen is a window of its own over the same player, left with Esc.
#include "platform/media/Player.h"

#include <QPointer>
#include <QWidget>

namespace kestrine {

class PlayerView : public QWidget {
    Q_OBJECT
public:
    explicit PlayerView(platform::media::Player* player, QWidget* parent = nullptr);
    ~PlayerView() override;

    platform::media::Player* player() const { return player_; }
    // The controls show (the pointer is over the view).
    bool controlsShown() const { return hovering_; }
    // Where the picture stands, fitted in the view.
    QRectF pictureRect() const;
    // The time of the picture shown now, in seconds; none before the first.
    std::optional<double> shownTime() const;
    // Scrubs to `seconds`: the key frame's picture first, then the exact one.
    void scrub(double seconds);
    void toggleFullScreen();
    QWidget* fullScreenWindow() const { return fullScreen_; }

    // Rectangles of the controls (for tests).
    QRectF playButtonRect() const;
    QRectF scrubberRect() const;
    QRectF fullScreenButtonRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    double duration() const;
    QRectF barRect() const;
    double scrubTime(double x) const;

    QPointer<platform::media::Player> player_;
    bool hovering_ = false;
    bool scrubbing_ = false;
    std::uint64_t scrubRequest_ = 0;
    QPointer<QWidget> fullScreen_;
    bool isFullScreenCopy_ = false;
};

} // namespace kestrine
