/*
 * Paints a set of small controls by hand and supplies the text styles, animations, menu helpers
 * and image blur that go with them. Setters store state and ask for a repaint, or for a new layout
 * where the size depends on it, and the paint methods read that state back. Sizes are measured
 * with the same fonts and paddings that painting uses, so the two sides must change together. One
 * process-wide flag turns animations off; code that starts one then jumps to the end or stands
 * still.
 */
#include "app/kit/Kit.h"

#include "app/capture/DeviceCatalog.h"
#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"
#include "core/project/RecordingLibrary.h"
#include "platform/log/AppLog.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QMessageBox>
#include <QMenu>
#include <QStyle>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace kestrine {

// ---- Text styles ----

int TextStyles::pointSize(TextStyle style)
{
    switch (style) {
    case TextStyle::title2: return 17;
    case TextStyle::title3: return 15;
    case TextStyle::headline: return 13;
    case TextStyle::body: return 13;
    case TextStyle::callout: return 12;
    case TextStyle::subheadline: return 11;
    case TextStyle::caption: return 10;
    case TextStyle::caption2: return 10;
    }
    // Reached only by a value outside the listed styles. Without a default case the compiler can
    // warn when a new style has no size.
    return 13;
}

QFont TextStyles::font(TextStyle style, std::optional<QFont::Weight> weight)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    // The number is set as pixels, so the text doesn't grow with the screen's logical DPI as a
    // point size would.
    f.setPixelSize(pointSize(style));
    f.setWeight(weight.value_or(style == TextStyle::headline ? QFont::DemiBold : QFont::Normal));
    return f;
}

// ---- Animations ----

namespace {
// Read when an animation starts, so turning it off doesn't stop one that is already running.
bool animationsOn = true;
}

bool Animations::enabled() { return animationsOn; }
void Animations::setEnabled(bool on) { animationsOn = on; }

void Animations::run(QObject* owner, double seconds, std::function<void(double)> step)
{
    // Here the step runs before this call returns, so whatever it touches has to be ready
    // beforehand.
    if (!animationsOn || seconds <= 0) {
        step(1);
        return;
    }
    auto* animation = new QVariantAnimation(owner);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(int(seconds * 1000));
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // The owner is both parent and context: when it is destroyed the animation goes with it, and
    // no step reaches a dead object.
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                     [step](const QVariant& v) { step(v.toDouble()); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

Tween::Tween(double value, double seconds, QEasingCurve::Type curve, QObject* parent)
    : QObject(parent)
    , value_(value)
    , target_(value)
    , animation_(new QVariantAnimation(this))
{
    animation_->setDuration(int(std::lround(seconds * 1000)));
    animation_->setEasingCurve(curve);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // Setting the start or end value of a stopped animation can also send valueChanged.
        // Letting that through would make the value jump before the run begins.
        if (animation_->state() != QAbstractAnimation::Running)
            return;
        value_ = v.toDouble();
        emit moved(value_);
    });
    // Ends on the target itself instead of an interpolated value. Stopping midway in setTarget
    // doesn't send finished, so a change of target causes no jump to the end.
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        value_ = target_;
        emit moved(value_);
    });
}

void Tween::setTarget(double target)
{
    // Asking again for the current target changes nothing, whether the run is under way or over,
    // so repeated calls don't restart the curve.
    if (target == target_ && (animation_->state() == QAbstractAnimation::Running || value_ == target))
        return;
    target_ = target;
    animation_->stop();
    // With nothing to animate, moved is sent from within this call, so listeners have to be
    // connected before it.
    if (!Animations::enabled() || animation_->duration() <= 0 || value_ == target) {
        value_ = target;
        emit moved(value_);
        return;
    }
    // A new target starts from where the value is now: turned back at 0.4, a fade goes from 0.4 to
    // 0 over the full duration.
    animation_->setStartValue(value_);
    animation_->setEndValue(target);
    animation_->start();
}

