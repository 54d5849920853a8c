/*
 * Works out the scripted pointer's place and button from the host clock alone, with nothing stored
 * between calls, so the same time gives the same answer wherever it is asked, while location() and
 * isLeftButtonDown() each read the clock anew and may describe slightly different moments.
 */
#include "platform/capture/synthetic/SyntheticPointer.h"

#include "platform/capture/HostClock.h"
#include "platform/capture/synthetic/SyntheticScript.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace kestrine::platform::capture {

SyntheticPointer::State SyntheticPointer::state(double hostSeconds) const
{
    const double radius = 0.3 * std::min(screen_.width(), screen_.height());
    // The fraction of the round keeps the angle below a full turn: at 10 s, 1.25 − 1 gives a
    // quarter turn, which is straight below the middle because y grows downward.
    const double angle = 2 * M_PI * (hostSeconds / period - std::floor(hostSeconds / period));
    const QPointF middle(screen_.width() / 2, screen_.height() / 2);
    return {middle + radius * QPointF(std::cos(angle), std::sin(angle)), SyntheticScript::isButtonDown(hostSeconds)};
}

std::optional<QPointF> SyntheticPointer::location() const
{
    return state(HostClock::seconds()).location;
}

bool SyntheticPointer::isLeftButtonDown() const
{
    return state(HostClock::seconds()).leftButtonDown;
}

std::optional<SystemCursorImage> SyntheticCursorSource::current()
{
    return arrow();
}

const SystemCursorImage& SyntheticCursorSource::arrow()
{
    // Drawn on the first call and then shared by reference.
    static const SystemCursorImage picture = [] {
        QImage image(12, 19, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::white);
        painter.drawPolygon(QPolygonF({{1, 1}, {1, 15.5}, {4.5, 12.5}, {7, 18}, {9, 17}, {6.5, 11.5}, {11, 11.5}}));
        // Painting must end before the image is read for the bitmap.
        painter.end();
        SystemCursorImage arrow;
        arrow.size = QSizeF(image.width(), image.height());
        arrow.hotSpot = QPointF(1, 1);
        arrow.bitmap = image::Bitmap::fromQImage(image);
        arrow.serial = 1;
        return arrow;
    }();
    return picture;
}

} // namespace kestrine::platform::capture
