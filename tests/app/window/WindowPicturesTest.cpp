#include "WindowFixture.h"

#include "app/window/ContentView.h"
#include "app/window/RecordPage.h"
#include "app/window/Theme.h"

#include <QTest>

namespace kestrine::test {
namespace {

class WindowPictures : public WindowFixture {};

TEST_F(WindowPictures, DemoWindowInBothModes)
{
    for (bool screen : { false, true }) {
        RecorderModel& m = demoModel(screen);
        auto content = std::make_unique<ContentView>(m, nullptr, AppPage::record);
        content->resize(1200, 800);
        content->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(content.get()));
        settle();
        const QImage picture = content->grab().toImage();
        keep(picture, screen ? QStringLiteral("window-screen") : QStringLiteral("window-camera"));
        EXPECT_EQ(picture.size(), QSize(1200, 800));
        EXPECT_TRUE(near(picture.pixelColor(10, 400), Theme::sidebar()));
        content.reset();
        model_.reset();
    }
}

} // namespace
} // namespace kestrine::test