QVariantAnimation* Tween::animation() const
{
    return animation_->state() == QAbstractAnimation::Running ? animation_ : nullptr;
}

// The widget starts out transparent and isn't shown here: the caller shows it and sets the target
// to 1. The effect and the tween belong to the widget and die with it.
Tween* fadeTween(QWidget* widget, double seconds)
{
    auto* opacity = new QGraphicsOpacityEffect(widget);
    opacity->setOpacity(0);
    widget->setGraphicsEffect(opacity);
    auto* fade = new Tween(0, seconds, QEasingCurve::OutCubic, widget);
    QObject::connect(fade, &Tween::moved, widget, [widget, opacity, fade](double value) {
        // The first frame of a fade in can be 0 too; its target is 1, though, so the test below
        // doesn't hide the widget.
        opacity->setOpacity(value);
        // Gone once faded out, so it never covers what lies under it.
        if (value <= 0 && fade->target() <= 0)
            widget->hide();
    });
    return fade;
}

// Three box passes each way: close to a Gaussian of the radius, in time independent of it.
void blurImage(QImage& image, double radius)
{
    if (radius < 0.5 || image.isNull())
        return;
    // This format packs four channels of 8 bits into each quint32, as the passes expect.
    // Premultiplied colours can be averaged without transparent pixels bleeding their colour into
    // the result.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    // The box reaches r pixels to each side: a radius of 10 gives r = 6, so a box 13 wide.
    const int r = std::max(1, int(std::lround(radius / 1.7)));
    // Each pass writes over the pixels it reads, so it works from a copy of the row or column. The
    // longer side gives room for either.
    std::vector<quint32> line(size_t(std::max(w, h)));
    auto pass = [&](quint32* base, int count, int step) {
        for (int i = 0; i < count; ++i)
            line[size_t(i)] = base[ptrdiff_t(i) * step];
        long sum[4] = { 0, 0, 0, 0 };
        auto add = [&](quint32 px, int sign) {
            sum[0] += sign * long(px & 0xff);
            sum[1] += sign * long((px >> 8) & 0xff);
            sum[2] += sign * long((px >> 16) & 0xff);
            sum[3] += sign * long(px >> 24);
        };
        // Beyond the ends the edge pixel repeats, so the borders don't darken and the divisor
        // stays the same everywhere.
        auto at = [&](int i) { return line[size_t(std::clamp(i, 0, count - 1))]; };
        for (int i = -r; i <= r; ++i)
            add(at(i), 1);
        const long n = 2 * r + 1;
        for (int i = 0; i < count; ++i) {
            // A sum is at most 255 * n, so each channel fits its 8 bits. Rounding down in all four
            // keeps a colour from exceeding its alpha, which premultiplied pixels require.
            base[ptrdiff_t(i) * step] = quint32(sum[0] / n) | quint32(sum[1] / n) << 8 | quint32(sum[2] / n) << 16
                                        | quint32(sum[3] / n) << 24;
            // Slides the window on by one: with r = 1, after pixel 0 is written, pixel 2 comes in
            // and the repeated edge at -1 goes out.
            add(at(i + r + 1), 1);
            add(at(i - r), -1);
        }
    };
    // bits() detaches the image, so other QImage copies that shared its data keep their pixels.
    auto* bits = reinterpret_cast<quint32*>(image.bits());
    const int stride = int(image.bytesPerLine() / 4);
    for (int k = 0; k < 3; ++k) {
        for (int y = 0; y < h; ++y)
            pass(bits + ptrdiff_t(y) * stride, w, 1);
        for (int x = 0; x < w; ++x)
            pass(bits + x, h, stride);
    }
}

namespace {
// Unset leaves the answer to the device catalog; a set value wins over it, whether true or false.
std::optional<bool> attachedOverride;
}

bool AttachedDevices::offered() { return attachedOverride.value_or(DeviceCatalog::attachedDevicesPossible()); }
void AttachedDevices::setOffered(std::optional<bool> offered) { attachedOverride = offered; }

