#pragma once
// The floating panels the recorder model shows and hides: the round camera bubble, the
// recording bar and the full-screen zoom picker. The model sees them through these interfaces
// (the panels themselves are in app/bar). Main thread only.
#include "app/bar/BubbleSize.h"

#include <QPointF>
#include <QRectF>

class QWidget;

#include <functional>
#include <memory>
#include <optional>

namespace kestrine {

class RecorderModel;

class CameraBubble {
public:
    virtual ~CameraBubble() = default;

    // Gets the bubble's centre as fractions of its screen after every move of the panel.
    std::function<void(QPointF)> onMove;

    // Whether the panel was built (by the first show).
    virtual bool hasPanel() const = 0;
    virtual bool isVisible() const = 0;
    // Builds the panel on the first call, at the main screen's visible origin plus 40 points,
    // and shows it at the size's side, keeping its centre when it only resizes.
    virtual void show(BubbleSize size) = 0;
    // Orders the panel out; the same panel shows again next time.
    virtual void hide() = 0;
    // The visible panel's frame in the capture's coordinates (the X root's pixels), origin at the
    // top left; none when hidden.
    virtual std::optional<QRectF> globalFrame() const = 0;
    // The panel's centre as fractions of its screen, origin at the bottom left; (0.1, 0.15)
    // without a panel or a screen.
    virtual QPointF normalizedCenter() const = 0;
    // The panel's window number, to keep it in a screen picture; none without a panel.
    virtual std::optional<int> windowNumber() const = 0;
    // The panel's window; none without a panel or where nothing is drawn.
    virtual QWidget* panel() const { return nullptr; }
};

class RecordingHUD {
public:
    virtual ~RecordingHUD() = default;
    virtual bool hasPanel() const = 0;
    virtual bool isVisible() const = 0;
    // Builds the bar around the model on first use (centred at the bottom of the main screen's
    // visible area) and brings it to the front.
    virtual void show(RecorderModel& model) = 0;
    // Orders the bar out.
    virtual void hide() = 0;
    // Fits the panel to its content around its horizontal centre, keeping its bottom edge.
    virtual void refit() = 0;
    // The panel's window; none without a panel or where nothing is drawn.
    virtual QWidget* panel() const { return nullptr; }

    // The bar's view for `model` without a panel, for pictures of the program's windows; the
    // caller owns it.
    static QWidget* preview(RecorderModel& model);
};

class ZoomSelector {
public:
    virtual ~ZoomSelector() = default;
    virtual bool hasPanel() const = 0;
    // Opens the picker over the screen that overlaps `region` most. `onLevel` gets each level the
    // user picks; `done` once when it closes, with the chosen box or none when cancelled.
    virtual void show(QRectF region, double level, std::function<void(double)> onLevel,
                      std::function<void(std::optional<QRectF>)> done) = 0;
    // Ends an open picker: `done` gets the box (global coordinates), or none as with Esc;
    // nothing while closed.
    virtual void finish(std::optional<QRectF> box) = 0;
};

// Makes the panels; the model makes each once.
struct RecorderPanels {
    std::function<std::unique_ptr<CameraBubble>()> makeBubble;
    std::function<std::unique_ptr<RecordingHUD>()> makeHUD;
    std::function<std::unique_ptr<ZoomSelector>()> makeZoomSelector;
};

} // namespace kestrine
