// The one rule that draws every composed frame, live and at export: the screen zoomed to a
// crop, shown as a card on a backdrop (or plainly on black), the camera bubble on top.
#include "core/render/FrameRenderer.h"

#include "core/render/BlurFilter.h"
#include "core/render/Geometry.h"

#include <QTransform>

#include <algorithm>
#include <cmath>

namespace kestrine {

using platform::image::Bitmap;
using platform::image::Color;
using platform::image::Image;
using platform::image::PixelBuffer;

// The inputs of one frame; the live path leaves out what only the export has.
struct FrameRenderer::Frame {
    const std::shared_ptr<const PixelBuffer>& screen;
    QRectF crop;
    const std::optional<Bubble>& bubble;
    const std::optional<Bitmap>& backdrop;
    QSizeF size;
    const std::vector<BlurRegion>* blurs;    // export only
    double time;
    const CardStyle& card;
    const std::vector<MotionSample>* motion; // export only
    bool bubbleInFrame;
};

namespace {

// A normalised rectangle (origin top left) as pixels of a w × h picture (origin bottom left).
QRectF pixelCrop(const QRectF& n, double w, double h)
{
    return QRectF(n.left() * w, (1 - n.bottom()) * h, n.width() * w, n.height() * h);
}

QRectF roundedAwayFromZero(const QRectF& r)
{
    return QRectF(std::round(r.x()), std::round(r.y()), std::round(r.width()), std::round(r.height()));
}

// The screen's crop C stretched onto the content rectangle R.
Image shown(const Image& screen, const QRectF& C, const QRectF& R)
{
    const QTransform t = QTransform::fromTranslate(-C.x(), -C.y())
        * QTransform::fromScale(R.width() / C.width(), R.height() / C.height())
        * QTransform::fromTranslate(R.x(), R.y());
    return screen.cropped(C).transformed(t).cropped(R);
}

} // namespace

Image FrameRenderer::compose(const Frame& f) const
{
    const double W = f.size.width(), H = f.size.height();
    const QRectF whole(0, 0, W, H);
    const double sw = f.screen ? f.screen->width() : 0, sh = f.screen ? f.screen->height() : 0;

    const QRectF C = pixelCrop(f.crop, sw, sh);
    const QSizeF content(C.width(), C.height());

    // Where the zoomed screen goes. Without a backdrop there is no card at all: no margin,
    // corners, shadow or device frame.
    QRectF R = f.backdrop ? Geometry::backdropCard(content, f.size, f.card.padding)
                          : Geometry::aspectFit(content, f.size);
    if (f.backdrop && f.card.device) {
        // Room for the bezel inside the card; the device frame draws around this smaller rectangle.
        const double b = std::max(0.035 * std::min(R.width(), R.height()), 4.0);
        const QRectF inner = R.adjusted(b, b, -b, -b);
        R = roundedAwayFromZero(Geometry::aspectFit(content, inner.size()).translated(inner.topLeft()));
    }

    // Blur regions hide the full screen before the zoom, so they stay on what they cover.
    Image screen = f.screen ? Image::fromPixelBuffer(f.screen) : Image();
    if (f.blurs)
        screen = BlurFilter::apply(*f.blurs, f.time, screen);

    Image zoomed;
    if (f.motion && f.motion->size() >= 2) {
        std::vector<Image> samples;
        samples.reserve(f.motion->size());
        for (const MotionSample& m : *f.motion)
            samples.push_back(shown(screen, pixelCrop(m.crop, sw, sh), R));
        zoomed = average(samples);
    } else {
        zoomed = shown(screen, C, R);
    }

    Image frame;
    if (f.backdrop) {
        // The card (or device frame) over the backdrop covering the frame.
        frame = onBackdrop(zoomed, R, *f.backdrop, f.size, f.card);
    } else {
        frame = zoomed.composited(Image::constantColor(Color{0, 0, 0, 1}).cropped(whole));
    }

    if (f.bubble && f.bubble->camera) {
        const QRectF B = f.bubbleInFrame ? whole : R;
        const QRectF& n = f.bubble->rect;
        const QRectF place(B.left() + n.left() * B.width(), B.top() + (1 - n.bottom()) * B.height(),
                           n.width() * B.width(), n.height() * B.height());
        const double side = std::min(place.width(), place.height());
        if (side >= 8) {
            const QPointF c = place.center();
            frame = roundCameraAt(f.bubble->camera, side, QPointF(c.x() - side / 2, c.y() - side / 2)).composited(frame);
        }
    }

    return frame.cropped(whole);
}

void FrameRenderer::renderZoomed(const std::shared_ptr<const PixelBuffer>& screen, const QRectF& crop,
                                 const std::optional<Bubble>& bubble, const std::optional<Bitmap>& backdrop,
                                 const CardStyle& card, bool bubbleInFrame, PixelBuffer& output) const
{
    const QSizeF size(output.width(), output.height());
    const Frame f{screen, crop, bubble, backdrop, size, nullptr, 0.0, card, nullptr, bubbleInFrame};
    frames_.render(compose(f), output, QRectF(QPointF(0, 0), size));
}

Image FrameRenderer::composeZoomed(const std::shared_ptr<const PixelBuffer>& screen, const QRectF& crop,
                                   const std::optional<Bubble>& bubble, const std::optional<Bitmap>& backdrop,
                                   QSizeF size, const std::vector<BlurRegion>& blurs, double time,
                                   const CardStyle& card, const std::vector<MotionSample>& motion,
                                   bool bubbleInFrame) const
{
    const Frame f{screen, crop, bubble, backdrop, size, &blurs, time, card, &motion, bubbleInFrame};
    return compose(f);
}

} // namespace kestrine
