/*
 * Turns plain key presses in the editor window into calls on the editor model. The filter sits on
 * the whole application, so eventFilter first narrows the presses to widgets of its own window,
 * then passes them to handle, which decides from the model's state, the focused widget and the
 * modifiers. A true result ends the event there, while false lets it go on to the widget it was
 * meant for.
 */
#include "app/editor/EditorKeys.h"

#include "app/editor/EditorModel.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace kestrine {

namespace {

bool takesText(const QWidget* w)
{
    if (!w)
        return false;
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w)
        || qobject_cast<const QAbstractSpinBox*>(w))
        return true;
    // A combo box that is not editable has no text to protect, so the keys still act while it has
    // the focus.
    const auto* combo = qobject_cast<const QComboBox*>(w);
    return combo && combo->isEditable();
}

} // namespace

EditorKeys::EditorKeys(EditorModel& model, QWidget* window)
    : QObject(window)
    , model_(model)
    , window_(window)
{
    qApp->installEventFilter(this);
}

EditorKeys::~EditorKeys() { qApp->removeEventFilter(this); }

bool EditorKeys::handle(const QKeyEvent& event, EditorModel& model, const QWidget* focus)
{
    // Until the model has opened, keys edit nothing: an edit then would be lost to undo.
    if (!model.opened() || model.commandMenuOpen() || takesText(focus))
        return false;
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const double step = (event.modifiers() & Qt::ShiftModifier) ? 1.0 : frameStep;
    switch (event.key()) {
    case Qt::Key_Space:
        model.togglePlay();
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (!model.hasSelection())
            return false;
        model.deleteSelected();
        return true;
    case Qt::Key_Left:
        model.seek(model.currentTime() - step);
        return true;
    case Qt::Key_Right:
        model.seek(model.currentTime() + step);
        return true;
    default: break;
    }
    // Letters are matched by the text they type, not by key code, so they follow the keyboard
    // layout; lowering the case lets them work with Shift or Caps Lock.
    const QString typed = event.text().toLower();
    if (typed == QLatin1String("s")) {
        model.split();
        return true;
    }
    if (typed == QLatin1String("x")) {
        model.addCut();
        return true;
    }
    return false;
}

bool EditorKeys::eventFilter(QObject* watched, QEvent* event)
{
    // The widget check also makes the cast below valid, since an application filter sees events
    // for objects of other kinds.
    if (event->type() != QEvent::KeyPress || !window_ || !watched->isWidgetType())
        return false;
    auto* target = static_cast<QWidget*>(watched);
    if (target->window() != window_->window())
        return false;
    return handle(*static_cast<QKeyEvent*>(event), model_, window_->window()->focusWidget());
}

} // namespace kestrine
