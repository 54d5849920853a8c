/*
 * Edits the selected zoom of the timeline and offers a new one at the playhead. Model changes
 * arrive in follow, at most once per turn of the event loop; it compares the Shape last built with
 * the current one and either refreshes the values in place or rebuilds the page. Edits go the
 * other way: the slider, buttons, radio buttons and pad pass a small function to change, which has
 * the model apply it to the zoom the page was built for. The aim pad keeps its own copy of the
 * zoom for drawing and reports clicks through a callback.
 */
#include "app/editor/ZoomPage.h"

#include "app/editor/InspectorParts.h"
#include "app/editor/ModelChanges.h"
#include "app/recorder/RecorderTypes.h"
#include "app/kit/Cards.h"
#include "app/kit/DoubleSlider.h"
#include "app/window/EditorPalette.h"
#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"
#include "core/project/ZoomArea.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kestrine {

// ---- The aim pad ----

AimPad::AimPad(std::function<void(QPointF)> aim, QWidget* parent)
    : PicturePad(parent)
    , aim_(std::move(aim))
{
    setObjectName(QStringLiteral("aimPad"));
}

void AimPad::setZoom(const ZoomSegment& zoom)
{
    zoom_ = zoom;
    update();
}

// The part of the picture that a zoom shows, in coordinates from 0 to 1. Level 2 gives a side of
// 0.5; a centre of (0.9, 0.5) would start at x 0.65, which is held to 0.5 so that the box ends at
// the right edge, and y starts at 0.25. Without a centre the box sits in the middle.
QRectF AimPad::box(const ZoomSegment& zoom)
{
    // A level below 1 counts as 1. That keeps the side at 1 or less, so the upper bound 1 - side
    // given to std::clamp never falls below its lower bound of 0.
    const double side = 1 / std::max(zoom.level, 1.0);
    const QPointF centre = zoom.center.value_or(QPointF(0.5, 0.5));
    const auto origin = [side](double c) { return std::clamp(c - side / 2, 0.0, 1 - side); };
    return QRectF(origin(centre.x()), origin(centre.y()), side, side);
}

// Scales the box from picture coordinates to the pad, offset by the bars around the picture.
QRectF AimPad::boxRect() const
{
    const QRectF r = pictureRect();
    const QRectF b = box(zoom_);
    return QRectF(r.left() + b.left() * r.width(), r.top() + b.top() * r.height(), b.width() * r.width(),
                  b.height() * r.height());
}

void AimPad::paintOverlay(QPainter& p, const QRectF&)
{
    const QRectF b = boxRect();
    QColor fill = Theme::purple();
    fill.setAlphaF(0.15f);
    p.fillRect(b, fill);
    p.setPen(QPen(Theme::purple(), 2));
    p.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on the line, so moving the line in by 1 keeps the stroke
    // within the box.
    p.drawRect(b.adjusted(1, 1, -1, -1));
}

void AimPad::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        aimAt(event->position());
}

void AimPad::mouseMoveEvent(QMouseEvent* event)
{
    // In a move event button() is always NoButton; the buttons held during a drag are in
    // buttons().
    if (event->buttons() & Qt::LeftButton)
        aimAt(event->position());
}

void AimPad::aimAt(QPointF point)
{
    // The point arrives held to the picture, so a drag past its edge aims at the edge. No aim is
    // sent while the picture has no area.
    if (const auto at = normalised(point); at && aim_)
        aim_(*at);
}

// ---- The page ----

const QString ZoomInspector::firstZoomHint = QStringLiteral(
    "1. Move the playhead to where the zoom should start.\n2. Add zoom.\n3. Click the picture to choose where to zoom.");
const QString ZoomInspector::pickHint = QStringLiteral("Click a purple block on the timeline to change it.");
const QString ZoomInspector::noScreenCopyNote = QStringLiteral(
    "This video has no separate screen copy, so a zoom magnifies the whole picture (camera bubble too).");

// One decimal: 2.34 becomes 2.3 and 2.36 becomes 2.4.
double ZoomInspector::roundedLevel(double level) { return std::round(level * 10) / 10; }

// The length is worked out from the unrounded times: 3.0 to 5.5 ends in "2.5 s".
QString ZoomInspector::spanText(const ZoomSegment& zoom)
{
    return formatDuration(zoom.start) + QStringLiteral(" → ") + formatDuration(zoom.end) + QStringLiteral("  ·  ")
        + QString::asprintf("%.1f s", zoom.end - zoom.start);
}

