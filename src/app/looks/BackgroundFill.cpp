/*
 * Paints the soft shadow under a card and the background behind it. Shadows come from a small
 * blurred patch, cached by size step and stretched in nine pieces, or from one image made for the
 * whole card. Backgrounds are plain brushes or pictures: a preview asks a shared cache for its
 * picture at the exact pixel size, paints a brush while there is none, and emits changed() when a
 * background job has delivered. The caches have no locks; jobs only make images and hand them to
 * the application's thread, which alone touches the shared picture state.
 */
#include "app/looks/BackgroundFill.h"

#include "app/kit/Kit.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QRunnable>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kestrine {

// Draws the whole shadow at its final size: a black rounded rectangle with room around it, then
// blurred. A 200 × 100 card at dpr 2 has side 100, blur 3 and margin 9, giving an image of 436 ×
// 236 pixels.
QImage cardShadow(QSizeF card, const CardStyle& style, double dpr)
{
    const double side = std::min(card.width(), card.height());
    const double blur = side * 0.03;
    const double margin = cardShadowMargin(card);
    QImage image(int(std::ceil((card.width() + 2 * margin) * dpr)), int(std::ceil((card.height() + 2 * margin) * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before blurImage works on the same pixels.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0, 0, 0, float(std::clamp(style.shadow * 0.8, 0.0, 1.0))));
        p.drawRoundedRect(QRectF(margin, margin, card.width(), card.height()), side * style.radius, side * style.radius);
    }
    blurImage(image, blur * dpr);
    // Set only after drawing: a painter opened on an image with this ratio would scale by dpr
    // itself, on top of the p.scale above.
    image.setDevicePixelRatio(dpr);
    return image;
}

// Room on each side of the card, in the card's own units: three times the blur. With side 100 the
// blur is 3 and the margin 9, while the blur reaches about 6, so the shadow fades out before the
// image's edge. Keep the factors in step with cardShadow and makeShadowPatch, which repeat them.
double cardShadowMargin(QSizeF card)
{
    return std::min(card.width(), card.height()) * 0.03 * 3;
}

namespace {

// The blurred corners and edges of a card whose shorter side is `side` pixels: the shadow of a
// rounded rectangle just large enough that its middle row and column lie past the reach of the
// corners and of the blur, so they stretch to any length unchanged.
struct ShadowPatch {
    QImage image; // square, device pixels
    int corner = 0; // pixels of each corner piece; the row and column after it stretch
    double side = 0; // the card side it was made for, pixels
};

ShadowPatch makeShadowPatch(double side, double radius, double shadow)
{
    const double blur = side * 0.03;
    const double margin = side * 0.03 * 3;
    const double corner = side * radius;
    // blurImage's three box passes reach 3 × round(blur / 1.7) pixels.
    const double reach = 3.0 * std::max(1.0, std::round(blur / 1.7));
    ShadowPatch patch;
    patch.side = side;
    // The extra pixel keeps the middle row and column clear of rounding. For side 200 and radius
    // 0.1: margin 18, corner 20, reach 12, so each corner piece is 51 pixels and the patch 103,
    // with pixel 51 as the one that stretches.
    patch.corner = int(std::ceil(margin + corner + reach)) + 1;
    const int extent = 2 * patch.corner + 1;
    QImage image(extent, extent, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0, 0, 0, float(std::clamp(shadow * 0.8, 0.0, 1.0))));
        const double inner = extent - 2 * margin;
        p.drawRoundedRect(QRectF(margin, margin, inner, inner), corner, corner);
    }
    blurImage(image, blur);
    patch.image = std::move(image);
    return patch;
}

// Patches by strength, radius and size step; a slider drag visits a handful of steps.
const ShadowPatch& shadowPatch(double side, double radius, double shadow)
{
    // The returned reference points into this hash, so use it before the next call, which may
    // clear or rearrange the hash. Nothing is locked, so calls must not overlap across threads.
    static QHash<QString, ShadowPatch> patches;
    // Steps of 4 % of the side; the patch is made for the step's lower end and drawn larger.
    const int step = int(std::floor(std::log(side) / std::log(1.04)));
    const QString key = QStringLiteral("%1 %2 %3").arg(step).arg(radius).arg(shadow);
    auto found = patches.find(key);
    if (found == patches.end()) {
        if (patches.size() > 64)
            patches.clear();
        // A side of 200 falls in step 135, whose patch is made for about 199.3 pixels; sides up to
        // about 207 share it.
        found = patches.insert(key, makeShadowPatch(std::pow(1.04, step), radius, shadow));
    }
    return *found;
}

} // namespace

