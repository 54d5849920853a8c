/*
 * Sets up the fake devices, then builds the recorder model and the bar view on first use and works
 * the bar's menus. The constructor only fills the device lists, so a test can change the fakes
 * until its first call that needs the model. view() goes through barModel(), and items() and
 * choose() find their button in view(), so any of them starts the model.
 */
#include "BarFixture.h"

#include "app/bar/BarPanels.h"

namespace kestrine::test {

BarFixture::BarFixture()
{
    devices->cameraList = {camera(QStringLiteral("cam-1"), QStringLiteral("Desk Camera"), CameraKind::external)};
    devices->microphoneList = {MicrophoneInfo{QStringLiteral("mic-1"), QStringLiteral("Desk Mic")},
                               MicrophoneInfo{QStringLiteral("mic-2"), QStringLiteral("Headset")}};
}

RecorderModel& BarFixture::barModel()
{
    if (!model_) {
        RecorderServices s = services();
        s.panels = BarPanels::make(nullptr);
        model_ = std::make_unique<RecorderModel>(std::move(s), defaults.get());
        bool done = false;
        model_->start([&] { done = true; });
        // The callback only sets the flag, so settle() is repeated until it is seen; the bound of
        // 100 rounds turns a start that never finishes into a failed expectation instead of a
        // hang.
        for (int i = 0; i < 100 && !done; ++i)
            settle();
        EXPECT_TRUE(done) << "the model did not start";
    }
    return *model_;
}

HUDView& BarFixture::view()
{
    if (!view_) {
        view_ = std::make_unique<HUDView>(barModel());
        view_->resize(view_->sizeHint());
    }
    return *view_;
}

QStringList BarFixture::items(const char* menuButton)
{
    QStringList out;
    auto* button = control<HUDMenuButton>(menuButton);
    if (!button)
        return out;
    // The menu is never popped up here, so the signal is sent by hand, before the actions are
    // read, for handlers that fill the menu on opening.
    emit button->menu()->aboutToShow();
    for (QAction* action : button->menu()->actions()) {
        if (action->isSeparator())
            out << (action->text().isEmpty() ? QStringLiteral("—") : QStringLiteral("# ") + action->text());
        else
            out << (action->isChecked() ? QStringLiteral("[x] ") : QString()) + action->text();
    }
    return out;
}

void BarFixture::choose(const char* menuButton, const QString& text)
{
    auto* button = control<HUDMenuButton>(menuButton);
    ASSERT_NE(button, nullptr);
    emit button->menu()->aboutToShow();
    // Compares the bare text, without the "[x] " that items() puts before a checked item; the
    // first match wins.
    for (QAction* action : button->menu()->actions())
        if (!action->isSeparator() && action->text() == text) {
            action->trigger();
            settle();
            return;
        }
    FAIL() << "no item " << text.toStdString();
}

} // namespace kestrine::test
