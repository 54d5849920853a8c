#pragma once
// The editor window's single keys, without Ctrl, Alt or Meta: Space plays and pauses,
// Backspace and Delete remove the selection, the arrows step the playhead (a frame at 30 per
// second, a second with Shift), "s" splits and "x" cuts. An application event filter sees a
// key press before the focused widget (so Space never presses a focused button) and acts only
// on presses inside its own window. Keys pass while the command menu is open and while a text
// field has the focus; a key that passed and travels on to a parent gets the same answer.
#include <QObject>
#include <QPointer>

class QKeyEvent;
class QWidget;

namespace kestrine {

class EditorModel;

class EditorKeys : public QObject {
    Q_OBJECT
public:
    static constexpr double frameStep = 1.0 / 30.0;

    // Watches the key presses of `window`'s top-level window while both live.
    EditorKeys(EditorModel& model, QWidget* window);
    ~EditorKeys() override;

    // Performs the key's action; true when it took the key, false when the key goes on.
    static bool handle(const QKeyEvent& event, EditorModel& model, const QWidget* focus);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    EditorModel& model_;
    QPointer<QWidget> window_;
};

} // namespace kestrine
