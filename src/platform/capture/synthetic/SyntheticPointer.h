#pragma once
// The scripted pointer of the synthetic screen: it circles the screen's middle once every
// eight seconds and clicks its left button at every whole second of the host clock (the time
// of the flash frames), showing the arrow picture of SyntheticCursorSource.
#include "platform/capture/PointerSource.h"
#include "platform/capture/SystemCursorSource.h"

#include <QPointF>
#include <QSizeF>

namespace kestrine::platform::capture {

class SyntheticPointer final : public PointerSource {
public:
    struct State {
        QPointF location; // global points, origin at the top left
        bool leftButtonDown = false;
    };

    static constexpr double period = 8; // seconds for one round

    // On a screen of `screen` points whose top-left corner is the origin.
    explicit SyntheticPointer(QSizeF screen = {1920, 1080}) : screen_(screen) {}

    // Where the script has the pointer at a time of the host clock.
    State state(double hostSeconds) const;

    std::optional<QPointF> location() const override;
    bool isLeftButtonDown() const override;

private:
    QSizeF screen_;
};

// The arrow the synthetic pointer shows, 12 × 19 points with its tip at (1, 1); its serial never
// changes.
class SyntheticCursorSource final : public SystemCursorSource {
public:
    std::optional<SystemCursorImage> current() override;
    static const SystemCursorImage& arrow();
};

} // namespace kestrine::platform::capture
