/*
 * Turns a symbol name into a picture in one colour. paint fits a square into the given rectangle
 * and asks pixmap for it, which answers from a cache or has render make the shape at the exact
 * pixel size. render draws the names in drawn() itself and reads the others from the icon theme's
 * files through table(). Either way only the shape's alpha counts: pixmap replaces its colour
 * afterwards, which is why the drawing code uses black throughout. A name without a picture gives
 * a null pixmap, which paint skips, and one log line.
 */
#include "app/kit/Symbols.h"

#include "platform/log/AppLog.h"

#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QSet>

#include <cmath>

namespace kestrine::Symbols {

namespace {

// A fixed folder, not the desktop's chosen theme: where it is not installed, the names in table()
// have no picture and are logged as missing.
const QString themeFolder = QStringLiteral("/usr/share/icons/Adwaita/scalable/");

// Interface name → the theme's symbolic icon (folder/name without "-symbolic.svg").
const QHash<QString, QString>& table()
{
    // Built on the first call and kept. Several names may share one icon, as "mic" and "mic.fill"
    // do. A new row needs a file that exists under themeFolder, since render tests for it only
    // when the symbol is first asked for.
    static const QHash<QString, QString> t = {
        { "record.circle", "actions/media-record" },
        { "iphone", "devices/phone" },
        { "iphone.slash", "devices/phone" },
        { "play.rectangle.on.rectangle", "places/folder-videos" },
        { "paintpalette", "categories/applications-graphics" },
        { "keyboard", "devices/input-keyboard" },
        { "bell.fill", "legacy/preferences-system-notifications" },
        { "bell.slash", "status/notifications-disabled" },
        { "internaldrive", "devices/drive-harddisk" },
        { "video.fill", "devices/camera-video" },
        { "video.slash", "status/camera-disabled" },
        { "video.slash.fill", "status/camera-disabled" },
        { "mic.fill", "devices/audio-input-microphone" },
        { "mic.slash", "status/microphone-sensitivity-muted" },
        { "speaker.wave.2.fill", "status/audio-volume-high" },
        { "speaker.slash", "status/audio-volume-muted" },
        { "play.fill", "actions/media-playback-start" },
        { "pause.fill", "actions/media-playback-pause" },
        { "pause.circle", "actions/media-playback-pause" },
        { "lock.fill", "status/changes-prevent" },
        { "checkmark.circle.fill", "emblems/emblem-ok" },
        { "exclamationmark.triangle.fill", "status/dialog-warning" },
        { "xmark.octagon.fill", "status/dialog-error" },
        { "xmark", "ui/window-close" },
        { "checkmark", "actions/object-select" },
        { "scissors", "actions/edit-cut" },
        { "folder", "places/folder" },
        { "macwindow", "ui/focus-windows" },
        { "display", "devices/video-display" },
        { "chevron.down", "ui/pan-down" },
        { "person.crop.circle", "status/avatar-default" },
        { "plus.magnifyingglass", "actions/zoom-in" },
        { "minus.magnifyingglass", "actions/zoom-out" },
        { "info.circle", "status/dialog-information" },
        { "mic", "devices/audio-input-microphone" },
        { "speaker.wave.2", "devices/audio-speakers" },
        { "magnifyingglass", "actions/system-search" },
        { "trash", "actions/edit-delete" },
        { "arrow.uturn.backward", "actions/edit-undo" },
        { "arrow.uturn.forward", "actions/edit-redo" },
        { "sidebar.right", "actions/sidebar-show-right" },
        { "command", "legacy/preferences-desktop-keyboard-shortcuts" },
        { "photo", "mimetypes/image-x-generic" },
        { "photo.fill", "mimetypes/image-x-generic" },
        { "eye.slash", "actions/view-conceal" },
        { "square.and.arrow.up", "actions/send-to" },
        { "cursorarrow", "actions/edit-select" },
        { "arrow.up.left.and.arrow.down.right", "actions/view-fullscreen" },
        { "arrow.up.left.and.arrow.down.right.circle.fill", "actions/view-fullscreen" },
        { "magnifyingglass", "actions/system-search" },
        { "xmark.circle.fill", "actions/edit-clear" },
        { "camera.viewfinder", "devices/camera-photo" },
        { "play.circle.fill", "actions/media-playback-start" },
        { "video", "devices/camera-video" },
        { "chevron.left", "ui/pan-start" },
        { "chevron.up", "ui/pan-up" },
        { "doc.on.doc", "actions/edit-copy" },
        { "trash", "places/user-trash" },
        { "arrow.up.forward.app", "actions/document-open" },
        { "eyedropper", "actions/color-select" },
        { "photo.badge.plus", "actions/insert-image" },
        { "photo.on.rectangle", "mimetypes/image-x-generic" },
        { "star.fill", "status/starred" },
        { "rectangle.slash", "actions/action-unavailable" },
        { "circle", "ui/radio" },
        { "text.viewfinder", "actions/edit-find" },
        { "captions.bubble", "actions/media-view-subtitles" },
        { "ellipsis.circle", "actions/view-more-horizontal" },
        { "arrow.left.to.line", "actions/go-first" },
        { "arrow.right.to.line", "actions/go-last" },
    };
    return t;
}

const QSet<QString>& drawn()
{
    // Each name here needs its branch in render or drawEditorSymbol. One without a branch would
    // come out as an empty transparent picture, with nothing logged, because render does not go on
    // to the theme for it.
    static const QSet<QString> d = { "rectangle.inset.bottomleading.filled", "dock.rectangle",
                                     "rectangle.dashed.badge.record", "hare", "film", "waveform",
                                     "square.split.2x1", "scope", "cursorarrow.slash",
                                     "cursorarrow.motionlines", "aspectratio", "play.slash",
                                     "crop", "checkmark.circle" };
    return d;
}

void logMissingOnce(const QString& name)
{
    // Kept by name alone: pixmap calls render again for each new size or colour, and a missing
    // symbol would otherwise be logged each time.
    static QSet<QString> logged;
    if (logged.contains(name))
        return;
    logged.insert(name);
    AppLog::write(QStringLiteral("window: no picture for symbol %1").arg(name));
}

// A screen with a filled bubble at its bottom left.
void drawScreenWithBubble(QPainter& p, double s)
{
    // The pen straddles the outline, so half its width is taken off inside the margin. With s =
    // 100 the pen is 11 and the rectangle runs from 9.5 to 90.5, which puts the stroke's outer
    // edges at 4 and 96.
    const double w = s * 0.11;
    p.setPen(QPen(Qt::black, w));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(w / 2 + s * 0.04, s * 0.16, s * 0.92 - w, s * 0.68), s * 0.1, s * 0.1);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(s * 0.2, s * 0.46, s * 0.3, s * 0.24), s * 0.06, s * 0.06);
}

