#include "app/bar/SelectorView.h"

#include "app/bar/HUDView.h"
#include "core/project/ZoomArea.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kestrine {

// ---- SelectorGeometry ----

QRectF SelectorGeometry::spanned(QPointF a, QPointF b)
{
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()), std::abs(a.y() - b.y()));
}

bool SelectorGeometry::holds(const QRectF& rect, QPointF point)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() && point.y() < rect.bottom();
}

QRectF SelectorGeometry::shownBox(QPointF start, QPointF current, const QRectF& region, double level)
{
    // 1. The dragged area within the region (an empty intersection has no size).
    const QRectF dragged = spanned(start, current).intersected(region);
    // 2. An area.
    if (!dragged.isEmpty() && (dragged.width() >= dragMinimum || dragged.height() >= dragMinimum))
        return ZoomArea::fitted(dragged, region);
    // 3. A click or a small wobble.
    return ZoomArea::box(start, level, region);
}

std::optional<int> SelectorGeometry::chosenScreen(const QRectF& region, const std::vector<QRectF>& screens)
{
    std::optional<int> chosen;
    double largest = -1;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const QRectF overlap = screens[i].intersected(region);
        const double area = overlap.isEmpty() ? 0 : overlap.width() * overlap.height();
        if (area > largest) {
            largest = area;
            chosen = int(i);
        }
    }
    return chosen;
}

bool SelectorGeometry::pickable(const QRectF& region)
{
    return std::isfinite(region.x()) && std::isfinite(region.y()) && std::isfinite(region.width())
           && std::isfinite(region.height()) && region.width() > 0 && region.height() > 0;
}

QRectF SelectorGeometry::textRect(QPointF at, QSizeF size)
{
    return QRectF(at.x() - size.width() / 2, at.y() - size.height(), size.width(), size.height());
}

QRectF SelectorGeometry::capsule(QPointF at, QSizeF size)
{
    return textRect(at, size).adjusted(-12, -4, 12, 4);
}

QPointF SelectorGeometry::labelPlace(const QRectF& box, const QRectF& region)
{
    return QPointF(box.center().x(), std::min(box.bottom() + 34, region.bottom() - 8));
}

QPointF SelectorGeometry::hintPlace(const QRectF& region) { return QPointF(region.center().x(), region.top() + 52); }

// ---- SelectorView ----

namespace {

// The pixels a part touches, rounded outwards with a pixel to spare for smoothing.
QRect touched(const QRectF& part, double outset) { return part.adjusted(-outset, -outset, outset, outset).toAlignedRect().adjusted(-1, -1, 1, 1); }

} // namespace

SelectorView::SelectorView(QWidget* parent)
    : QWidget(parent)
    , font_(HUDStyle::font(13, QFont::DemiBold))
    , metrics_(font_)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

void SelectorView::setRegion(const QRectF& region)
{
    region_ = region;
    drawn_ = drawnParts();
    update();
}

void SelectorView::setBackdrop(const QPixmap& backdrop)
{
    backdrop_ = backdrop;
    update();
}

QSizeF SelectorView::textSize(const QString& text) const
{
    return QSizeF(metrics_.horizontalAdvance(text), metrics_.height());
}

QString SelectorView::hint(double level)
{
    QStringList labels;
    for (double l : ZoomArea::levels)
        labels << (l == level ? QStringLiteral("[") + ZoomArea::label(l) + QStringLiteral("]") : ZoomArea::label(l));
    return QStringLiteral("Click to zoom ") + ZoomArea::label(level)
           + QStringLiteral(" there  \u00b7  or drag over an area  \u00b7  scroll or 1\u20134: ") + labels.join(QLatin1Char(' '))
           + QStringLiteral("  \u00b7  Esc cancels");
}

std::optional<QRectF> SelectorView::box() const
{
    // 1. Hovering.
    if (!start_ || !current_) {
        if (pointer_ && SelectorGeometry::holds(region_, *pointer_))
            return ZoomArea::box(*pointer_, level_, region_);
        return std::nullopt;
    }
    // 2. Pressed: only a press inside the region picks.
    if (!SelectorGeometry::holds(region_, *start_))
        return std::nullopt;
    return SelectorGeometry::shownBox(*start_, *current_, region_, level_);
}

std::optional<QRectF> SelectorView::outlinedDrag() const
{
    if (!start_ || !current_)
        return std::nullopt;
    const QRectF raw = SelectorGeometry::spanned(*start_, *current_);
    if (raw.width() >= SelectorGeometry::dragMinimum || raw.height() >= SelectorGeometry::dragMinimum)
        return raw;
    return std::nullopt;
}

namespace {

// The pixels along a rectangle's edges that a line of `outset` either side of them touches, and
// `inset` further in (where a rounded corner's arc runs).
QRegion edges(const QRectF& rect, double outset, double inset)
{
    const QRect outer = touched(rect, outset);
    const QRectF inner = rect.adjusted(inset, inset, -inset, -inset);
    if (inner.width() <= 2 || inner.height() <= 2)
        return outer;
    return QRegion(outer) - QRegion(inner.toAlignedRect().adjusted(1, 1, -1, -1));
}

} // namespace

