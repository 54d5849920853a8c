#pragma once
// The looks page: the look of new screen recordings (background, card, pointer, motion) with
// a preview, the recorder's background switch and the saved presets. Every edit goes through
// the recorder model, which stores it as the look for new recordings and writes the presets
// file; each showing re-reads that file, except in the demonstration state.
#include "app/looks/BackgroundFill.h"
#include "app/looks/BackgroundPicker.h"
#include "app/looks/LookControls.h"
#include "core/look/Presets.h"

#include <QWidget>

class QLineEdit;
class QPushButton;
class QScrollArea;

namespace kestrine {

class RecorderModel;
class Switch;

// The look for new recordings drawn small: the background, the screen card with its shadow
// and the pointer, clipped to a rounded rectangle.
class LookPreview : public QWidget {
    Q_OBJECT
public:
    explicit LookPreview(RecorderModel& model, QWidget* parent = nullptr);
    // Where the screen card and the pointer are drawn in a preview of `size`.
    QRectF cardRect(QSizeF size) const;
    QRectF pointerRect(QSizeF size) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return int(std::lround(width * 9.0 / 16.0)); }
    QSize sizeHint() const override { return { 480, 270 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RecorderModel& model_;
    BackgroundPreview* background_;
};

// The presets card of the looks page.
class LooksPresets : public QWidget {
    Q_OBJECT
public:
    explicit LooksPresets(RecorderModel& model, QWidget* parent = nullptr);
    void refresh();

    struct Row {
        QString name;
        bool inUse;
        QPushButton* use;
        QAbstractButton* remove;
        PlainLabel* label; // the name as shown
    };
    const std::vector<Row>& rows() const { return rows_; }
    QWidget* hint() const { return hint_; }
    QLineEdit* nameField() const { return name_; }
    QPushButton* saveButton() const { return save_; }

private:
    void store(PresetLibrary library);

    RecorderModel& model_;
    QWidget* list_;
    PlainLabel* hint_;
    QLineEdit* name_;
    QPushButton* save_;
    std::vector<Row> rows_;
    std::vector<std::pair<LookPreset, bool>> shownRows_;
    bool built_ = false;
};

class LooksPage : public QWidget {
    Q_OBJECT
public:
    explicit LooksPage(RecorderModel& model, QWidget* parent = nullptr);
    // Puts the page in the window's page slot.
    static void registerInWindow();
    // "Photos from …, by …, …."
    static QString credit();

    LookPreview* preview() const { return preview_; }
    BackgroundPicker* background() const { return background_; }
    CursorStyleControls* cursor() const { return cursor_; }
    MotionPicker* motion() const { return motion_; }
    LooksPresets* presets() const { return presets_; }
    Switch* backdropSwitch() const { return backdrop_; }
    QScrollArea* column() const { return scroll_; }
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // A binding to one field of the look for new recordings.
    template <class T>
    Binding<T> binding(std::function<T&(LookPreset&)> field);

    RecorderModel& model_;
    LookPreview* preview_;
    QWidget* previewHolder_;
    BackgroundPicker* background_;
    CursorStyleControls* cursor_;
    MotionPicker* motion_;
    LooksPresets* presets_;
    Switch* backdrop_;
    SymbolView* backdropIcon_;
    QScrollArea* scroll_;
};

} // namespace kestrine