// A screen with its dock: a rectangle with a filled band at its bottom.
void drawDockRectangle(QPainter& p, double s)
{
    // With s = 100 the outline's stroke ends at 79 above the bottom edge and the band at 74, so a
    // gap of 5 keeps the two apart.
    const double w = s * 0.1;
    p.setPen(QPen(Qt::black, w));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(s * 0.06, s * 0.16, s * 0.88, s * 0.68), s * 0.1, s * 0.1);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(s * 0.24, s * 0.62, s * 0.52, s * 0.12), s * 0.04, s * 0.04);
}

// A dashed rectangle with a record badge at its bottom right.
void drawDashedRecord(QPainter& p, double s)
{
    QPen pen(Qt::black, s * 0.07);
    // Dash lengths count in pen widths: with s = 100 the pen is 7, so dashes are 15.4 and gaps
    // 11.2, before the pen's default square caps lengthen each dash by half a width at both ends.
    pen.setDashPattern({ 2.2, 1.6 });
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(s * 0.05, s * 0.14, s * 0.78, s * 0.58), s * 0.06, s * 0.06);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // The badge is centred near the rectangle's corner and painted last, so it covers the dashes
    // there. With s = 100 it spans 56 to 96 across and 52 to 92 down.
    p.drawEllipse(QPointF(s * 0.76, s * 0.72), s * 0.2, s * 0.2);
}

