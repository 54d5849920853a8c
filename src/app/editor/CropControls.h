#pragma once
// The crop card of the look page: its heading with "Remove" while a crop is set, and either the
// button that starts cropping or the pad on which the box is dragged over a still of the
// picture. The still belongs to the controls: it is asked for at the playhead when the pad shows
// and each time cropping starts or ends while it shows; an answer to an older request is dropped.
#include "app/editor/EditorModel.h"
#include "app/editor/PicturePad.h"

#include <QWidget>

#include <functional>

class QPushButton;

namespace kestrine {

class PlainLabel;
class TextButton;

// The crop box over a still: outside it the picture is dimmed. A drag of 4 points or more from
// the press spans a new box; one not above 0.1 of the picture either way is not taken.
class CropPad : public PicturePad {
    Q_OBJECT
public:
    CropPad(std::function<void(QRectF)> set, QWidget* parent = nullptr);
    void setRect(const QRectF& rect);
    QRectF boxRect() const;

protected:
    void paintOverlay(QPainter& painter, const QRectF& picture) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void(QRectF)> set_;
    QRectF rect_{0, 0, 1, 1};
    QPointF pressed_;
    bool pressing_ = false;
    bool dragging_ = false;
};

class CropControls : public QWidget {
    Q_OBJECT
public:
    static const QString hint;

    explicit CropControls(EditorModel& model, QWidget* parent = nullptr);

    TextButton* removeButton() const { return remove_; }
    QPushButton* cropButton() const { return crop_; }
    QWidget* padSection() const { return section_; }
    CropPad* pad() const { return pad_; }
    QPushButton* doneButton() const { return done_; }
    // Stills asked for so far.
    int stillRequests() const { return request_; }

private:
    void refresh();
    void askForStill();

    EditorModel& model_;
    TextButton* remove_;
    QWidget* section_;
    CropPad* pad_;
    QPushButton* done_;
    QPushButton* crop_;
    bool padShown_ = false;
    int request_ = 0;
};

} // namespace kestrine
