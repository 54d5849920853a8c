// The desktop picture the editor draws a wallpaper background with, from this system's own
// services: the main display's picture (GNOME's setting, in GIO's memory backend) on a private
// X server, read once for each model.
#include "app/editor/EditorModel.h"

#include "support/DesktopSetting.h"
#include "support/EnvironmentGuard.h"
#include "support/PrivatePulse.h"
#include "support/ScratchDir.h"
#include "support/X11Fixtures.h"

#include "EditorTestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace kestrine;
using namespace kestrine::test;

namespace {

const LookStyle wallpaperLook{BackgroundKind::wallpaper(), CardStyle{}, ZoomSpeed::fast, MotionBlur::low};

QColor colourOf(const platform::image::Bitmap& bitmap)
{
    const std::uint8_t* p = bitmap.pixel(bitmap.width() / 2, bitmap.height() / 2);
    return QColor(p[0], p[1], p[2]);
}

TEST(EditorWallpaper, TheMainDisplaysDesktopPictureIsReadOnceForEachModel)
{
    const auto desktop = DesktopSetting::make();
    if (!desktop)
        GTEST_SKIP() << "GNOME's settings schemas are not installed";
    const auto server = PrivateXvfb::start(QStringLiteral("1280x800x24"));
    if (!server) {
        if (missingComponentFails())
            FAIL() << "Xvfb did not start";
        GTEST_SKIP() << "no Xvfb";
    }
    EnvironmentGuard display("DISPLAY", QString::fromStdString(server->display()));
    ScratchDir dir;
    const auto picture = [&](const QString& name, QColor colour) {
        QImage image(4000, 3000, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir.path() + "/" + name;
        EXPECT_TRUE(image.save(path));
        return path;
    };
    desktop->setPicture(picture("red.png", QColor(200, 40, 60)));
    const QString movie = dir.path() + "/Demo.mov";
    writeMovieWithSound(movie, 2, 10);

    EditorRig rig;
    auto model = EditorModel::open(movie, rig.services());
    ASSERT_TRUE(waitUntilOpened(*model, *rig.clock));
    model->setLook(wallpaperLook);
    const auto first = model->settings().wallpaper;
    ASSERT_TRUE(first);
    // At most 2560 pixels on its longer side.
    EXPECT_EQ(first->width(), 2560);
    EXPECT_EQ(first->height(), 1920);
    EXPECT_EQ(colourOf(*first), QColor(200, 40, 60));

    // The desktop changes: this model keeps the picture it read, a model opened now reads the new one.
    desktop->setPicture(picture("green.png", QColor(30, 180, 90)));
    model->setLook(wallpaperLook);
    EXPECT_EQ(model->settings().wallpaper, first);
    EXPECT_EQ(model->wallpaper(), first);
    auto later = EditorModel::open(movie, rig.services());
    ASSERT_TRUE(waitUntilOpened(*later, *rig.clock));
    later->setLook(wallpaperLook);
    ASSERT_TRUE(later->settings().wallpaper);
    EXPECT_EQ(colourOf(*later->settings().wallpaper), QColor(30, 180, 90));
}

} // namespace
