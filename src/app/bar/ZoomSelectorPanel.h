#pragma once
// The zoom picker: a floating panel of the picker's level over the whole screen that the
// recorded region lies on most, holding one SelectorView. Unlike the bubble and the bar it takes
// the keyboard while open (and grabs it), and afterwards hands it back to the window that had it
// unless that window is one of ours. Regions and boxes are in the capture's global coordinates,
// the X root's pixels (Qt's global coordinates where screens have a device pixel ratio of 1).
// Over a compositor the overlay is translucent over the live screen; without one it draws a
// still of its screen taken as it opens. Main thread only.
#include "app/bar/KeyboardHandover.h"
#include "app/bar/SelectorView.h"
#include "app/recorder/RecorderPanels.h"

#include <QMetaObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QScreen;

namespace kestrine {

// The picker's window: a floating panel that, unlike the others, can take the keyboard.
class SelectorPanel : public QWidget {
    Q_OBJECT
public:
    SelectorPanel();
};

class ZoomSelectorPanel : public ZoomSelector {
public:
    explicit ZoomSelectorPanel(std::unique_ptr<KeyboardHandover> keyboard = KeyboardHandover::system());
    ~ZoomSelectorPanel() override;

    bool hasPanel() const override { return panel_ != nullptr; }
    // Nothing opens (and neither callback is called) while a picker is open, for a region that
    // is empty or not finite, or without a screen.
    void show(QRectF region, double level, std::function<void(double)> onLevel,
              std::function<void(std::optional<QRectF>)> done) override;
    // Closes the picker, hands the keyboard back and tells `done` the box (the root's pixels).
    void finish(std::optional<QRectF> box) override;

    // The open picker's panel and view; none while closed.
    QWidget* panel() const { return panel_.data(); }
    SelectorView* view() const { return view_.data(); }
    // Whether the keyboard grab of the open picker succeeded.
    bool keyboardGrabbed() const { return grabbed_; }

private:
    // Ends the picker as Esc does when its screen goes or changes.
    void watchScreen(QScreen* screen);

    std::unique_ptr<KeyboardHandover> keyboard_;
    QPointer<QWidget> panel_;
    QPointer<SelectorView> view_;
    QPointF origin_; // the chosen screen's top left
    std::optional<KeyboardHandover::Window> previous_;
    std::function<void(std::optional<QRectF>)> done_;
    bool grabbed_ = false;
    QMetaObject::Connection screenRemoval_;
    QMetaObject::Connection screenChange_;
};

} // namespace kestrine