// The editor's pictures that the icon theme lacks, drawn in black on a side of `s`.
void drawEditorSymbol(QPainter& p, const QString& name, double s)
{
    // The pen the branches start from; a branch that fills its shapes switches it off. The width
    // grows with the side, so a symbol keeps its proportions at any size.
    const QPen line(Qt::black, s * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(line);
    p.setBrush(Qt::NoBrush);
    // The pointer arrow, tip at the top left.
    QPainterPath arrow;
    // Built before the name is tested because both pointer symbols draw it.
    arrow.moveTo(s * 0.22, s * 0.12);
    arrow.lineTo(s * 0.22, s * 0.8);
    arrow.lineTo(s * 0.4, s * 0.63);
    arrow.lineTo(s * 0.52, s * 0.88);
    arrow.lineTo(s * 0.62, s * 0.83);
    arrow.lineTo(s * 0.5, s * 0.58);
    arrow.lineTo(s * 0.74, s * 0.58);
    arrow.closeSubpath();
    if (name == QLatin1String("hare")) {
        // A body, a head with two long ears, a tail: fast.
        p.setPen(Qt::NoPen);
        // Filled without an outline, the overlapping parts melt into one silhouette.
        p.setBrush(Qt::black);
        p.drawEllipse(QRectF(s * 0.1, s * 0.45, s * 0.55, s * 0.32));
        p.drawEllipse(QRectF(s * 0.55, s * 0.36, s * 0.28, s * 0.24));
        p.drawEllipse(QRectF(s * 0.04, s * 0.5, s * 0.12, s * 0.12));
        QTransform ear;
        // The rotation acts on the ellipse first and the shift after it, so the ear turns about
        // its root and is then set on the head. With s = 100 the ellipse reaches from 34 above
        // that root to 2 below it, which sinks the ear slightly into the head.
        ear.translate(s * 0.66, s * 0.4);
        ear.rotate(-25);
        p.setTransform(ear, true);
        p.drawEllipse(QRectF(-s * 0.05, -s * 0.34, s * 0.1, s * 0.36));
        // setTransform is told to combine with the present transform, so without this reset the
        // second ear would be placed relative to the first.
        p.resetTransform();
        ear.reset();
        ear.translate(s * 0.74, s * 0.4);
        ear.rotate(-5);
        p.setTransform(ear, true);
        p.drawEllipse(QRectF(-s * 0.05, -s * 0.34, s * 0.1, s * 0.36));
        p.resetTransform();
        p.drawRect(QRectF(s * 0.2, s * 0.72, s * 0.14, s * 0.12));
        p.drawRect(QRectF(s * 0.5, s * 0.72, s * 0.14, s * 0.12));
    } else if (name == QLatin1String("film")) {
        p.drawRoundedRect(QRectF(s * 0.14, s * 0.08, s * 0.72, s * 0.84), s * 0.08, s * 0.08);
        p.drawLine(QPointF(s * 0.32, s * 0.08), QPointF(s * 0.32, s * 0.92));
        p.drawLine(QPointF(s * 0.68, s * 0.08), QPointF(s * 0.68, s * 0.92));
        p.drawLine(QPointF(s * 0.32, s * 0.5), QPointF(s * 0.68, s * 0.5));
        // The short lines cut each side strip into four cells, the film's perforations.
        for (const double y : { 0.25, 0.5, 0.75 }) {
            p.drawLine(QPointF(s * 0.14, s * y), QPointF(s * 0.32, s * y));
            p.drawLine(QPointF(s * 0.68, s * y), QPointF(s * 0.86, s * y));
        }
    } else if (name == QLatin1String("waveform")) {
        const double heights[] = { 0.2, 0.5, 0.8, 0.45, 0.65, 0.3, 0.15 };
        // Seven bars, one for each entry of heights, so the two must change together. Their
        // centres run from 0.14 to 0.86 of the side, which leaves equal margins.
        for (int i = 0; i < 7; ++i) {
            const double x = s * (0.14 + i * 0.12);
            // Each bar is centred on the middle line: with s = 100 the third one is 80 high and
            // runs from 10 to 90, before its round caps.
            const double h = s * heights[i];
            p.drawLine(QPointF(x, s * 0.5 - h / 2), QPointF(x, s * 0.5 + h / 2));
        }
    } else if (name == QLatin1String("square.split.2x1")) {
        p.drawRoundedRect(QRectF(s * 0.08, s * 0.18, s * 0.84, s * 0.64), s * 0.1, s * 0.1);
        p.drawLine(QPointF(s * 0.5, s * 0.18), QPointF(s * 0.5, s * 0.82));
    } else if (name == QLatin1String("scope")) {
        p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.32, s * 0.32);
        // Each hair crosses the ring, whose edge lies 0.18 of the side from the border, and stops
        // at 0.3, so the centre stays open.
        p.drawLine(QPointF(s * 0.5, s * 0.06), QPointF(s * 0.5, s * 0.3));
        p.drawLine(QPointF(s * 0.5, s * 0.7), QPointF(s * 0.5, s * 0.94));
        p.drawLine(QPointF(s * 0.06, s * 0.5), QPointF(s * 0.3, s * 0.5));
        p.drawLine(QPointF(s * 0.7, s * 0.5), QPointF(s * 0.94, s * 0.5));
    } else if (name == QLatin1String("cursorarrow.slash")) {
        p.drawPath(arrow);
        p.drawLine(QPointF(s * 0.1, s * 0.1), QPointF(s * 0.9, s * 0.9));
    } else if (name == QLatin1String("cursorarrow.motionlines")) {
        // Moves the arrow right to make room for the lines: with s = 100 its left edge goes from
        // 22 to 40, while the longest-reaching line ends at 30.
        p.translate(s * 0.18, 0);
        p.drawPath(arrow);
        // The lines are given in unshifted coordinates, so the shift has to end before they are
        // drawn.
        p.resetTransform();
        p.drawLine(QPointF(s * 0.04, s * 0.45), QPointF(s * 0.22, s * 0.45));
        p.drawLine(QPointF(s * 0.1, s * 0.62), QPointF(s * 0.26, s * 0.62));
        p.drawLine(QPointF(s * 0.16, s * 0.79), QPointF(s * 0.3, s * 0.79));
    } else if (name == QLatin1String("aspectratio")) {
        p.drawRoundedRect(QRectF(s * 0.08, s * 0.2, s * 0.84, s * 0.6), s * 0.1, s * 0.1);
        p.drawPolyline(QPolygonF({ QPointF(s * 0.2, s * 0.44), QPointF(s * 0.2, s * 0.32), QPointF(s * 0.34, s * 0.32) }));
        p.drawPolyline(QPolygonF({ QPointF(s * 0.8, s * 0.56), QPointF(s * 0.8, s * 0.68), QPointF(s * 0.66, s * 0.68) }));
    } else if (name == QLatin1String("crop")) {
        // Two corner brackets crossing: the frame that is cut down.
        p.drawPolyline(QPolygonF({ QPointF(s * 0.3, s * 0.08), QPointF(s * 0.3, s * 0.7), QPointF(s * 0.92, s * 0.7) }));
        p.drawPolyline(QPolygonF({ QPointF(s * 0.08, s * 0.3), QPointF(s * 0.7, s * 0.3), QPointF(s * 0.7, s * 0.92) }));
    } else if (name == QLatin1String("checkmark.circle")) {
        p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.42, s * 0.42);
        p.drawPolyline(QPolygonF({ QPointF(s * 0.3, s * 0.52), QPointF(s * 0.44, s * 0.66), QPointF(s * 0.7, s * 0.36) }));
    } else if (name == QLatin1String("play.slash")) {
        // The play triangle, crossed out: a movie that cannot be played.
        p.setBrush(Qt::black);
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({ QPointF(s * 0.25, s * 0.15), QPointF(s * 0.85, s * 0.5), QPointF(s * 0.25, s * 0.85) }));
        p.setPen(line);
        // Clear erases instead of painting. The band it cuts lies a little below the stroke drawn
        // next: with s = 100, at x = 50, the cut is centred near 58 and the stroke at 50. A
        // transparent gap therefore shows along the stroke's lower side and keeps it apart from
        // the triangle, which would otherwise swallow it, both being one colour in the end.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.drawLine(QPointF(s * 0.08, s * 0.2), QPointF(s * 0.88, s * 0.92));
        // Left on Clear, the stroke itself would be erased too.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setPen(QPen(Qt::black, s * 0.06, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.08, s * 0.12), QPointF(s * 0.92, s * 0.88));
    }
}