// Stretches the cached patch around the card: corners keep their shape, edges stretch along one
// axis and the centre along both. The shadow sits 1.2 % of the shorter side below the card.
void paintCardShadow(QPainter& painter, const QRectF& card, const CardStyle& style, double dpr)
{
    const double side = std::min(card.width(), card.height());
    // Written as a negated comparison so that a NaN side also returns here; the logarithm in
    // shadowPatch needs a positive, finite side.
    if (style.shadow <= 0 || !(side * dpr >= 8) || !std::isfinite(side))
        return;
    const ShadowPatch& patch = shadowPatch(side * dpr, style.radius, style.shadow);
    // Everything in device pixels, on whole pixels, so the nine pieces meet without seams.
    const double scale = side * dpr / patch.side;
    // Taken from the real card, not from the patch, so the outer bounds are exact even though the
    // patch was made for a slightly smaller side.
    const double margin = cardShadowMargin(card.size()) * dpr;
    const QRectF moved = card.translated(0, side * 0.012);
    const int left = int(std::lround(moved.left() * dpr - margin));
    const int top = int(std::lround(moved.top() * dpr - margin));
    const int right = int(std::lround(moved.right() * dpr + margin));
    const int bottom = int(std::lround(moved.bottom() * dpr + margin));
    const int c = patch.corner;
    // Corner size on screen, at most half the shadow's extent so that opposite corners never
    // overlap. A 400 × 200 card at the origin, radius 0.1 and dpr 1, spans -18 to 418 across;
    // corners of 51 put the cuts at 33 and 367.
    const int shown = std::min({ int(std::lround(c * scale)), (right - left) / 2, (bottom - top) / 2 });
    const int xs[] = { left, left + shown, right - shown, right };
    const int ys[] = { top, top + shown, bottom - shown, bottom };
    const int sx[] = { 0, c, c + 1, 2 * c + 1 };
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(1 / dpr, 1 / dpr);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            // QRect's second point is inclusive, hence the -1: the middle column from 33 to 367
            // covers pixels 33 to 366. When the corners use up the whole extent the middle piece
            // is empty and is skipped.
            const QRect target(QPoint(xs[column], ys[row]), QPoint(xs[column + 1] - 1, ys[row + 1] - 1));
            if (target.isEmpty())
                continue;
            const QRect source(QPoint(sx[column], sx[row]), QPoint(sx[column + 1] - 1, sx[row + 1] - 1));
            painter.drawImage(target, patch.image, source);
        }
    painter.restore();
}

// ---- BackgroundFill ----

namespace {

QColor color(const RGB& c) { return QColor::fromRgbF(float(c.r), float(c.g), float(c.b)); }

// The gradient runs along the diagonal of `rect`, so the brush fits only the rectangle it was made
// for.
QBrush linear(const QRectF& rect, const RGB& from, const RGB& to)
{
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    g.setColorAt(0, color(from));
    g.setColorAt(1, color(to));
    return QBrush(g);
}

} // namespace

// The brush for a background that needs no picture, and what paint falls back to for the kinds
// that do.
QBrush BackgroundFill::style(const BackgroundKind& kind, const QRectF& rect)
{
    if (const auto* g = kind.as<BackgroundKind::Gradient>()) {
        const auto& all = GradientPreset::all();
        // An index outside the presets takes the nearest one: -1 gives the first, one past the end
        // gives the last. This needs at least one preset.
        const auto row = std::clamp<std::int64_t>(g->index, 0, std::int64_t(all.size()) - 1);
        return linear(rect, all[size_t(row)].from, all[size_t(row)].to);
    }
    if (const auto* c = kind.as<BackgroundKind::CustomGradient>())
        return linear(rect, c->from, c->to);
    if (const auto* c = kind.as<BackgroundKind::Color>())
        return QBrush(color(c->color));
    if (kind.is<BackgroundKind::Recorded>())
        return linear(rect, RGB{0.3, 0.32, 0.4}, RGB{0.5, 0.45, 0.5});
    if (kind.is<BackgroundKind::None>())
        return QBrush(Qt::black);
    if (kind.is<BackgroundKind::Wallpaper>())
        return linear(rect, RGB{0.2, 0.45, 0.75}, RGB{0.65, 0.4, 0.6});
    // A picture's placeholder: the system grey at 35 %.
    return QBrush(QColor(142, 142, 147, int(0.35 * 255)));
}