// Qt takes a single & in a menu text as the mark of a mnemonic and doesn't show it. Doubled it is
// drawn as one: "Q&A" becomes "Q&&A". sectionHeadingsWidth undoes this before it measures.
QString menuText(const QString& text)
{
    QString t = text;
    return t.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

int sectionHeadingsWidth(const QMenu& menu)
{
    int widest = 0;
    for (QAction* action : menu.actions()) {
        // A section heading is a separator that has text; plain separators and hidden headings
        // don't count.
        if (!action->isSeparator() || action->text().isEmpty() || !action->isVisible())
            continue;
        // What the action's font sets itself wins, and the menu's font fills in the rest.
        const QFont font = action->font().resolve(menu.font());
        QString text = action->text();
        text.replace(QStringLiteral("&&"), QStringLiteral("&"));
        widest = std::max(widest, QFontMetrics(font).horizontalAdvance(text));
    }
    if (widest == 0)
        return 0;
    // The heading's inset on each side within its row, and the menu's frame and margins.
    QStyle* style = menu.style();
    const int inset = 8;
    const int frame = style->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, &menu)
                      + style->pixelMetric(QStyle::PM_MenuHMargin, nullptr, &menu);
    // A heading 100 wide in a menu with a frame of 3 comes to 100 + 16 + 6 + 2 = 124.
    return widest + 2 * inset + 2 * frame + 2;
}

void fitSectionHeadings(QMenu* menu)
{
    // Measured at each opening, so headings added, renamed or hidden since the last one are
    // counted. Without headings the minimum is 0 and the menu keeps its natural width.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
        menu->setMinimumWidth(sectionHeadingsWidth(*menu));
    });
}

// ---- PlainLabel ----

PlainLabel::PlainLabel(const QString& text, TextStyle style, QWidget* parent, std::optional<QFont::Weight> weight)
    : QLabel(parent)
{
    // Text with tags in it, such as a file name, shows literally instead of being rendered as rich
    // text.
    setTextFormat(Qt::PlainText);
    setFont(TextStyles::font(style, weight));
    setColor(Qt::white);
    setText(text);
}

void PlainLabel::setColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    // The call before this one sets the colour for all groups, so the disabled one has to come
    // second. It has half the alpha: 255 becomes 127.
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(color.red(), color.green(), color.blue(), color.alpha() / 2));
    setPalette(p);
}

void PlainLabel::setElideMiddle(bool on)
{
    elide_ = on;
    // Elided text is a single line. Turning eliding off again doesn't bring the word wrap back.
    if (on)
        setWordWrap(false);
    updateGeometry();
    update();
}

// QLabel::setText isn't virtual, so text set through a QLabel pointer would miss full_, which
// eliding and the size hints read.
void PlainLabel::setText(const QString& text)
{
    full_ = text;
    QLabel::setText(text);
    if (elide_)
        updateGeometry();
}

QString PlainLabel::shownText() const
{
    if (!elide_)
        return full_;
    QString one = full_;
    one.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Cut to the width of the moment, so the result changes with each resize while full_ stays
    // whole.
    return fontMetrics().elidedText(one, Qt::ElideMiddle, width());
}

QSize PlainLabel::minimumSizeHint() const
{
    if (!elide_)
        return QLabel::minimumSizeHint();
    // Room for two ellipses is enough, which lets a layout squeeze the label far below its text's
    // width.
    return { fontMetrics().horizontalAdvance(QStringLiteral("……")), fontMetrics().height() };
}

QSize PlainLabel::sizeHint() const
{
    if (!elide_)
        return QLabel::sizeHint();
    // One line: line breaks show as spaces.
    QString one = full_;
    one.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return { fontMetrics().horizontalAdvance(one) + 2, fontMetrics().height() };
}

void PlainLabel::resizeEvent(QResizeEvent* event) { QLabel::resizeEvent(event); }

