#pragma once
// The inspector's Blur page: the row that adds a blur at the playhead, the search for sensitive
// text with its progress and outcome, the card of the selected region (where it sits, drawn on a
// still of the picture, blur or pixelate, the whole video) and a note. It is built again when
// what it shows changes shape (another region, another state of the search); otherwise the pad,
// the picker and the progress follow the model in place, so a drag on the pad is never cut off.
#include "app/editor/EditorModel.h"
#include "app/editor/PicturePad.h"

#include <QWidget>

#include <functional>

class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace kestrine {

class PlainLabel;
class SegmentButtons;
class TextButton;

// A region's rectangle drawn on a still of the picture: a press centres the region there at
// its size; a movement of 4 points or more across or down spans it from the press.
class BlurPad : public PicturePad {
    Q_OBJECT
public:
    BlurPad(std::function<void(QRectF)> set, QWidget* parent = nullptr);
    void setBlur(const BlurRegion& blur);
    // The region's box in the pad: never under 8 × 8 points, centred on the region's place.
    QRectF boxRect() const;

protected:
    void paintOverlay(QPainter& painter, const QRectF& picture) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void changed(QPointF at);

    std::function<void(QRectF)> set_;
    BlurRegion blur_;
    QPointF pressed_;
};

class BlurPage : public QWidget {
    Q_OBJECT
public:
    static const QString searchText;
    static const QString note;
    // "Reading… 42%".
    static QString readingText(double progress);
    // "Blurred 3 things: check them on the Blur lane"; "Nothing sensitive found" for none.
    static QString foundText(int found);

    explicit BlurPage(EditorModel& model, QWidget* parent = nullptr);

    QWidget* searchCard() const { return searchCard_; }
    // The control the search's state shows: the start button, the progress bar, the outcome.
    QPushButton* findButton() const { return find_; }
    QProgressBar* progress() const { return progress_; }
    PlainLabel* progressText() const { return progressText_; }
    PlainLabel* outcome() const { return outcome_; }
    TextButton* searchAgain() const { return again_; }
    QPushButton* tryAgain() const { return tryAgain_; }
    // The selected region's card and its controls; none without a selected region.
    QWidget* regionCard() const { return card_; }
    PlainLabel* rangeLine() const { return range_; }
    BlurPad* pad() const { return pad_; }
    SegmentButtons* stylePicker() const { return style_; }
    TextButton* wholeVideo() const { return whole_; }

private:
    struct Shape {
        std::optional<QUuid> blur;
        std::size_t scanCase = 0;
        EditorModel::ScanState outcome; // the state itself once the search is over
        friend bool operator==(const Shape&, const Shape&) = default;
    };
    Shape shape() const;
    void follow();
    void rebuild();
    void addSearchCard();
    void addRegionCard(const BlurRegion& blur);
    void refresh();
    void change(const std::function<void(BlurRegion&)>& change);

    EditorModel& model_;
    QVBoxLayout* column_ = nullptr;
    std::optional<Shape> built_;
    QWidget* searchCard_ = nullptr;
    QPushButton* find_ = nullptr;
    QProgressBar* progress_ = nullptr;
    PlainLabel* progressText_ = nullptr;
    PlainLabel* outcome_ = nullptr;
    TextButton* again_ = nullptr;
    QPushButton* tryAgain_ = nullptr;
    QWidget* card_ = nullptr;
    PlainLabel* range_ = nullptr;
    BlurPad* pad_ = nullptr;
    SegmentButtons* style_ = nullptr;
    TextButton* whole_ = nullptr;
};

} // namespace kestrine
