/*
 * Paints the splash from a single number, progress_. The first show event either sets it to 1 or
 * starts an animation that feeds it and asks for a repaint at each step. The paint event derives
 * the opacity, the icon's scale and the texts' rise from it, and fetches the icon anew each time.
 */
#include "app/looks/SplashView.h"

#include "app/kit/Kit.h"
#include "app/kit/Theme.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QRadialGradient>
#include <QVariantAnimation>

#include <cmath>

namespace kestrine {

QImage applicationIcon(int pixels)
{
    // An icon the application was given (the picture renderers set one from a file) comes first.
    const QIcon given = QGuiApplication::windowIcon();
    if (!given.isNull()) {
        const QImage image = given.pixmap(QSize(pixels, pixels)).toImage();
        if (!image.isNull())
            return image;
    }
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString& base : { dir, dir + QStringLiteral("/..") }) {
        const QString path = base + QStringLiteral("/resources/kestrine.svg");
        // With the program in /opt/app/bin this tries /opt/app/bin/resources, then
        // /opt/app/resources; a file that is there but cannot be read also leads on to the next
        // place.
        if (!QFileInfo(path).isFile())
            continue;
        QImageReader reader(path);
        // Set before reading, so the drawing is rendered at the wanted size instead of being
        // scaled as a bitmap afterwards.
        reader.setScaledSize(QSize(pixels, pixels));
        const QImage image = reader.read();
        if (!image.isNull())
            return image;
    }
    return {};
}

SplashView::SplashView(QWidget* parent) : QWidget(parent)
{
    // The name is only painted, so assistive tools need it as text.
    setAccessibleName(QStringLiteral("Kestrine"));
    // Only the integer 1 turns this on; an unset or non-numeric variable reads as 0.
    reduceMotion_ = qEnvironmentVariableIntValue("KESTRINE_REDUCE_MOTION") == 1;
}

void SplashView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shown_)
        return;
    // A widget gets a show event each time it is shown again; this flag keeps the entrance to the
    // first.
    shown_ = true;
    if (!Animations::enabled()) {
        progress_ = 1;
        update();
        return;
    }
    // A spring of response 0.55 s and damping 0.78: a slight overshoot, settled in about 0.6 s.
    auto* spring = new QVariantAnimation(this);
    spring->setStartValue(0.0);
    spring->setEndValue(1.0);
    spring->setDuration(600);
    QEasingCurve curve(QEasingCurve::OutBack);
    // With 0.6 the curve peaks at about 1.0125 three quarters of the way through, then settles at
    // 1, so progress_ briefly exceeds 1.
    curve.setOvershoot(0.6);
    spring->setEasingCurve(curve);
    connect(spring, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toDouble();
        update();
    });
    spring->start(QAbstractAnimation::DeleteWhenStopped);
}

void SplashView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), Theme::canvas());
    const QPointF centre = QRectF(rect()).center();
    QRadialGradient glow(centre, 420);
    glow.setColorAt(0, QColor::fromRgbF(0.49f, 0.36f, 1.0f, 0.28f));
    glow.setColorAt(1, QColor::fromRgbF(0.49f, 0.36f, 1.0f, 0));
    p.fillRect(rect(), glow);

    const double t = progress_;
    // Clamped because of the overshoot; the icon's scale below uses the raw value and so keeps the
    // slight bounce.
    const double opacity = std::clamp(t, 0.0, 1.0);
    const QFont title = [] {
        QFont f = TextStyles::font(TextStyle::body, QFont::Bold);
        f.setPixelSize(34);
        f.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
        return f;
    }();
    const QFont tag = TextStyles::font(TextStyle::callout);
    const double textHeight = QFontMetrics(title).height() + 6 + QFontMetrics(tag).height();
    const double total = 148 + 18 + textHeight;
    const double top = centre.y() - total / 2;

    // The icon with its coloured shadow, growing from 0.82 unless motion is reduced.
    const double scale = reduceMotion_ ? 1.0 : 0.82 + 0.18 * t;
    p.save();
    p.setOpacity(opacity);
    // Moves the origin to the icon's centre, 74 being half of 148, so the scaling grows it evenly
    // from there.
    p.translate(centre.x(), top + 74);
    p.scale(scale, scale);
    const double dpr = devicePixelRatioF();
    // Asks for device pixels: at a ratio of 2 a 296 pixel image fills the 148 points and stays
    // sharp.
    const QImage icon = applicationIcon(int(std::lround(148 * dpr)));
    // Draws from the largest ring inwards. Opacity rises from about 0.026 at ring 6 to 0.157 at
    // ring 1, and the overlapping layers add up to a soft edge, shifted 8 down.
    for (int ring = 6; ring >= 1; --ring) {
        QColor shade = QColor::fromRgbF(0.49f, 0.36f, 1.0f, float(0.55 / 6 * (7 - ring) / 3.5));
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        const double grow = ring * 5.0;
        p.drawRoundedRect(QRectF(-74 - grow, -74 - grow + 8, 148 + 2 * grow, 148 + 2 * grow), 34 + grow, 34 + grow);
    }
    if (!icon.isNull())
        p.drawImage(QRectF(-74, -74, 148, 148), icon);
    p.restore();

    // The texts, rising 8 points into place unless motion is reduced.
    const double rise = reduceMotion_ ? 0 : 8 * (1 - std::clamp(t, 0.0, 1.0));
    p.setOpacity(opacity);
    double y = top + 148 + 18 + rise;
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, y, width(), QFontMetrics(title).height()), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("Kestrine"));
    y += QFontMetrics(title).height() + 6;
    p.setFont(tag);
    p.setPen(Theme::secondaryText());
    p.drawText(QRectF(0, y, width(), QFontMetrics(tag).height()), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("Screen recordings that look edited"));
}

} // namespace kestrine
