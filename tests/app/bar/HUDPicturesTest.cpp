// Pictures of the recording bar in both of its contents and both modes.
#include "BarFixture.h"

#include "app/kit/Theme.h"

#include <QApplication>

namespace kestrine::test {
namespace {

// Pictures the bar in each pairing of contents and mode, first under the palette in force and then
// under a white application palette, and requires the two pictures to be equal pixel for pixel.
// The first picture is then probed for its height, its fill and its left edge, with positions
// given in points and scaled by the device pixel ratio.
class HUDPicturesTest : public BarFixture {};

TEST_F(HUDPicturesTest, BothBarsInBothModesAreTheBarsFrameAndLookTheSameUnderAnyPalette)
{
    RecorderModel& m = barModel();
    struct Case {
        const char* name;
        bool setup;
        RecordingMode mode;
    };
    for (const Case& c : {Case{"bar-setup-screen", true, RecordingMode::screen},
                          Case{"bar-setup-camera", true, RecordingMode::camera},
                          Case{"bar-recording-screen", false, RecordingMode::screen},
                          Case{"bar-recording-camera", false, RecordingMode::camera}}) {
        SCOPED_TRACE(c.name);
        m.setMode(c.mode);
        m.setDockOpen(c.setup);
        m.setIsRecording(!c.setup);
        m.setCanSwitchScene(!c.setup);
        m.setElapsed(65);
        settle();
        view().resize(view().sizeHint());
        const QImage dark = view().grab().toImage();
        QApplication::setPalette(QPalette(Qt::white));
        view().update();
        const QImage light = view().grab().toImage();
        // The application palette is shared by the whole process, so it must be dark again before
        // the next case.
        QApplication::setPalette(Theme::darkPalette());
        keep(dark, QString::fromLatin1(c.name));
        keep(light, QString::fromLatin1(c.name) + QStringLiteral("-light"));
        EXPECT_TRUE(dark == light);

        const double dpr = dark.devicePixelRatio();
        EXPECT_EQ(dark.height(), qRound(94 * dpr));
        // Inside the bar: the dark fill; on its left edge the purple border.
        const int mid = qRound(47 * dpr);
        // At a ratio of 2 this is row 44, 4 points below the bar's top edge at 18.
        const QPoint inside(dark.width() / 2, qRound((18 + 4) * dpr));
        EXPECT_TRUE(near(dark.pixelColor(inside), QColor::fromRgbF(0.07f, 0.05f, 0.11f), 12))
            << dark.pixelColor(inside).name().toStdString();
        const QColor edge = dark.pixelColor(qRound((18 + 1) * dpr), mid);
        EXPECT_GT(edge.blue(), 200) << edge.name().toStdString();
        // A white or grey edge is bright in blue too; only the lead over green tells purple.
        EXPECT_GT(edge.blue(), edge.green() + 80) << edge.name().toStdString();
    }
}

} // namespace
} // namespace kestrine::test
