#pragma once
// A continuous horizontal slider over a closed range of doubles: a fine integer slider under
// the hood, so a drag moves in steps too small to see. Main thread only.
#include "core/look/ControlRange.h"

#include <QSlider>

namespace kestrine {

class DoubleSlider : public QSlider {
    Q_OBJECT
public:
    explicit DoubleSlider(ControlRange range, QWidget* parent = nullptr);
    // The value the handle stands at; a value outside the range puts it at the nearer end.
    double doubleValue() const;
    void setDoubleValue(double value);
    // The value the handle would stand for at `position` (0 to 1 along the track), for tests.
    double valueAt(double fraction) const;
    // Moves the handle to `value` as the user would, sending `moved`.
    void moveTo(double value);

signals:
    // The user moved the handle (never on setDoubleValue).
    void moved(double value);

private:
    static constexpr int steps = 10000;
    ControlRange range_;
    double exact_ = 0; // the last value set or moved to, so a round trip keeps every digit
};

} // namespace kestrine