void PlainLabel::paintEvent(QPaintEvent* event)
{
    if (!elide_) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, QPalette::WindowText));
    // Only the vertical part of the label's alignment is kept; the text starts at the leading edge
    // whatever the horizontal part says.
    p.drawText(rect(), int(alignment() & ~Qt::AlignHorizontal_Mask) | Qt::AlignLeading | Qt::TextSingleLine, shownText());
}

// ---- SymbolView ----

SymbolView::SymbolView(const QString& name, double side, const QColor& color, QWidget* parent)
    : QWidget(parent), name_(name), side_(side), color_(color)
{
    // Rounded up, so a side of 12.5 gets 13 pixels and the symbol isn't cut off.
    setFixedSize(int(std::ceil(side)), int(std::ceil(side)));
    // Presses pass through to the widget beneath, so a symbol laid on a button doesn't swallow its
    // clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setSymbol(const QString& name)
{
    if (name == name_)
        return;
    name_ = name;
    update();
}

void SymbolView::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

QSize SymbolView::sizeHint() const { return size(); }

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    Symbols::paint(p, rect(), name_, color_);
}

// ---- Switch ----

Switch::Switch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void Switch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.45);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? Theme::accent() : QColor::fromRgbF(1, 1, 1, 0.22f));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    // The knob keeps 1.5 free all round: in a switch 20 high the track is 19 and the knob 16.
    const double d = r.height() - 3;
    const double x = isChecked() ? r.right() - 1.5 - d : r.left() + 1.5;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, r.top() + 1.5, d, d));
}

// ---- Spinner ----

Spinner::Spinner(double side, QWidget* parent) : QWidget(parent), side_(side), timer_(new QTimer(this))
{
    setFixedSize(int(std::ceil(side)), int(std::ceil(side)));
    // Twelve steps of 80 ms make a turn in just under a second.
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 12;
        update();
    });
}

QSize Spinner::sizeHint() const { return size(); }

void Spinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The timer runs only while the spinner is visible; with animations off the spokes are drawn
    // but stand still.
    if (Animations::enabled())
        timer_->start();
}

void Spinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_->stop();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    const double r = side_ / 2;
    for (int i = 0; i < 12; ++i) {
        // Adding 12 keeps the remainder from going negative. At step 2 spoke 2 has age 0 and is
        // the brightest, while spoke 3 has age 11 and is the faintest, so the bright spoke travels
        // clockwise.
        const int age = (step_ - i + 12) % 12;
        QColor c(Qt::white);
        c.setAlphaF(float(1.0 - age / 13.0) * 0.85f);
        p.setPen(QPen(c, std::max(1.5, side_ / 10), Qt::SolidLine, Qt::RoundCap));
        // Angles count clockwise from the top: spoke 3 gives a sine of 1 and a cosine of 0 and
        // points right.
        const double a = i * M_PI / 6;
        p.drawLine(QPointF(std::sin(a) * r * 0.5, -std::cos(a) * r * 0.5),
                   QPointF(std::sin(a) * r * 0.9, -std::cos(a) * r * 0.9));
    }
}

// ---- FilledButton ----

