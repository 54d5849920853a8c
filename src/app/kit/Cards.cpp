/*
 * Lays out and paints the framed card and the clickable action row. A layout asks the row for its
 * height at a given width; that wraps the title into what titleWidth leaves beside the symbol and
 * the key, and paintEvent draws the title into the same width. The fonts and insets used for
 * measuring and for painting therefore have to change together, or titles get clipped. Hovering
 * flips a flag and repaints.
 */
#include "app/kit/Cards.h"

#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

namespace kestrine {

Card::Card(QWidget* parent)
    : QWidget(parent)
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(12, 12, 12, 12);
    layout_->setSpacing(10);
    layout_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintPanel(p, QRectF(rect()), Theme::card(), 10, Theme::hairline());
}

CardTitle::CardTitle(const QString& text, QWidget* parent)
    : PlainLabel(text, TextStyle::headline, parent)
{
}

ActionRow::ActionRow(const QString& title, const QString& systemImage, const QString& shortcut, const QColor& tint,
                     std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , symbol_(systemImage)
    , shortcut_(shortcut)
    , tint_(tint)
{
    setText(title);
    setCursor(Qt::ArrowCursor);
    // As high as its title's lines need at the width it is given.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        // Calling an empty std::function throws, so a row made without an action just ignores the
        // click.
        if (action)
            action();
    });
}

void ActionRow::setFill(const QColor& fill)
{
    fill_ = fill;
    update();
}

namespace {

QFont keyFont()
{
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(TextStyles::pointSize(TextStyle::caption));
    return mono;
}

} // namespace

double ActionRow::titleWidth(double rowWidth) const
{
    // The key keeps its room; the title takes the rest, on more lines when it must.
    const double keyWidth = shortcut_.isEmpty() ? 0 : QFontMetricsF(keyFont()).horizontalAdvance(shortcut_) + 8;
    // 24 is the padding of 12 on both sides, 30 the symbol's 20 and a gap of 10: a row 200 wide
    // without a key leaves 146. The floor of 1 keeps the wrapping rectangle valid in a row
    // narrower than its fixed parts.
    return std::max(1.0, rowWidth - 24 - 30 - keyWidth);
}

QSize ActionRow::sizeHint() const
{
    const QFontMetrics fm(TextStyles::font(TextStyle::body));
    return {12 + 20 + 10 + fm.horizontalAdvance(text()) + 10 + 60 + 12, fm.height() + 18};
}

QSize ActionRow::minimumSizeHint() const { return {120, sizeHint().height()}; }

bool ActionRow::hasHeightForWidth() const { return true; }

int ActionRow::heightForWidth(int width) const
{
    const QFontMetrics fm(TextStyles::font(TextStyle::body));
    // The height of 10000 is only room to wrap in; the rectangle that comes back is as high as the
    // lines used.
    const QRect lines = fm.boundingRect(QRect(0, 0, int(titleWidth(width)), 10000), Qt::TextWordWrap, text());
    // One line is as high as the size hint says.
    return std::max(fm.height(), lines.height() > fm.lineSpacing() + 1 ? lines.height() : 0) + 18;
}

void ActionRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Theme::gray();
    fill.setAlphaF(float(fillOpacity()));
    if (fill_)
        fill = *fill_;
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    // The 9 above and below are the 18 that sizeHint and heightForWidth add to the text's height.
    const QRectF inner = QRectF(rect()).adjusted(12, 9, -12, -9);
    Symbols::paint(p, QRectF(inner.left(), inner.top(), 20, inner.height()), symbol_, tint_);
    p.setFont(TextStyles::font(TextStyle::body));
    p.setPen(isEnabled() ? QColor(Qt::white) : QColor(255, 255, 255, 77));
    p.drawText(QRectF(inner.left() + 30, inner.top(), titleWidth(width()), inner.height()),
               Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text());
    if (!shortcut_.isEmpty()) {
        p.setFont(keyFont());
        p.setPen(Theme::secondaryText());
        p.drawText(inner, Qt::AlignVCenter | Qt::AlignRight, shortcut_);
    }
}

void ActionRow::enterEvent(QEnterEvent* event)
{
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ActionRow::leaveEvent(QEvent* event)
{
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace kestrine
