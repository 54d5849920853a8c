#include "core/render/StudioSetup.h"

#include <algorithm>
#include <cmath>

namespace kestrine {

QRectF StudioSetup::LookRender::crop(double t) const
{
    return crop(camera.state(t), frame);
}

QRectF StudioSetup::LookRender::crop(const CameraPath::State& state, const QRectF& frame)
{
    double x = 0, y = 0, s = 1;
    if (state.level > 1.0005) {
        s = 1 / std::max(1.0, state.level);
        x = std::min(1 - s, std::max(0.0, state.center.x() - s / 2));
        y = std::min(1 - s, std::max(0.0, state.center.y() - s / 2));
    }
    return QRectF(frame.x() + x * frame.width(), frame.y() + y * frame.height(), s * frame.width(),
                  s * frame.height());
}

double StudioSetup::LookRender::cursorVisibility(double t) const
{
    double visibility = 1;
    for (const TimeRange& range : hiddenCursor) {
        if (range.start <= t && t < range.end)
            return 0;
        const double d = t < range.start ? range.start - t : t - range.end;
        visibility = std::min(visibility, std::min(d / fadeSeconds, 1.0));
    }
    return visibility;
}

std::vector<FrameRenderer::MotionSample> StudioSetup::motionSamples(std::span<const double> times,
                                                       const std::function<QRectF(double)>& crop,
                                                       const CursorPath* cursor, QSizeF size)
{
    if (times.size() < 2)
        return {};
    const double first = times.front();
    const double last = times.back();
    const double W = size.width(), H = size.height();

    const QRectF a = crop(first);
    const QRectF b = crop(last);
    double m = std::max({W * std::abs(a.left() - b.left()) / a.width(),
                         W * std::abs(a.right() - b.right()) / a.width(),
                         H * std::abs(a.top() - b.top()) / a.height(),
                         H * std::abs(a.bottom() - b.bottom()) / a.height()});
    if (cursor) {
        const auto p = cursor->frame(first);
        const auto q = cursor->frame(last);
        if (p && q) {
            const double moved = std::hypot((p->point.x() - q->point.x()) / a.width() * W,
                                            (p->point.y() - q->point.y()) / a.height() * H);
            m = std::max(m, moved);
        }
    }
    // One output pixel or less: the frame is drawn once. (NaN from a degenerate crop too.)
    if (!(m > 1))
        return {};

    const int count = std::clamp(int(std::ceil(m / 2.5)) + 1, 2, 12);
    std::vector<FrameRenderer::MotionSample> samples;
    samples.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const double t = first + i * (last - first) / (count - 1);
        FrameRenderer::MotionSample sample{crop(t), std::nullopt};
        if (cursor)
            sample.cursor = cursor->frame(t);
        samples.push_back(std::move(sample));
    }
    return samples;
}

} // namespace kestrine