SelectorView::Parts SelectorView::drawnParts() const
{
    Parts parts;
    const std::optional<QRectF> shown = box();
    if (!shown)
        return parts;
    parts.area = touched(*shown, 0);
    // The 3-point outline with its 8-point corners.
    parts.lines += edges(*shown, 1.5, 8 + 1.5);
    if (const auto raw = outlinedDrag())
        parts.lines += edges(*raw, 0.75, 0.75);
    const QString label = ZoomArea::label(ZoomArea::level(*shown, region_));
    parts.lines += touched(SelectorGeometry::capsule(SelectorGeometry::labelPlace(*shown, region_), textSize(label)), 0);
    return parts;
}

void SelectorView::changed()
{
    // Where the old and the new box overlap stays clear: only the rest of them is drawn again,
    // with every line and label that was or will be drawn.
    Parts now = drawnParts();
    lastUpdate_ = drawn_.area.xored(now.area) | drawn_.lines | now.lines;
    drawn_ = std::move(now);
    if (!lastUpdate_.isEmpty())
        update(lastUpdate_);
}

void SelectorView::pickLevel(double level)
{
    if (level == level_)
        return;
    // The old hint is wider or narrower than the new one: both are drawn again.
    const QRect oldHint = touched(SelectorGeometry::capsule(SelectorGeometry::hintPlace(region_), textSize(hint(level_))), 0);
    level_ = level;
    if (onLevel)
        onLevel(level);
    changed();
    const QRect newHint = touched(SelectorGeometry::capsule(SelectorGeometry::hintPlace(region_), textSize(hint(level_))), 0);
    lastUpdate_ += oldHint;
    lastUpdate_ += newHint;
    update(oldHint | newHint);
}

void SelectorView::scroll(double delta, bool precise)
{
    // 1.
    scrollSum_ += delta;
    // 2.
    const double threshold = precise ? 24 : 1;
    if (std::abs(scrollSum_) < threshold)
        return;
    // 3.
    const auto& levels = ZoomArea::levels;
    const auto found = std::find(levels.begin(), levels.end(), level_);
    const int index = found == levels.end() ? 1 : int(found - levels.begin());
    // 4.
    const int step = scrollSum_ > 0 ? 1 : -1;
    const int next = std::clamp(index + step, 0, int(levels.size()) - 1);
    // 6. The sum starts again, also at either end of the list.
    scrollSum_ = 0;
    // 5.
    pickLevel(levels[std::size_t(next)]);
}

void SelectorView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        start_ = current_ = event->position();
        changed();
    } else if (event->button() == Qt::RightButton) {
        if (finish)
            finish(std::nullopt);
    }
}

void SelectorView::mouseMoveEvent(QMouseEvent* event)
{
    if (start_ && (event->buttons() & Qt::LeftButton))
        current_ = event->position();
    else if (event->buttons() == Qt::NoButton)
        pointer_ = event->position();
    else
        return;
    changed();
}

void SelectorView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !start_ || !current_ || !finish)
        return;
    current_ = event->position();
    if (SelectorGeometry::holds(region_, *start_))
        finish(SelectorGeometry::shownBox(*start_, *current_, region_, level_));
    else
        finish(std::nullopt);
}

void SelectorView::keyPressEvent(QKeyEvent* event)
{
    // The digits alone or on the keypad.
    const int key = event->key();
    if (key >= Qt::Key_1 && key <= Qt::Key_4) {
        pickLevel(ZoomArea::levels[std::size_t(key - Qt::Key_1)]);
        return;
    }
    if (key == Qt::Key_Escape) {
        if (finish)
            finish(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}

void SelectorView::wheelEvent(QWheelEvent* event)
{
    // A touchpad gives pixels; a wheel gives eighths of a degree, 120 to a notch.
    if (!event->pixelDelta().isNull())
        scroll(event->pixelDelta().y(), true);
    else
        scroll(event->angleDelta().y() / 120.0, false);
    event->accept();
}

void SelectorView::drawLabel(QPainter& painter, const QString& text, QPointF at) const
{
    const QSizeF size = textSize(text);
    const QRectF back = SelectorGeometry::capsule(at, size);
    // Laying out a text that is not to be drawn again costs more than the rest of a repaint.
    if (!painter.clipRegion().intersects(touched(back, 0)))
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.75));
    painter.drawRoundedRect(back, back.height() / 2, back.height() / 2);
    painter.setFont(font_);
    painter.setPen(Qt::white);
    painter.drawText(SelectorGeometry::textRect(at, size), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

void SelectorView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.setRenderHint(QPainter::Antialiasing);
    // 1. The whole screen dimmed.
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.5));
    // 2. The recorded region dimmed less, replacing the first layer.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(region_, QColor::fromRgbF(0, 0, 0, 0.25));
    // 3. The box, clear.
    if (const auto shown = box()) {
        painter.fillRect(*shown, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, 3));
        painter.drawRoundedRect(*shown, 8, 8);
        if (const auto raw = outlinedDrag()) {
            QPen dashes(QColor::fromRgbF(1, 1, 1, 0.8), 1.5);
            // Qt's dashes are in line widths: 6 on, 4 off.
            dashes.setDashPattern({6 / 1.5, 4 / 1.5});
            dashes.setDashOffset(0);
            painter.setPen(dashes);
            painter.drawRect(*raw);
        }
        drawLabel(painter, ZoomArea::label(ZoomArea::level(*shown, region_)), SelectorGeometry::labelPlace(*shown, region_));
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // 4. The hint.
    drawLabel(painter, hint(level_), SelectorGeometry::hintPlace(region_));
    // Without a compositor the still of the screen goes beneath everything drawn.
    if (!backdrop_.isNull()) {
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        painter.drawPixmap(QPointF(0, 0), backdrop_);
    }
}

} // namespace kestrine
