// The one rule that draws every composed frame, live and at export: the screen zoomed to a
// crop, shown as a card on a backdrop (or plainly on black), the camera bubble on top.
#include "core/render/FrameRenderer.h"

#include "core/render/BlurFilter.h"
#include "core/render/Geometry.h"

#include <QRect>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrine {

using platform::image::Bitmap;
using platform::image::Color;
using platform::image::Image;
using platform::image::PixelBuffer;
using platform::image::PixelFormat;

// The inputs of one frame; the live path leaves out what only the export has.
struct FrameRenderer::Frame {
    const std::shared_ptr<const PixelBuffer>& screen;
    QRectF crop;
    const std::optional<Bubble>& bubble;
    const std::optional<Bitmap>& backdrop;
    QSizeF size;
    const std::vector<BlurRegion>* blurs;    // export only
    double time;
    const std::optional<CursorDraw>& cursor;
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

// Where a screen crop of `content`'s size goes in a frame of `size`. Without a backdrop there is
// no card at all: no margin, corners, shadow or device frame.
QRectF contentRect(QSizeF content, QSizeF size, bool backdrop, const CardStyle& card)
{
    QRectF R = backdrop ? Geometry::backdropCard(content, size, card.padding) : Geometry::aspectFit(content, size);
    if (backdrop && card.device) {
        // Room for the bezel inside the card; the device frame draws around this smaller rectangle.
        const double b = std::max(0.035 * std::min(R.width(), R.height()), 4.0);
        const QRectF inner = R.adjusted(b, b, -b, -b);
        R = roundedAwayFromZero(Geometry::aspectFit(content, inner.size()).translated(inner.topLeft()));
    }
    return R;
}

// The screen's crop C stretched onto the content rectangle R.
Image shown(const Image& screen, const QRectF& C, const QRectF& R)
{
    const QTransform t = QTransform::fromTranslate(-C.x(), -C.y())
        * QTransform::fromScale(R.width() / C.width(), R.height() / C.height())
        * QTransform::fromTranslate(R.x(), R.y());
    return screen.cropped(C).transformed(t).cropped(R);
}

// `base` with the pointer of `draw` on top, when the screen's crop C (grown by a pixel on every
// side) holds it; the crop is stretched onto the content rectangle R.
Image withPointer(const Image& base, const CursorDraw& draw, const QRectF& C, const QRectF& R, double sw, double sh)
{
    if (!(C.width() > 0) || !(C.height() > 0))
        return base;
    const QPointF P(draw.frame.point.x() * sw, (1 - draw.frame.point.y()) * sh);
    const QRectF g = C.adjusted(-1, -1, 1, 1);
    // Left and bottom edges inside, right and top edges outside.
    if (!(P.x() >= g.left() && P.x() < g.right() && P.y() >= g.top() && P.y() < g.bottom()))
        return base;
    const double k = R.width() / C.width();
    const QPointF at((P.x() - C.x()) * k + R.x(), (P.y() - C.y()) * k + R.y());
    return FrameRenderer::drawCursor(draw, at, k, base);
}

} // namespace

Image FrameRenderer::compose(const Frame& f) const
{
    const double W = f.size.width(), H = f.size.height();
    const QRectF whole(0, 0, W, H);
    const double sw = f.screen ? f.screen->width() : 0, sh = f.screen ? f.screen->height() : 0;

    const QRectF C = pixelCrop(f.crop, sw, sh);
    const QSizeF content(C.width(), C.height());

    const QRectF R = contentRect(content, f.size, f.backdrop.has_value(), f.card);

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
            const Image shownBubble = keptRoundCameraAt(f.bubble->camera, side, QPointF(c.x() - side / 2, c.y() - side / 2));
            frame = shownBubble.composited(frame);
        }
    }

    if (f.cursor) {
        if (f.motion && f.motion->size() >= 2) {
            // Each sub-frame's pointer on its own transparent picture, then the mean of them:
            // a pointer seen in some sub-frames only is drawn that much fainter, and a moving
            // one leaves a trail.
            std::vector<Image> pointers;
            pointers.reserve(f.motion->size());
            for (const MotionSample& m : *f.motion) {
                CursorDraw draw = *f.cursor;
                if (m.cursor)
                    draw.frame = *m.cursor;
                pointers.push_back(withPointer(Image::empty(), draw, pixelCrop(m.crop, sw, sh), R, sw, sh));
            }
            frame = average(pointers).composited(frame);
        } else {
            frame = withPointer(frame, *f.cursor, C, R, sw, sh);
        }
    }
    return frame.cropped(whole);
}

void FrameRenderer::renderZoomed(const std::shared_ptr<const PixelBuffer>& screen, const QRectF& crop,
                                 const std::optional<Bubble>& bubble, const std::optional<Bitmap>& backdrop,
                                 const std::optional<CursorDraw>& cursor, const CardStyle& card, bool bubbleInFrame,
                                 PixelBuffer& output) const
{
    const QSizeF size(output.width(), output.height());
    const QRectF whole(QPointF(0, 0), size);
    const Frame f{screen, crop, bubble, backdrop, size, nullptr, 0.0, cursor, card, nullptr, bubbleInFrame};
    frames_.render(compose(f), output, whole);
}

void FrameRenderer::prepareZoomed(QSizeF screen, const std::optional<Bitmap>& backdrop, const CardStyle& card,
                                  PixelBuffer& output) const
{
    if (!backdrop || !(screen.width() > 0) || !(screen.height() > 0))
        return;
    // The rectangle of the whole screen: a zoomed crop keeps its shape and, rounded to whole
    // pixels, the same rectangle.
    const QSizeF size(output.width(), output.height());
    const QRectF R = contentRect(screen, size, true, card);
    frames_.render(underContent(R, *backdrop, size, card), output, QRectF(QPointF(0, 0), size));
}

Image FrameRenderer::composeZoomed(const std::shared_ptr<const PixelBuffer>& screen, const QRectF& crop,
                                   const std::optional<Bubble>& bubble, const std::optional<Bitmap>& backdrop,
                                   QSizeF size, const std::vector<BlurRegion>& blurs, double time,
                                   const std::optional<CursorDraw>& cursor, const CardStyle& card,
                                   const std::vector<MotionSample>& motion, bool bubbleInFrame) const
{
    const Frame f{screen, crop, bubble, backdrop, size, &blurs, time, cursor, card, &motion, bubbleInFrame};
    return compose(f);
}

} // namespace kestrine