FilledButton::FilledButton(const QString& text, Look look, QWidget* parent) : QAbstractButton(parent), look_(look)
{
    setText(text);
    font_ = TextStyles::font(TextStyle::body, QFont::Medium);
    fill_ = look == Look::prominent ? Theme::accent() : look == Look::bordered ? QColor::fromRgbF(1, 1, 1, 0.12f) : Qt::transparent;
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void FilledButton::setTextStyle(TextStyle style, QFont::Weight weight)
{
    font_ = TextStyles::font(style, weight);
    updateGeometry();
    update();
}

void FilledButton::setStretched(bool on)
{
    setSizePolicy(on ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize FilledButton::sizeHint() const
{
    const QFontMetrics fm(font_);
    // The symbol takes a square as high as the text and a gap of 6. paintEvent works out the same
    // sum to centre the two together.
    const int symbol = symbol_.isEmpty() ? 0 : fm.height() + 6;
    return { fm.horizontalAdvance(text()) + symbol + 2 * padH_, fm.height() + 2 * padV_ };
}

void FilledButton::enterEvent(QEnterEvent* event)
{
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void FilledButton::leaveEvent(QEvent* event)
{
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void FilledButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.45);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = fill_;
    // A transparent fill has nothing to darken, so a plain button falls through to its hover chip
    // even while it is pressed.
    if (isDown() && fill.alpha() > 0)
        fill = fill.darker(120);
    else if (hover_ && look_ == Look::plain)
        fill = Theme::chip();
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, 6, 6);
    p.setFont(font_);
    const QFontMetrics fm(font_);
    const int symbol = symbol_.isEmpty() ? 0 : fm.height() + 6;
    const int content = fm.horizontalAdvance(text()) + symbol;
    double x = r.center().x() - content / 2.0;
    if (!symbol_.isEmpty()) {
        Symbols::paint(p, QRectF(x, r.center().y() - fm.height() / 2.0, fm.height(), fm.height()), symbol_, Qt::white);
        x += symbol;
    }
    p.setPen(Qt::white);
    // AlignAbsolute keeps a right-to-left layout from mirroring the alignment, since x has already
    // been moved past the symbol.
    p.drawText(QRectF(x, r.top(), content - symbol + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::AlignAbsolute | Qt::TextSingleLine,
               text());
}

// ---- SegmentButtons ----

SegmentButtons::SegmentButtons(QStringList labels, int selected, QWidget* parent)
    : QWidget(parent), labels_(std::move(labels)), selected_(selected)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Sends no signal; chosen comes only from a press, so a caller can follow its own state here
// without an echo.
void SegmentButtons::setSelected(int index)
{
    if (index == selected_)
        return;
    selected_ = index;
    update();
}

void SegmentButtons::setLabels(const QStringList& labels)
{
    if (labels == labels_)
        return;
    labels_ = labels;
    updateGeometry();
    update();
}

// Sizing, painting and finding the pressed button all go through this, so they can't drift apart.
QRect SegmentButtons::optionRect(int index) const
{
    // Padding 2 around the row, 2 between buttons, each at least 30 wide with 6 and 4 of padding.
    int x = 2;
    // Measured in the bold font whichever button is selected, so the row doesn't shift when the
    // selection moves.
    const QFont bold = TextStyles::font(TextStyle::callout, QFont::DemiBold);
    const QFontMetrics fm(bold);
    for (int i = 0; i < labels_.size(); ++i) {
        // A label 40 wide gets a button of 52; one 10 wide is raised to 30.
        const int w = std::max(30, fm.horizontalAdvance(labels_[i]) + 12);
        if (i == index)
            return { x, 2, w, fm.height() + 8 };
        x += w + 2;
    }
    // An index out of range gives an empty rectangle, which contains no point.
    return {};
}

QSize SegmentButtons::sizeHint() const
{
    const QRect last = optionRect(int(labels_.size()) - 1);
    // QRect::right() is the last pixel inside, so 1 leads to the edge and 2 adds the padding.
    // Without labels the hint comes to 2 by 2.
    return { last.right() + 1 + 2, last.bottom() + 1 + 2 };
}

void SegmentButtons::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor secondary = Theme::gray();
    secondary.setAlphaF(0.15f);
    p.setBrush(secondary);
    p.drawRoundedRect(QRectF(rect()), 7, 7);
    for (int i = 0; i < labels_.size(); ++i) {
        const QRect r = optionRect(i);
        const bool on = i == selected_;
        if (on) {
            QColor fill = Theme::gray();
            fill.setAlphaF(0.35f);
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(r), 5, 5);
        }
        p.setFont(TextStyles::font(TextStyle::callout, on ? QFont::DemiBold : QFont::Normal));
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, labels_[i]);
    }
}

