/*
 * Keeps the state and callbacks of a picker that draws nothing, from show, through any picked
 * levels, to finish.
 */
#include "app/recorder/RecorderPanels.h"


namespace kestrine {

// ---- Zoom picker ----

void StandInZoomSelector::show(QRectF region, double level, std::function<void(double)> onLevel,
                               std::function<void(std::optional<QRectF>)> done)
{
    open_ = true;
    region_ = region;
    level_ = level;
    onLevel_ = std::move(onLevel);
    done_ = std::move(done);
}

void StandInZoomSelector::pickLevel(double level)
{
    level_ = level;
    if (open_ && onLevel_)
        onLevel_(level);
}

void StandInZoomSelector::finish(std::optional<QRectF> box)
{
    if (!open_)
        return;
    open_ = false;
    // Closed and moved out before the call, so a callback that calls finish again finds nothing to
    // do.
    auto done = std::move(done_);
    onLevel_ = nullptr;
    if (done)
        done(box);
}

} // namespace kestrine