QImage render(const QString& name, int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and leftovers in the alpha would show up as part of the
    // shape.
    image.fill(Qt::transparent);
    if (drawn().contains(name)) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        if (name == QLatin1String("rectangle.inset.bottomleading.filled"))
            drawScreenWithBubble(p, pixels);
        else if (name == QLatin1String("dock.rectangle"))
            drawDockRectangle(p, pixels);
        else if (name == QLatin1String("rectangle.dashed.badge.record"))
            drawDashedRecord(p, pixels);
        else
            drawEditorSymbol(p, name, pixels);
        return image;
    }
    const QString file = fileFor(name);
    // Two ways to have no picture: a name that is not in the table, and a theme file that is not
    // installed.
    if (file.isEmpty() || !QFile::exists(file)) {
        logMissingOnce(name);
        return {};
    }
    QImageReader reader(file);
    // Asking for the size before reading lets a vector icon be rasterised at that size rather than
    // scaled afterwards.
    reader.setScaledSize(QSize(pixels, pixels));
    QImage read = reader.read();
    // The file exists but could not be decoded, for example because Qt has no image plugin for
    // SVG.
    if (read.isNull()) {
        logMissingOnce(name);
        return {};
    }
    // pixmap paints onto this image and relies on its alpha, so both sources leave render in the
    // same format.
    return read.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

