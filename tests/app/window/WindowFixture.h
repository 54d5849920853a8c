#pragma once
// The recorder window's views over a recorder model of fakes (or in its demonstration state),
// with animations off, the dark palette and the style the application uses.
#include "../recorder/RecorderFakes.h"

#include <QImage>
#include <QString>

#include <functional>

class QWidget;

namespace kestrine::test {

class WindowFixture : public RecorderFixture {
protected:
    WindowFixture();
    ~WindowFixture() override;

    // A 1280 × 720 picture: a gradient with a light square, so scaling shows.
    static QImage demoPicture();
    // The model in its demonstration state.
    RecorderModel& demoModel(bool screenMode, bool screenAllowed = true);
    // Writes the picture to KESTRINE_WINDOW_PICTURES/<name>.png when that folder is set.
    static void keep(const QImage& picture, const QString& name);
    // The widget drawn at `scale` device pixels per point.
    static QImage render(QWidget& widget, double scale);
    // Counts paint events of a widget.
    static int countPaints(QObject* widget, const std::function<void()>& during);
};

// Animations on while it lives (the fixture turns them off), for tests of how a change moves.
struct AnimationsOn {
    AnimationsOn();
    ~AnimationsOn();
};

// The opacity a widget is drawn at through its opacity effect (1 without one).
double drawnOpacity(const QWidget* widget);

// The colour distance, each channel within `tolerance`.
bool near(const QColor& a, const QColor& b, int tolerance = 3);

} // namespace kestrine::test
