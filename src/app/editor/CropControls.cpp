/*
 * Turns a drag over a still picture into the model's crop and shows the crop the model holds. The
 * pad does not keep a dragged box itself: it passes the box to the model, and the frame on screen
 * moves when cropChanged leads to refresh, which hands the crop back through setRect. The same
 * refresh decides which widgets are visible and asks for a still when the pad appears.
 */
#include "app/editor/CropControls.h"

#include "app/editor/InspectorParts.h"
#include "app/looks/LookControls.h"
#include "app/kit/Cards.h"
#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace kestrine {

// ---- The pad ----

CropPad::CropPad(std::function<void(QRectF)> set, QWidget* parent)
    : PicturePad(parent)
    , set_(std::move(set))
{
    setObjectName(QStringLiteral("cropPad"));
}

void CropPad::setRect(const QRectF& rect)
{
    rect_ = rect;
    update();
}

QRectF CropPad::boxRect() const
{
    // The crop is kept in fractions of the picture, so it survives any resize of the pad. With the
    // picture at (10, 20) sized 200 x 100, a crop of (0.25, 0.5, 0.5, 0.5) gives a box at (60, 70)
    // sized 100 x 50.
    const QRectF r = pictureRect();
    return QRectF(r.left() + rect_.left() * r.width(), r.top() + rect_.top() * r.height(), rect_.width() * r.width(),
                  rect_.height() * r.height());
}

void CropPad::paintOverlay(QPainter& p, const QRectF& picture)
{
    const QRectF box = boxRect();
    QPainterPath dim;
    // The box lies within both rectangles, so the odd-even rule counts it twice and leaves it
    // unfilled; only its surroundings are dimmed.
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(picture);
    dim.addRect(box);
    p.fillPath(dim, QColor(0, 0, 0, 153));
    p.setPen(QPen(Theme::yellow(), 2));
    p.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on its line, so an inset of 1 keeps the whole frame inside the
    // box.
    p.drawRect(box.adjusted(1, 1, -1, -1));
}

void CropPad::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    pressed_ = event->position();
    pressing_ = true;
    dragging_ = false;
}

void CropPad::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressing_ || !(event->buttons() & Qt::LeftButton))
        return;
    const QPointF at = event->position();
    // A move of (3, 2) is about 3.6 long and still counts as a click; (3, 3) is about 4.2 and
    // starts the drag. Once started, the drag goes on even when the pointer comes back near the
    // press.
    if (!dragging_ && std::hypot(at.x() - pressed_.x(), at.y() - pressed_.y()) < 4)
        return;
    dragging_ = true;
    const auto s = normalised(pressed_);
    const auto c = normalised(at);
    if (!s || !c || !set_)
        return;
    // The smaller coordinate and the absolute distance make every drag direction equal: from (0.7,
    // 0.6) to (0.2, 0.1) gives (0.2, 0.1, 0.5, 0.5).
    const QRectF box(std::min(s->x(), c->x()), std::min(s->y(), c->y()), std::abs(s->x() - c->x()),
                     std::abs(s->y() - c->y()));
    // This runs on each move, so the crop follows the drag; when the box shrinks too far, the last
    // one taken stays.
    if (box.width() > 0.1 && box.height() > 0.1)
        set_(box);
}

void CropPad::mouseReleaseEvent(QMouseEvent*)
{
    pressing_ = false;
    dragging_ = false;
}

// ---- The controls ----

const QString CropControls::hint =
    QStringLiteral("Drag a box over what to keep. Zooms, blurs and the cursor stay where they belong.");

CropControls::CropControls(EditorModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    setObjectName(QStringLiteral("cropControls"));
    auto* column = cardColumn(this);
    EditorModel* m = &model_;

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(new CardTitle(QStringLiteral("Crop"), this));
    header->addStretch(1);
    remove_ = new TextButton(Theme::accent(), this);
    remove_->setObjectName(QStringLiteral("removeCrop"));
    remove_->setText(QStringLiteral("Remove"));
    connect(remove_, &QToolButton::clicked, this, [m] {
        m->setCrop(std::nullopt);
        m->setCropEditing(false);
    });
    header->addWidget(remove_);
    column->addLayout(header);

    section_ = new QWidget(this);
    auto* sectionColumn = cardColumn(section_);
    pad_ = new CropPad([m](QRectF box) { m->setCrop(box); }, section_);
    sectionColumn->addWidget(pad_);
    sectionColumn->addWidget(noteLabel(hint, TextStyle::caption, section_));
    done_ = new QPushButton(QStringLiteral("Done"), section_);
    done_->setObjectName(QStringLiteral("cropDone"));
    done_->setFont(TextStyles::font(TextStyle::caption));
    connect(done_, &QPushButton::clicked, this, [m] { m->setCropEditing(false); });
    sectionColumn->addWidget(done_, 0, Qt::AlignLeft);
    column->addWidget(section_);

    crop_ = new QPushButton(QStringLiteral("Crop the recording"), this);
    crop_->setObjectName(QStringLiteral("cropTheRecording"));
    crop_->setIcon(QIcon(Symbols::pixmap(QStringLiteral("crop"), 16, Qt::white, devicePixelRatioF())));
    crop_->setToolTip(QStringLiteral("Cut off the top bar, a dock or an edge"));
    crop_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(crop_, &QPushButton::clicked, this, [m] { m->setCropEditing(true); });
    column->addWidget(crop_);

    connect(&model, &EditorModel::cropChanged, this, &CropControls::refresh);
    connect(&model, &EditorModel::cropEditingChanged, this, [this] {
        // Read before refresh overwrites it. If the pad appears only now, refresh has already
        // asked for a still, and a second request here would be wasted.
        const bool wasShown = padShown_;
        refresh();
        // Cropping started or ended while the pad stays: a still at the playhead now.
        if (wasShown && padShown_)
            askForStill();
    });
    refresh();
}

void CropControls::refresh()
{
    const bool editing = model_.cropEditing();
    const auto& crop = model_.crop();
    remove_->setVisible(crop.has_value());
    const bool shown = editing || crop.has_value();
    section_->setVisible(shown);
    done_->setVisible(editing);
    crop_->setVisible(!shown);
    // Without a crop the box is the whole picture, so nothing is dimmed.
    pad_->setRect(crop.value_or(QRectF(0, 0, 1, 1)));
    const bool appeared = shown && !padShown_;
    padShown_ = shown;
    if (appeared)
        askForStill();
}

void CropControls::askForStill()
{
    // The answer carries the number it was asked under: with 1 and 2 both pending, the answer to 1
    // finds request_ at 2 and is dropped. The QPointer covers an answer that arrives after the
    // controls are gone.
    const int request = ++request_;
    model_.pictureStill(model_.currentTime(),
                        [self = QPointer<CropControls>(this), request](std::optional<platform::image::Bitmap> still) {
                            // Only the newest request counts; none leaves the still there was.
                            if (self && request == self->request_ && still)
                                self->pad_->setImage(still);
                        });
}

} // namespace kestrine
