/*
 * Maps a range of doubles onto the integer steps of a QSlider and keeps the precise value beside
 * the step, so reading it back doesn't round it to a step.
 */
#include "app/kit/DoubleSlider.h"

#include <cmath>

namespace kestrine {

DoubleSlider::DoubleSlider(ControlRange range, QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
    , range_(range)
    , exact_(range.lowerBound)
{
    setRange(0, steps);
    connect(this, &QSlider::valueChanged, this, [this](int step) {
        if (signalsBlocked())
            return;
        exact_ = valueAt(double(step) / steps);
        emit moved(exact_);
    });
}

double DoubleSlider::valueAt(double fraction) const
{
    return range_.lowerBound + fraction * (range_.upperBound - range_.lowerBound);
}

double DoubleSlider::doubleValue() const
{
    return exact_;
}

void DoubleSlider::setDoubleValue(double value)
{
    const double held = range_.held(value, range_.lowerBound);
    exact_ = held;
    const double span = range_.upperBound - range_.lowerBound;
    // In a range of 1 to 5 the value 2 lands on step 2500. A range without width would divide by
    // zero, so it stays at step 0.
    const int step = span > 0 ? int(std::lround((held - range_.lowerBound) / span * steps)) : 0;
    // Unblocked, valueChanged would replace exact_ with the step's rounded value.
    const bool was = blockSignals(true);
    setValue(step);
    blockSignals(was);
}

void DoubleSlider::moveTo(double value)
{
    const double held = range_.held(value, range_.lowerBound);
    setDoubleValue(held);
    emit moved(held);
}

} // namespace kestrine
