/*
 * Sets the application-wide state the window tests draw in, and turns widgets into images,
 * opacities and paint counts they can check. The constructor switches animations off and sets
 * style and palette before a test body builds its widgets. The destructor only switches animations
 * back on; style and palette stay set. AnimationsOn flips the same shared switch for a scope
 * inside a test.
 */
#include "WindowFixture.h"

#include "support/TestPictures.h"

#include "app/kit/Kit.h"
#include "app/kit/Theme.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QStyleFactory>
#include <QWidget>

namespace kestrine::test {

namespace {

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False passes the event on, so the widget still paints as usual while it is counted.
        return false;
    }
};

} // namespace

WindowFixture::WindowFixture()
{
    Animations::setEnabled(false);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(Theme::darkPalette());
}

WindowFixture::~WindowFixture() { Animations::setEnabled(true); }

QImage WindowFixture::demoPicture()
{
    QImage image(1280, 720, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 1280, 720);
    g.setColorAt(0, QColor(40, 80, 160));
    g.setColorAt(1, QColor(160, 60, 120));
    p.fillRect(image.rect(), g);
    p.fillRect(QRect(540, 260, 200, 200), QColor(230, 230, 230));
    return image;
}

RecorderModel& WindowFixture::demoModel(bool screenMode, bool screenAllowed)
{
    model().loadDemoState(demoPicture(), screenMode, screenAllowed);
    return model();
}

void WindowFixture::keep(const QImage& picture, const QString& name) { keepPicture(picture, name); }

AnimationsOn::AnimationsOn() { Animations::setEnabled(true); }
// Leaves animations off whatever they were before, which is the fixture's own state.
AnimationsOn::~AnimationsOn() { Animations::setEnabled(false); }

double drawnOpacity(const QWidget* widget)
{
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(widget->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

QImage WindowFixture::render(QWidget& widget, double scale)
{
    QImage image((QSizeF(widget.size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    // Set before drawing, so the widget paints in its own points: 1200 × 800 at scale 2 fills 2400
    // × 1600 pixels.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

int WindowFixture::countPaints(QObject* widget, const std::function<void()>& during)
{
    PaintCounter counter;
    widget->installEventFilter(&counter);
    // Only paints delivered inside the callback count; update() merely queues one, so the callback
    // has to let events run.
    during();
    widget->removeEventFilter(&counter);
    return counter.paints;
}

bool near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace kestrine::test