void SegmentButtons::mousePressEvent(QMouseEvent* event)
{
    // A press on the padding or between buttons does nothing, while one on the selected button
    // sends chosen again.
    for (int i = 0; i < labels_.size(); ++i)
        if (optionRect(i).contains(event->position().toPoint())) {
            setSelected(i);
            emit chosen(i);
            return;
        }
}

// ---- TextButton ----

TextButton::TextButton(const QColor& color, QWidget* parent) : QToolButton(parent), color_(color)
{
    // A menu set on the button opens on the press itself, without the delay of holding it down.
    setPopupMode(QToolButton::InstantPopup);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TextButton::sizeHint() const
{
    // Uses the caption font that paintEvent draws with, not the widget's own font, which may
    // differ.
    const QFontMetrics fm(TextStyles::font(TextStyle::caption));
    return { fm.horizontalAdvance(text()) + 4, fm.height() + 2 };
}

QWidget* dividerLine(Qt::Orientation orientation, QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("divider"));
    // A plain QWidget doesn't paint its palette's Window colour unless this is on, and the line
    // would stay invisible.
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, QColor(255, 255, 255, 26));
    line->setPalette(p);
    if (orientation == Qt::Vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    return line;
}

// Equal distances along the track multiply the scale by equal factors: with a top of 4 the middle
// stands for 2, not 2.5. The top has to be above 1, or its logarithm is no use as a divisor.
LogSlider::LogSlider(double top, QWidget* parent) : QSlider(Qt::Horizontal, parent), top_(top)
{
    setRange(0, steps);
    connect(this, &QSlider::valueChanged, this, [this] { emit scaleMoved(scale()); });
}

double LogSlider::scale() const
{
    // The right end is e^(ln top) itself, not a product that could miss it by a rounding.
    const double ln = std::log(top_);
    return value() == steps ? std::exp(ln) : std::exp(ln * value() / steps);
}

void LogSlider::setScale(double scale)
{
    const double ln = std::log(top_);
    // Scales of 1 and below go to the left end, which also keeps zero and negatives away from the
    // logarithm; those above the top go to the right end.
    const double place = scale > 1 ? std::log(std::min(scale, top_)) / ln : 0;
    // Without this, placing the handle from code would send scaleMoved as if the user had dragged
    // it.
    const QSignalBlocker quiet(this);
    setValue(int(std::lround(place * steps)));
}

// QToolButton's own painting is left out, so the button shows neither a frame nor a menu arrow.
void TextButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(TextStyles::font(TextStyle::caption));
    p.setPen(isDown() ? color_.darker(140) : color_);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

// ---- Panels ----

void paintPanel(QPainter& painter, const QRectF& rect, const QColor& fill, double radius, const QColor& border)
{
    // The caller's pen, brush and render hints come back at the end, so a panel can be painted in
    // the middle of other drawing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(border.alpha() ? QPen(border, 1) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(r, radius, radius);
    painter.restore();
}

QString recordingsParentName()
{
    // The inner step drops the last part of the path and the outer one takes the name of what is
    // left: /a/b/c gives b.
    return QFileInfo(QFileInfo(RecordingLibrary::defaultDirectory()).absolutePath()).fileName();
}

Panel::Panel(const QColor& fill, double radius, QWidget* parent) : QWidget(parent), fill_(fill), radius_(radius) {}

void Panel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // paintPanel draws one pixel less than the full height, so half of that makes the ends round:
    // a height of 31 gives a radius of 15.
    paintPanel(p, rect(), fill_, capsule_ ? (height() - 1) / 2.0 : radius_, border_);
}

// ---- Notices ----