// ---- PhotoThumbs ----

namespace {

// Full-size keys are name and pixel limit together; entries stay until the process ends.
QHash<QString, QImage>& thumbCache()
{
    static QHash<QString, QImage> cache;
    return cache;
}

// Reads a regular file's picture with its longer side at most `maxPixel`; null otherwise.
QImage readScaled(const QString& path, int maxPixel)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    QImageReader reader(path);
    // Applies the orientation stored in the file, so a photo taken sideways comes out upright.
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && std::max(full.width(), full.height()) > maxPixel) {
        // A 4000 × 3000 picture with a limit of 1400 gets the factor 0.35 and is read at 1400 ×
        // 1050. The floor of 1 keeps a very thin picture from rounding to an empty size.
        const double s = double(maxPixel) / std::max(full.width(), full.height());
        reader.setScaledSize(QSize(std::max(1, int(std::lround(full.width() * s))),
                                   std::max(1, int(std::lround(full.height() * s)))));
    }
    QImage image = reader.read();
    // Catches formats that don't tell their size before decoding, which were read at full size.
    if (!image.isNull() && std::max(image.width(), image.height()) > maxPixel)
        image = image.scaled(QSize(maxPixel, maxPixel), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

// Reads on the calling thread the first time, then answers from the cache. A failure is not
// remembered, so the next call tries again.
std::optional<QImage> PhotoThumbs::image(const QString& name, int maxPixel)
{
    const QString key = name + QLatin1Char('@') + QString::number(maxPixel);
    if (const auto it = thumbCache().constFind(key); it != thumbCache().constEnd())
        return *it;
    const auto photo = PhotoBackground::named(name);
    if (!photo)
        return std::nullopt;
    const auto url = photo->url();
    if (!url)
        return std::nullopt;
    const QImage image = readScaled(*url, maxPixel);
    if (image.isNull())
        return std::nullopt;
    thumbCache().insert(key, image);
    return image;
}

int PhotoThumbs::cachedCount() { return int(thumbCache().size()); }

// ---- BackgroundPreview ----

namespace {

// The picture scaled to fill `pixels`, cropped to it.
QImage filled(const QImage& picture, QSize pixels)
{
    if (picture.isNull() || pixels.isEmpty())
        return {};
    // Expanding makes the scaled picture cover the target on both axes: 1400 × 1050 into 700 × 700
    // becomes 933 × 700, and the copy cuts 116 pixels off the left.
    const QImage scaled = picture.scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return scaled.copy((scaled.width() - pixels.width()) / 2, (scaled.height() - pixels.height()) / 2, pixels.width(),
                       pixels.height());
}

// A key being made is in `pending`, then moves to `ready` or `failed`. A failed key is not tried
// again. `waiting` holds the previews to tell when the next job ends, whichever key it was for.
struct PictureCache {
    QHash<QString, QImage> ready;   // key → picture at the size shown
    QSet<QString> failed;           // keys whose picture cannot be had
    QSet<QString> pending;          // keys being made
    QList<QPointer<BackgroundPreview>> waiting;
};

PictureCache& pictures()
{
    static PictureCache cache;
    return cache;
}

class Job : public QRunnable {
public:
    Job(QString key, std::function<QImage()> make) : key_(std::move(key)), make_(std::move(make)) {}
    void run() override
    {
        QImage result = make_();
        const QString key = key_;
        // Posted to the application object so that the cache changes on its thread. The lambda
        // holds its own copies because the pool deletes the job once run returns.
        QMetaObject::invokeMethod(qApp, [key, result = std::move(result)] {
            auto& cache = pictures();
            cache.pending.remove(key);
            if (result.isNull())
                cache.failed.insert(key);
            else
                cache.ready.insert(key, result);
            // Bounded: the stage asks for one size at a time, a slider drag for a few.
            if (cache.ready.size() > 24)
                cache.ready.erase(cache.ready.begin());
            // Taken out of the cache first, since a slot may ask for a picture and append to the
            // list during the loop. A preview whose own picture is still pending joins again when
            // it next asks.
            const auto waiting = std::exchange(cache.waiting, {});
            for (const auto& preview : waiting)
                if (preview)
                    emit preview->changed();
        });
    }

private:
    QString key_;
    std::function<QImage()> make_;
};

} // namespace

BackgroundPreview::BackgroundPreview(QObject* parent) : QObject(parent) {}

int BackgroundPreview::pendingReads() { return int(pictures().pending.size()); }

void BackgroundPreview::set(const BackgroundKind& kind, const std::optional<QImage>& wallpaper, double blur)
{
    // Compares cache keys, not pixels: copies sharing one image's data count as equal, while an
    // equal picture loaded separately counts as a change.
    const bool sameWallpaper = wallpaper.has_value() == wallpaper_.has_value()
                               && (!wallpaper || wallpaper->cacheKey() == wallpaper_->cacheKey());
    if (kind == kind_ && sameWallpaper && blur == blur_)
        return;
    kind_ = kind;
    wallpaper_ = wallpaper;
    blur_ = blur;
    emit changed();
}

// Returns the picture if it is ready; otherwise nothing, either because there is none or because a
// job is now making it. Only the wallpaper kinds are blurred.
std::optional<QImage> BackgroundPreview::pictureFor(QSize pixels, double dpr)
{
    if (pixels.isEmpty())
        return std::nullopt;
    QString key;
    std::function<QImage()> make;
    const QString size = QStringLiteral("%1x%2").arg(pixels.width()).arg(pixels.height());
    if (kind_.is<BackgroundKind::Recorded>() || kind_.is<BackgroundKind::None>() || kind_.is<BackgroundKind::Wallpaper>()) {
        if (!wallpaper_ || wallpaper_->isNull())
            return std::nullopt;
        key = QStringLiteral("wallpaper:%1:%2:%3").arg(wallpaper_->cacheKey()).arg(size).arg(blur_ * dpr);
        // Everything is captured by value because the job runs on another thread, where this
        // preview may already have changed or gone.
        make = [picture = *wallpaper_, pixels, blur = blur_ * dpr] {
            QImage image = filled(picture, pixels);
            blurImage(image, blur);
            return image;
        };
    } else if (const auto* photo = kind_.as<BackgroundKind::Photo>()) {
        // The 1400-pixel thumbnail, scaled to fill; made once, kept for the process.
        const auto thumb = PhotoThumbs::image(photo->name, 1400);
        if (!thumb)
            return std::nullopt;
        key = QStringLiteral("photo:%1:%2").arg(photo->name, size);
        if (const auto it = pictures().ready.constFind(key); it != pictures().ready.constEnd())
            return *it;
        const QImage image = filled(*thumb, pixels);
        pictures().ready.insert(key, image);
        return image;
    } else if (const auto* image = kind_.as<BackgroundKind::Image>()) {
        const QFileInfo info(image->path);
        // Only a regular file is read: a FIFO or a device would never end.
        if (!info.isFile())
            return std::nullopt;
        // Modification time and file size are in the key, so a file that was overwritten is read
        // afresh, even after an earlier failure.
        key = QStringLiteral("image:%1:%2:%3:%4")
                  .arg(info.absoluteFilePath(), size)
                  .arg(info.lastModified().toMSecsSinceEpoch())
                  .arg(info.size());
        make = [path = info.absoluteFilePath(), pixels] {
            // Reading at twice the longer side leaves pixels to spare for the crop: for 800 × 450
            // the limit is 1600, so a 3000 × 4000 portrait arrives as 1200 × 1600 and still covers
            // the width.
            return filled(readScaled(path, std::max(pixels.width(), pixels.height()) * 2), pixels);
        };
    } else {
        return std::nullopt;
    }
    auto& cache = pictures();
    if (const auto it = cache.ready.constFind(key); it != cache.ready.constEnd())
        return *it;
    if (cache.failed.contains(key))
        return std::nullopt;
    // Joins even when another preview has already started this key, since one job per key serves
    // them all.
    cache.waiting.append(QPointer<BackgroundPreview>(this));
    if (!cache.pending.contains(key)) {
        cache.pending.insert(key);
        QThreadPool::globalInstance()->start(new Job(key, std::move(make)));
    }
    return std::nullopt;
}

void BackgroundPreview::paint(QPainter& painter, const QRectF& rect, double dpr)
{
    // Rounded up so that a fractional size still gets a pixel for its last part: 320.25 at dpr 2
    // asks for 641.
    const QSize pixels(int(std::ceil(rect.width() * dpr)), int(std::ceil(rect.height() * dpr)));
    if (const auto picture = pictureFor(pixels, dpr)) {
        painter.drawImage(rect, *picture);
        showedPicture_ = true;
        return;
    }
    painter.fillRect(rect, BackgroundFill::style(kind_, rect));
    showedPicture_ = false;
}

} // namespace kestrine
