#pragma once
// The pads of the inspector (crop, blur, aim): a still of the picture fitted on black in a
// rounded rectangle, a spinner in its place until one arrives, and the picture's rectangle in
// the pad, into which the pads map their boxes and out of which they read the mouse. Without a
// still the picture is taken to be 16:9; a pad with no area ignores the mouse.
#include "platform/image/Bitmap.h"

#include <QImage>
#include <QWidget>

#include <optional>

namespace kestrine {

class Spinner;

class PicturePad : public QWidget {
    Q_OBJECT
public:
    static constexpr int padHeight = 150;

    explicit PicturePad(QWidget* parent = nullptr);
    void setImage(const std::optional<platform::image::Bitmap>& image);
    bool hasImage() const { return !image_.isNull(); }
    Spinner* spinner() const { return spinner_; }

    // A picture of `picture` size (16 × 9 when a side is not above 0) fitted into a pad of
    // `pad` size and centred; the whole pad when the picture has no area.
    static QRectF pictureRect(QSizeF pad, std::optional<QSizeF> picture);
    QRectF pictureRect() const;
    // `point` of the pad as a point of the picture, each coordinate held to 0…1; none while the
    // picture's rectangle has no area.
    std::optional<QPointF> normalised(QPointF point) const;

protected:
    // Draws what the pad shows over the picture, whose rectangle is `picture`.
    virtual void paintOverlay(QPainter& painter, const QRectF& picture) = 0;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage image_;
    Spinner* spinner_;
};

} // namespace kestrine