// Leaves out the symbols drawn in code; the order is that of a hash, so not a fixed one.
QStringList themeNames() { return table().keys(); }

QString fileFor(const QString& name)
{
    // "folder" gives places/folder-symbolic.svg under themeFolder. The path is not tested against
    // the disk here; render does that.
    const auto it = table().constFind(name);
    if (it == table().constEnd())
        return {};
    return themeFolder + *it + QStringLiteral("-symbolic.svg");
}

bool isDrawn(const QString& name) { return drawn().contains(name); }

QPixmap pixmap(const QString& name, double side, const QColor& color, double dpr)
{
    // Shared by all callers and never emptied, so each combination of name, pixel size and colour
    // is rendered once. There is no lock around it.
    static QHash<QString, QPixmap> cache;
    // At least one pixel, since an image of size 0 is null and could not be painted on.
    const int pixels = std::max(1, int(std::lround(side * dpr)));
    // White "play.fill" at side 16 on a display of ratio 2 has the key "play.fill|32|ffffffff".
    // The colour's alpha is part of it, so a translucent variant gets an entry of its own.
    const QString key = QStringLiteral("%1|%2|%3").arg(name).arg(pixels).arg(color.rgba(), 8, 16);
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    QImage image = render(name, pixels);
    QPixmap result;
    if (!image.isNull()) {
        // The shape's coverage, recoloured: source-in keeps only the colour where the shape is.
        QPainter p(&image);
        // The alpha that results is the colour's times the shape's: with a colour of alpha 150, a
        // fully covered pixel gets 150 and a half-covered edge pixel about 75, so edges stay
        // smooth.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
        // Painting must have ended before the image is turned into a pixmap.
        p.end();
        result = QPixmap::fromImage(image);
        result.setDevicePixelRatio(dpr);
    }
    // A null result is stored as well, so a missing symbol does not go back to the disk at each
    // repaint.
    cache.insert(key, result);
    return result;
}

void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color)
{
    // The largest square that fits: a 40×24 rectangle gets a 24 square, centred with 8 free at the
    // left and right.
    const double side = std::min(rect.width(), rect.height());
    if (side <= 0)
        return;
    // Rendering at the target's own pixel ratio keeps symbols sharp on scaled displays; a painter
    // without a device counts as 1.
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = pixmap(name, side, color, dpr);
    if (pm.isNull())
        return;
    // The target is in the painter's units and the source in the pixmap's own pixels, so the whole
    // picture fills the square whatever ratio the pixmap carries.
    painter.drawPixmap(QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side), pm,
                       QRectF(0, 0, pm.width(), pm.height()));
}

} // namespace kestrine::Symbols