ZoomInspector::ZoomInspector(EditorModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    setObjectName(QStringLiteral("page-zoom"));
    column_ = pageColumn(this);
    column_->setSpacing(12);
    rebuildOnModelChanges(model, this, [this] { follow(); });
    // rebuildOnModelChanges leaves this signal out, so the still goes directly to the pad, which
    // exists only while the selected zoom has a centre.
    connect(&model, &EditorModel::aimImageChanged, this, [this] {
        if (pad_)
            pad_->setImage(model_.aimImage());
    });
    // The first build is made directly, since the relay reacts only to later changes.
    rebuild();
}

// What decides which widgets exist. Level, start and end are left out on purpose: a change of
// those must not rebuild the page, or the slider would be replaced while it is dragged. Whether
// there is a centre counts, because the pad comes and goes with it.
ZoomInspector::Shape ZoomInspector::shape() const
{
    Shape s;
    if (const auto zoom = model_.selectedZoom()) {
        s.zoom = zoom->id;
        s.centre = zoom->center.has_value();
    }
    s.project = bool(model_.studio());
    s.noZooms = model_.zooms().empty();
    s.edited = model_.zoomsEdited();
    return s;
}

void ZoomInspector::follow()
{
    if (built_ == shape())
        refresh();
    else
        rebuild();
}

void ZoomInspector::rebuild()
{
    emptyColumn(column_);
    // The widgets of the last build are gone from the page, and several of these are made only in
    // some shapes, so a pointer left set would mislead refresh and the aimImageChanged handler.
    card_ = hint_ = note_ = nullptr;
    back_ = nullptr;
    span_ = level_ = nullptr;
    slider_ = nullptr;
    quick_.clear();
    spot_ = mouse_ = nullptr;
    pad_ = nullptr;
    delete_ = nullptr;
    // Must be set before addZoomCard, which reads built_->project, and before the hint and notes
    // below.
    built_ = shape();
    EditorModel* m = &model_;

    add_ = new ActionRow(QStringLiteral("Add zoom at the playhead"), QStringLiteral("plus.magnifyingglass"),
                         QStringLiteral("Ctrl+Alt+Z"), Qt::white, [m] { m->addZoom(); }, this);
    add_->setObjectName(QStringLiteral("addZoom"));
    QColor fill = Theme::purple();
    fill.setAlphaF(0.14f);
    add_->setFill(fill);
    column_->addWidget(add_);

    if (const auto zoom = model_.selectedZoom()) {
        addZoomCard(*zoom);
    } else {
        hint_ = noteLabel(built_->noZooms ? firstZoomHint : pickHint, TextStyle::caption, this);
        hint_->setObjectName(QStringLiteral("zoomHint"));
        column_->addWidget(hint_);
    }
    if (!built_->project) {
        note_ = noteLabel(noScreenCopyNote, TextStyle::caption2, this);
        note_->setObjectName(QStringLiteral("noScreenCopyNote"));
        column_->addWidget(note_);
    }
    if (built_->edited) {
        back_ = new TextButton(Theme::accent(), this);
        back_->setObjectName(QStringLiteral("backToRecordedZooms"));
        back_->setText(QStringLiteral("Back to the recorded zooms"));
        connect(back_, &QToolButton::clicked, this, [m] {
            // The studio is looked up at the click rather than at the build, and nothing happens
            // if there is none by then.
            if (const auto studio = m->studio()) {
                m->setZooms(studio->timeline().derivedZooms());
                // The list has just been replaced, so the selection made in the old one is dropped
                // and the page goes back to its hint.
                m->setSelectedZoomID(std::nullopt);
            }
        });
        column_->addWidget(back_, 0, Qt::AlignLeft);
    }
    column_->addStretch(1);
    refresh();
}

