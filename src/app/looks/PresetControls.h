#pragma once
// The editor's preset card: the current preset's menu (apply a saved preset, save the look as a
// preset, use it for new recordings, delete the current preset) and the row that names a new
// preset. Every operation is the editor model's, which writes the presets file.
#include "app/kit/Kit.h"

#include <QWidget>

class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace kestrine {

class EditorModel;

class PresetControls : public QWidget {
    Q_OBJECT
public:
    static const QString menuHelp;

    explicit PresetControls(EditorModel* model, QWidget* parent = nullptr);
    void refresh();

    // The menu's label ("Custom" without a current preset) and its items as they are now.
    QString menuLabel() const;
    QMenu* menu() const { return menu_; }
    QWidget* namingRow() const { return naming_; }
    QLineEdit* nameField() const { return name_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void rebuildMenu();
    void startNaming();
    void saveNamed();

    EditorModel* model_;
    PlainLabel* label_;
    QToolButton* button_;
    QMenu* menu_;
    QWidget* naming_;
    QLineEdit* name_;
    QPushButton* save_;
    QPushButton* cancel_;
};

} // namespace kestrine
