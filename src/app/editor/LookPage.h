#pragma once
// The inspector's Look page: the preset, shape, background, crop, pointer, motion and captions
// cards (a plain movie has the shape, motion and captions cards only). The look controls of the
// looks pages are hosted as they are and follow the model themselves; the page is built again
// only when the video gains or loses its project or its drawn pointer, and its own cards follow
// the model in place (the captions card is filled again when its state changes).
#include "app/editor/EditorModel.h"

#include <QAbstractButton>
#include <QWidget>

#include <array>

class QCheckBox;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace kestrine {

class BackgroundControls;
class CropControls;
class CursorStyleControls;
class DoubleSlider;
class MotionControls;
class PlainLabel;
class PresetControls;
class SegmentButtons;
class TextButton;

// One output shape: its outline icon over its short name, on the accent when selected.
class ShapeTile : public QAbstractButton {
    Q_OBJECT
public:
    ShapeTile(OutputFormat format, QWidget* parent = nullptr);
    OutputFormat format() const { return format_; }
    void setSelected(bool selected);
    bool selected() const { return selected_; }
    // "Original", "9:16", "1:1".
    static QString shortName(OutputFormat format);
    // The outline icon's size in points.
    static QSizeF iconSize(OutputFormat format);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OutputFormat format_;
    bool selected_ = false;
};

class LookPage : public QWidget {
    Q_OBJECT
public:
    static const QString cursorNote;
    static const QString trimWarning;

    explicit LookPage(EditorModel& model, QWidget* parent = nullptr);

    // The cards in their order, by name ("presetCard", "shapeCard", …).
    QStringList cardNames() const;

    PresetControls* presets() const { return presets_; }
    const std::array<ShapeTile*, 3>& tiles() const { return tiles_; }
    SegmentButtons* reframe() const { return reframe_; }
    QWidget* positionRow() const { return positionRow_; }
    DoubleSlider* position() const { return position_; }
    BackgroundControls* background() const { return background_; }
    CropControls* crop() const { return crop_; }
    CursorStyleControls* cursorControls() const { return cursorControls_; }
    TextButton* backToRecorded() const { return backToRecorded_; }
    PlainLabel* cursorNoteLabel() const { return cursorNote_; }
    MotionControls* motion() const { return motion_; }
    // The captions card's parts for its state; the others none.
    QPushButton* generateButton() const { return generate_; }
    QWidget* listening() const { return listening_; }
    PlainLabel* captionCount() const { return count_; }
    QToolButton* captionMenu() const { return menu_; }
    QCheckBox* showOnVideo() const { return showOnVideo_; }
    PlainLabel* trimWarningLabel() const { return warning_; }
    PlainLabel* captionFailure() const { return failure_; }
    QPushButton* tryAgain() const { return tryAgain_; }

private:
    struct Shape {
        bool project = false;
        bool drawsCursor = false;
        friend bool operator==(const Shape&, const Shape&) = default;
    };
    struct CaptionShape {
        std::size_t state = 0;
        QString failure;
        std::size_t count = 0;
        bool coversTrim = true;
        friend bool operator==(const CaptionShape&, const CaptionShape&) = default;
    };
    Shape shape() const;
    CaptionShape captionShape() const;
    void follow();
    void rebuild();
    QWidget* shapeCard();
    QWidget* cursorCard();
    QWidget* captionsCard();
    void fillCaptions();
    void refresh();
    // The pointer style the recording was made with (the default when it stored none).
    CursorStyle recordedCursor() const;

    EditorModel& model_;
    QVBoxLayout* column_ = nullptr;
    std::optional<Shape> built_;
    std::optional<CaptionShape> captionsBuilt_;
    std::vector<QWidget*> cards_;
    PresetControls* presets_ = nullptr;
    std::array<ShapeTile*, 3> tiles_{};
    SegmentButtons* reframe_ = nullptr;
    QWidget* positionRow_ = nullptr;
    DoubleSlider* position_ = nullptr;
    BackgroundControls* background_ = nullptr;
    CropControls* crop_ = nullptr;
    CursorStyleControls* cursorControls_ = nullptr;
    TextButton* backToRecorded_ = nullptr;
    PlainLabel* cursorNote_ = nullptr;
    MotionControls* motion_ = nullptr;
    QWidget* captionsBody_ = nullptr;
    QPushButton* generate_ = nullptr;
    QWidget* listening_ = nullptr;
    PlainLabel* count_ = nullptr;
    QToolButton* menu_ = nullptr;
    QCheckBox* showOnVideo_ = nullptr;
    PlainLabel* warning_ = nullptr;
    PlainLabel* failure_ = nullptr;
    QPushButton* tryAgain_ = nullptr;
};

} // namespace kestrine