QWidget* showFolderFailure(const QUrl& folder)
{
    const QString path = folder.isLocalFile() ? folder.toLocalFile() : folder.toString();
    AppLog::write(QStringLiteral("files: couldn't open the folder ") + path);
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Kestrine"), QStringLiteral("Couldn’t open the folder."),
                                QMessageBox::Ok, QApplication::activeWindow());
    box->setObjectName(QStringLiteral("folderFailure"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(path);
    // The box deletes itself when closed, so the returned pointer is good only until then.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Shown without blocking: the function returns while the notice is still open.
    box->setWindowModality(Qt::NonModal);
    box->show();
    return box;
}

// ---- Popover ----

Popover::Popover(QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setPalette(Theme::darkPalette());
    auto* layout = new QVBoxLayout(this);
    // The larger bottom margin keeps the content out of the strip where the arrow is drawn.
    layout->setContentsMargins(1, 1, 1, 1 + arrowHeight);
}

// Takes over the content and deletes the one before it, so each call needs a fresh widget.
void Popover::present(QWidget* content, QWidget* anchor)
{
    if (content_) {
        layout()->removeWidget(content_);
        // Deleted later instead of at once, because the call may come from a handler of the old
        // content.
        content_->deleteLater();
    }
    content_ = content;
    content->setParent(this);
    layout()->addWidget(content);
    adjustSize();
    // Only the current anchor is watched; otherwise an earlier one would go on moving the popover.
    if (anchor_)
        anchor_->removeEventFilter(this);
    anchor_ = anchor;
    anchor->installEventFilter(this);
    // Placed before it shows, so it doesn't appear in its old spot first.
    place();
    show();
    // Wrapped texts know their height once the frame has its width.
    adjustSize();
    place();
}

void Popover::place()
{
    if (!anchor_)
        return;
    // Above the anchor, its centre over the anchor's centre, kept on the anchor's screen; the
    // arrow stays over the anchor when the card is pushed aside, short of the card's corners.
    const QPoint top = anchor_->mapToGlobal(QPoint(anchor_->width() / 2, 0));
    QPoint at(top.x() - width() / 2, top.y() - height());
    if (QScreen* screen = anchor_->screen()) {
        const QRect area = screen->availableGeometry();
        // right() is the last pixel, hence the 1. A popover wider than the screen would turn the
        // bounds round, which std::clamp doesn't allow; the max then lines it up with the left
        // edge.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - width())));
        at.setY(std::max(at.y(), area.top()));
    }
    move(at);
    const double inset = 10 + arrowHalfWidth;
    // Keeps the arrow's base clear of the rounded corners. In a popover narrower than two insets
    // both bounds become the middle, so they stay in order.
    arrowX_ = std::clamp(double(top.x() - at.x()), std::min(inset, width() / 2.0), std::max(width() - inset, width() / 2.0));
    update();
}

bool Popover::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == anchor_ && isVisible() && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        place();
    // The event is passed on, not consumed, so the anchor still handles its own moves and resizes.
    return QWidget::eventFilter(watched, event);
}

QPainterPath Popover::outline() const
{
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5 - arrowHeight);
    QPainterPath path;
    path.addRoundedRect(card, 10, 10);
    QPainterPath arrow;
    // The arrow starts 1 above the card's edge so the shapes overlap and unite into a single
    // outline, with no border line across the arrow's base.
    arrow.moveTo(arrowX_ - arrowHalfWidth, card.bottom() - 1);
    arrow.lineTo(arrowX_, height() - 0.5);
    arrow.lineTo(arrowX_ + arrowHalfWidth, card.bottom() - 1);
    arrow.closeSubpath();
    return path.united(arrow);
}

void Popover::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Theme::hairline(), 1));
    p.setBrush(Theme::card());
    p.drawPath(outline());
}

void Popover::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Content that grows while shown would push the arrow's tip off the anchor. place only moves
    // the popover, so this doesn't set off another resize.
    place();
}

void Popover::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Sent for every hide, whether by a press outside or from code, so listeners need only this
    // one signal.
    emit closed();
}

} // namespace kestrine
