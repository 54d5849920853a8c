#pragma once
// The round camera bubble floating on the desktop: a floating panel of the bubble's level showing
// the engine's camera mirrored and filling the circle, with a white ring inside its edge. The
// user drags it anywhere; every show and every move reports its centre as fractions of its
// screen (from the bottom left) through onMove. The global frame is the panel's geometry in the X
// root's pixels, where the captured region is, whatever Qt's scale. Main thread only.
#include "app/recorder/RecorderPanels.h"

#include <QPointer>
#include <QWidget>
#include <QRectF>

#include <memory>
#include <optional>

class QScreen;

namespace kestrine {

class CaptureEngine;
class CameraPreviewView;

// The bubble's geometry, apart from any window: frames in global points, y downwards.
namespace BubbleGeometry {
// The first frame: its bottom-left corner 40 points in from the visible area's bottom left.
QRectF firstFrame(double side, const QRectF& visible);
// The same centre at a new side (not rounded).
QRectF resized(const QRectF& frame, double side);
// The ring's width: max(side / 60, 3).
double borderWidth(double side);
// The centre as fractions of `screen` from its bottom left; (0.1, 0.15) without a screen or with
// one of zero width or height.
QPointF normalizedCenter(const QRectF& frame, const std::optional<QRectF>& screen);
// Where the bubble goes when its screen is removed: the same normalised centre on the main
// screen, then moved inside the main screen's visible area.
QRectF rehomed(const QRectF& frame, const QRectF& oldScreen, const QRectF& mainFrame, const QRectF& mainVisible);
} // namespace BubbleGeometry

class CameraBubblePanel : public CameraBubble {
public:
    // `engine`: the capture engine whose session's camera the bubble shows (none: a black circle).
    explicit CameraBubblePanel(std::shared_ptr<CaptureEngine> engine);
    ~CameraBubblePanel() override;

    bool hasPanel() const override { return panel_ != nullptr; }
    bool isVisible() const override;
    void show(BubbleSize size) override;
    void hide() override;
    std::optional<QRectF> globalFrame() const override;
    QPointF normalizedCenter() const override;
    std::optional<int> windowNumber() const override;
    QWidget* panel() const override;

    // The camera picture inside the panel; none before the first show.
    CameraPreviewView* previewView() const { return preview_; }
    // The ring's width now.
    double borderWidth() const { return border_; }
    // Whether the last show found a compositor (translucent edges) or masked the window.
    bool composited() const { return composited_; }

private:
    void layout(double side);
    void applyShape();
    void report();
    void screenRemoved(QScreen* screen);

    std::shared_ptr<CaptureEngine> engine_;
    QPointer<QWidget> panel_;
    CameraPreviewView* preview_ = nullptr;
    double border_ = 0;
    bool composited_ = false;
    QMetaObject::Connection screenRemoval_;
};

} // namespace kestrine
