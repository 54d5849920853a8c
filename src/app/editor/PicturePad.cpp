/*
 * Fits a still into a pad of fixed height and converts mouse points back into the picture.
 * setImage chooses between picture and spinner, and pictureRect works out where the picture lies.
 * Painting and normalised share that rectangle, so a click is read as the point drawn under it.
 * Subclasses draw on top through paintOverlay.
 */
#include "app/editor/PicturePad.h"

#include "app/kit/Kit.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kestrine {

PicturePad::PicturePad(QWidget* parent)
    : QWidget(parent)
    , spinner_(new Spinner(16, this))
{
    setFixedHeight(padHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(0);
}

void PicturePad::setImage(const std::optional<platform::image::Bitmap>& image)
{
    image_ = image && !image->isNull() ? image->toQImage() : QImage();
    spinner_->setVisible(image_.isNull());
    update();
}

QRectF PicturePad::pictureRect(QSizeF pad, std::optional<QSizeF> picture)
{
    const QSizeF size = picture.value_or(QSizeF(16, 9));
    if (!(size.width() > 0 && size.height() > 0))
        return QRectF(QPointF(0, 0), pad);
    // The smaller scale keeps the whole picture inside: 16 × 9 in a 320 × 150 pad gives min(16.67,
    // 20), so 266.7 × 150 with 26.7 free at each side.
    const double m = std::min(pad.height() / size.height(), pad.width() / size.width());
    const double w = size.width() * m;
    const double h = size.height() * m;
    return QRectF((pad.width() - w) / 2, (pad.height() - h) / 2, w, h);
}

QRectF PicturePad::pictureRect() const
{
    return pictureRect(QSizeF(size()), image_.isNull() ? std::nullopt : std::optional<QSizeF>(image_.size()));
}

std::optional<QPointF> PicturePad::normalised(QPointF point) const
{
    const QRectF r = pictureRect();
    if (!(r.width() > 0 && r.height() > 0))
        return std::nullopt;
    // Points on the black bars or outside the pad, as in a drag that leaves it, are held to the
    // picture's nearest edge.
    return QPointF(std::max(0.0, std::min(1.0, (point.x() - r.left()) / r.width())),
                   std::max(0.0, std::min(1.0, (point.y() - r.top()) / r.height())));
}

void PicturePad::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 8, 8);
    p.setClipPath(clip);
    p.fillRect(rect(), Qt::black);
    const QRectF picture = pictureRect();
    if (!image_.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(picture, image_);
    }
    // Called without a still as well, and still under the rounded clip.
    paintOverlay(p, picture);
}

void PicturePad::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
}

} // namespace kestrine
