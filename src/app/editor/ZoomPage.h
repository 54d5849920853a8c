#pragma once
// The inspector's Zoom page: the button that adds a zoom at the playhead, the card of the
// selected zoom (its span, level, what it zooms into and where, delete), the hints, and the way
// back to the recording's own zooms. It is built again when what it shows changes shape (another
// zoom, a centre given or taken, a project, the list emptied or edited); otherwise its controls
// follow the model in place, so a slider or the pad is never rebuilt under a drag. Every control
// writes the zoom by its id, so a zoom removed meanwhile is left alone.
#include "app/editor/EditorModel.h"
#include "app/editor/PicturePad.h"

#include <QWidget>

#include <functional>

class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace kestrine {

class ActionRow;
class DoubleSlider;
class PlainLabel;
class TextButton;

// A zoom's fixed centre placed on a still of the picture: the box shows the part of the
// picture the zoom fills the output with; a press or drag anywhere aims.
class AimPad : public PicturePad {
    Q_OBJECT
public:
    AimPad(std::function<void(QPointF)> aim, QWidget* parent = nullptr);
    void setZoom(const ZoomSegment& zoom);
    // The zoom's box in the pad.
    QRectF boxRect() const;
    // The box in normalised units: a side of 1 / level, centred on the centre (the middle when
    // none) as far as the picture allows.
    static QRectF box(const ZoomSegment& zoom);

protected:
    void paintOverlay(QPainter& painter, const QRectF& picture) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void aimAt(QPointF point);

    std::function<void(QPointF)> aim_;
    ZoomSegment zoom_;
};

class ZoomInspector : public QWidget {
    Q_OBJECT
public:
    static const QString firstZoomHint;
    static const QString pickHint;
    static const QString noScreenCopyNote;
    // The level to one decimal, halves away from zero.
    static double roundedLevel(double level);
    // "00:04 → 00:07  ·  3.3 s".
    static QString spanText(const ZoomSegment& zoom);

    explicit ZoomInspector(EditorModel& model, QWidget* parent = nullptr);

    ActionRow* addButton() const { return add_; }
    // The selected zoom's controls; none without a selected zoom.
    QWidget* zoomCard() const { return card_; }
    PlainLabel* hint() const { return hint_; }
    PlainLabel* note() const { return note_; }
    TextButton* backButton() const { return back_; }
    PlainLabel* span() const { return span_; }
    PlainLabel* levelText() const { return level_; }
    DoubleSlider* levelSlider() const { return slider_; }
    const std::vector<QPushButton*>& quickLevels() const { return quick_; }
    QRadioButton* spotChoice() const { return spot_; }
    QRadioButton* mouseChoice() const { return mouse_; }
    AimPad* aimPad() const { return pad_; }
    QPushButton* deleteButton() const { return delete_; }

private:
    // What decides which controls the page holds.
    struct Shape {
        std::optional<QUuid> zoom;
        bool centre = false;
        bool project = false;
        bool noZooms = false;
        bool edited = false;
        friend bool operator==(const Shape&, const Shape&) = default;
    };
    Shape shape() const;
    void follow();
    void rebuild();
    void addZoomCard(const ZoomSegment& zoom);
    void refresh();
    void change(const std::function<void(ZoomSegment&)>& change);

    EditorModel& model_;
    QVBoxLayout* column_ = nullptr;
    std::optional<Shape> built_;
    ActionRow* add_ = nullptr;
    QWidget* card_ = nullptr;
    PlainLabel* hint_ = nullptr;
    PlainLabel* note_ = nullptr;
    TextButton* back_ = nullptr;
    PlainLabel* span_ = nullptr;
    PlainLabel* level_ = nullptr;
    DoubleSlider* slider_ = nullptr;
    std::vector<QPushButton*> quick_;
    QRadioButton* spot_ = nullptr;
    QRadioButton* mouse_ = nullptr;
    AimPad* pad_ = nullptr;
    QPushButton* delete_ = nullptr;
};

} // namespace kestrine