// Called from rebuild alone, with built_ already set. It makes the controls and leaves the span,
// level and radio buttons blank for refresh to fill.
void ZoomInspector::addZoomCard(const ZoomSegment& zoom)
{
    auto* card = new Card(this);
    card_ = card;
    card->setObjectName(QStringLiteral("zoomCard"));

    span_ = new PlainLabel(QString(), TextStyle::callout, card);
    span_->setObjectName(QStringLiteral("zoomSpan"));
    span_->setColor(Theme::secondaryText());
    card->add(span_);

    auto* levelBlock = new QVBoxLayout;
    levelBlock->setSpacing(4);
    auto* levelRow = new QHBoxLayout;
    levelRow->addWidget(new PlainLabel(QStringLiteral("Level"), TextStyle::callout, card));
    levelRow->addStretch(1);
    level_ = new PlainLabel(QString(), TextStyle::callout, card, QFont::DemiBold);
    level_->setObjectName(QStringLiteral("levelText"));
    levelRow->addWidget(level_);
    levelBlock->addLayout(levelRow);
    slider_ = new DoubleSlider(ControlRange{1.2, 4.0}, card);
    slider_->setObjectName(QStringLiteral("levelSlider"));
    // The slider moves finely, but the model receives tenths, the same value that the level text
    // shows.
    connect(slider_, &DoubleSlider::moved, this,
            [this](double value) { change([level = roundedLevel(value)](ZoomSegment& z) { z.level = level; }); });
    levelBlock->addWidget(slider_);
    auto* quickRow = new QHBoxLayout;
    quickRow->setSpacing(6);
    for (const double level : {1.5, 2.0, 3.0}) {
        auto* button = new QPushButton(ZoomArea::label(level), card);
        button->setFont(TextStyles::font(TextStyle::caption));
        // The level is captured by value, as the loop variable is gone by the time of the click.
        connect(button, &QPushButton::clicked, this, [this, level] { change([level](ZoomSegment& z) { z.level = level; }); });
        quick_.push_back(button);
        quickRow->addWidget(button);
    }
    quickRow->addStretch(1);
    levelBlock->addLayout(quickRow);
    card->content()->addLayout(levelBlock);

    if (built_->project) {
        auto* choices = new QWidget(card);
        choices->setObjectName(QStringLiteral("zoomInto"));
        choices->setAccessibleName(QStringLiteral("Zoom into"));
        auto* stack = new QVBoxLayout(choices);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(4);
        stack->addWidget(new PlainLabel(QStringLiteral("Zoom into"), TextStyle::callout, choices));
        spot_ = new QRadioButton(QStringLiteral("A spot I choose"), choices);
        mouse_ = new QRadioButton(QStringLiteral("The mouse (follows it)"), choices);
        stack->addWidget(spot_);
        stack->addWidget(mouse_);
        // clicked comes from the user only, not from setChecked, so refresh can set these buttons
        // without blocking signals.
        connect(spot_, &QRadioButton::clicked, this, [this] {
            change([](ZoomSegment& z) {
                // Clicking the spot again keeps a centre already chosen; only a zoom that follows
                // the mouse gets the middle as its start. Setting or clearing the centre changes
                // the Shape, so the pad appears or goes with the next rebuild.
                if (!z.center)
                    z.center = QPointF(0.5, 0.5);
            });
        });
        connect(mouse_, &QRadioButton::clicked, this, [this] { change([](ZoomSegment& z) { z.center.reset(); }); });
        card->add(choices);
    }

    if (zoom.center) {
        auto* aimTitle = new PlainLabel(QStringLiteral("Where to zoom: click or drag on the picture"), TextStyle::callout,
                                        card, QFont::Medium);
        aimTitle->setWordWrap(true);
        card->add(aimTitle);
        pad_ = new AimPad([this](QPointF at) { change([at](ZoomSegment& z) { z.center = at; }); }, card);
        // A still that arrived before this pad was made is not announced again, so the pad takes
        // it here.
        pad_->setImage(model_.aimImage());
        card->add(pad_);
    }

    delete_ = new QPushButton(QStringLiteral("Delete zoom"), card);
    delete_->setObjectName(QStringLiteral("deleteZoom"));
    delete_->setIcon(QIcon(Symbols::pixmap(QStringLiteral("trash"), 14, Theme::red(), devicePixelRatioF())));
    QPalette red = delete_->palette();
    red.setColor(QPalette::ButtonText, Theme::red());
    delete_->setPalette(red);
    EditorModel* m = &model_;
    connect(delete_, &QPushButton::clicked, this, [m] { m->deleteSelectedZoom(); });
    card->add(delete_);
    column_->addWidget(card);
}

void ZoomInspector::refresh()
{
    const auto zoom = model_.selectedZoom();
    // With no zoom selected, or a page built without the card, there are no controls to fill.
    if (!zoom || !card_)
        return;
    span_->setText(spanText(*zoom));
    level_->setText(ZoomArea::label(roundedLevel(zoom->level)));
    {
        // Otherwise setting the slider could come back through moved and write a rounded level
        // over the model's own.
        const QSignalBlocker quiet(slider_);
        slider_->setDoubleValue(zoom->level);
    }
    if (spot_) {
        // The two buttons share a parent and so exclude each other. Qt ignores unchecking the
        // checked one; checking the other is what switches them, and that is why both are set.
        spot_->setChecked(zoom->center.has_value());
        mouse_->setChecked(!zoom->center.has_value());
    }
    if (pad_)
        pad_->setZoom(*zoom);
}

// Uses the id stored at the build, not the current selection: when the selection has changed and
// the rebuild is still queued, an edit goes to the zoom the card shows. Without a zoom it does
// nothing.
void ZoomInspector::change(const std::function<void(ZoomSegment&)>& change)
{
    if (built_ && built_->zoom)
        model_.updateZoom(*built_->zoom, change);
}

} // namespace kestrine
