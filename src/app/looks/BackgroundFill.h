#pragma once
// How a background kind is shown in the interface: its flat paint (BackgroundFill::style), the
// thumbnails of the built-in photos (PhotoThumbs), and BackgroundPreview, which fills a rectangle
// with the kind, its pictures read off the main thread. Main thread only.
#include "core/look/Look.h"

#include <QBrush>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>

class QPainter;

namespace kestrine {

namespace BackgroundFill {
// The flat paint of a kind over `rect`: gradients run from its top-leading corner to its
// bottom-trailing one; pictures get a grey placeholder; a gradient row outside the table is
// clamped to it.
QBrush style(const BackgroundKind& kind, const QRectF& rect);
} // namespace BackgroundFill

// The drop shadow of a screen card of `card` points: a rounded rectangle in black at the
// card's shadow strength × 0.8, blurred by 0.03 × the card's shorter side, with a margin of
// three blur radii on every side (cardShadowMargin) and drawn `dpr` pixels a point.
QImage cardShadow(QSizeF card, const CardStyle& style, double dpr);
double cardShadowMargin(QSizeF card);

// Draws that shadow under a card at `card`, moved down by 0.012 × its shorter side. It is drawn
// as nine pieces of one blurred corner set, made once per strength, corner radius and step of
// the card's size (a step spans 4 %; sizes within it scale the set), so a card that changes
// size while a slider moves costs no blur. Main thread only.
void paintCardShadow(QPainter& painter, const QRectF& card, const CardStyle& style, double dpr);

namespace PhotoThumbs {
// The built-in photo `name` with its longer side at most `maxPixel` pixels; none when there is
// no such photo or it cannot be read (not remembered, so a later call tries again). Made once
// per name and size, kept for the process.
std::optional<QImage> image(const QString& name, int maxPixel);
// Cached entries ("name@size"), for tests.
int cachedCount();
} // namespace PhotoThumbs

// A rectangle filled with a background kind. A wallpaper picture (for the recorded, none and
// wallpaper kinds) is shown blurred; a built-in photo or a picture file fills the rectangle.
// Pictures are read, scaled to the size shown and blurred on a worker thread, once per picture,
// size, modification time and radius; a placeholder (the flat paint) shows meanwhile and
// `changed` is sent when the picture is ready. Only regular files are read.
class BackgroundPreview : public QObject {
    Q_OBJECT
public:
    explicit BackgroundPreview(QObject* parent = nullptr);
    // What to show; the same values again do nothing.
    void set(const BackgroundKind& kind, const std::optional<QImage>& wallpaper, double blur);
    // Fills `rect` (the picture scaled to fill it, or the flat paint).
    void paint(QPainter& painter, const QRectF& rect, double dpr);
    // Whether the last paint showed a picture rather than the placeholder.
    bool showedPicture() const { return showedPicture_; }
    // Pictures being read for any preview, for tests and benchmarks.
    static int pendingReads();

signals:
    void changed();

private:
    std::optional<QImage> pictureFor(QSize pixels, double dpr);

    BackgroundKind kind_ = BackgroundKind::wallpaper();
    std::optional<QImage> wallpaper_;
    double blur_ = 0;
    bool showedPicture_ = false;
};

} // namespace kestrine
