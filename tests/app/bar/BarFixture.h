#pragma once
// The recording bar and the camera bubble over a recorder model of fakes: a started model with a
// camera and two microphones, the model's real panels, and helpers that find the bar's controls
// and open its menus' content.
#include "../window/WindowFixture.h"

#include "app/bar/HUDView.h"

#include <QMenu>

namespace kestrine::test {

class BarFixture : public WindowFixture {
protected:
    BarFixture();

    // The model over the fakes with the real panels, started.
    RecorderModel& barModel();
    // A bar view of the model, not in a panel.
    HUDView& view();
    template <class T = QWidget>
    T* control(const char* name)
    {
        auto* found = view().findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The menu of a menu button as it is now: its items' texts, "—" for a separator, "[x]" before
    // a checked item and "# " before a section's heading.
    QStringList items(const char* menuButton);
    // Triggers the menu item with this text.
    void choose(const char* menuButton, const QString& text);
    // Whether `w` shows in the bar (visible to the bar, not only to its parent).
    bool shown(QWidget* w) { return w && w->isVisibleTo(&view()); }

    std::unique_ptr<HUDView> view_;
};

} // namespace kestrine::test
