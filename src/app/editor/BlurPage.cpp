/*
 * Shows the blur tools in an inspector column and turns clicks and drags there into model edits.
 * Model changes reach follow(), which compares the shape on screen with the current one, then
 * refreshes the widgets in place or builds the column again. Edits go the other way: the pad, the
 * style picker and the whole-video button call change(), which updates the model. Rectangles pass
 * between the pad and the model as fractions of the picture, not as points.
 */
#include "app/editor/BlurPage.h"

#include "app/editor/EditPage.h"
#include "app/editor/InspectorParts.h"
#include "app/editor/ModelChanges.h"
#include "app/kit/Cards.h"
#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kestrine {

// ---- The pad ----

BlurPad::BlurPad(std::function<void(QRectF)> set, QWidget* parent)
    : PicturePad(parent)
    , set_(std::move(set))
{
    setObjectName(QStringLiteral("blurPad"));
}

// Only stores and repaints. It doesn't call set_, so a refresh from the model can't echo back as
// an edit.
void BlurPad::setBlur(const BlurRegion& blur)
{
    blur_ = blur;
    update();
}

// Scales the region's fractions to pad points and builds the box round its centre, so the 8 point
// minimum grows it evenly. On a picture 400 wide, a width of 0.01 gives 4, drawn as 8: 2 more on
// each side.
QRectF BlurPad::boxRect() const
{
    const QRectF r = pictureRect();
    const QRectF b = blur_.rect;
    const double w = std::max(b.width() * r.width(), 8.0);
    const double h = std::max(b.height() * r.height(), 8.0);
    const QPointF centre(r.left() + b.center().x() * r.width(), r.top() + b.center().y() * r.height());
    return QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h);
}

void BlurPad::paintOverlay(QPainter& p, const QRectF&)
{
    const QRectF b = boxRect();
    // A soft dark edge around the box keeps it apart from a light picture.
    for (int i = 2; i >= 1; --i) {
        // The outer ring, i = 2, gets alpha 90 and the inner, i = 1, gets 180. The half-point
        // offsets put each 1 point pen just outside the box, so the rings meet its edge without
        // covering it.
        p.setPen(QPen(QColor(0, 0, 0, 90 * (3 - i)), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(b.adjusted(-i + 0.5, -i + 0.5, i - 0.5, i - 0.5));
    }
    QColor fill = Theme::orange();
    fill.setAlphaF(0.4f);
    p.fillRect(b, fill);
    p.setPen(QPen(Theme::yellow(), 2));
    // Inset by 1, half the pen's width, so the yellow line stays within the box.
    p.drawRect(b.adjusted(1, 1, -1, -1));
}

void BlurPad::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Stays the anchor for the whole drag; mouseMoveEvent doesn't move it. The press reports at
    // once, so a plain click already places the region.
    pressed_ = event->position();
    changed(pressed_);
}

void BlurPad::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        changed(event->position());
}

void BlurPad::changed(QPointF at)
{
    const auto s = normalised(pressed_);
    if (!s || !set_)
        return;
    if (std::abs(at.x() - pressed_.x()) < 4 && std::abs(at.y() - pressed_.y()) < 4) {
        // A click, or the first moments of a drag: the region keeps its size, centred there.
        const double w = blur_.rect.width();
        const double h = blur_.rect.height();
        // Clamped so the region stays inside the picture. With w = 0.2, a press at 0.05 gives
        // -0.05, raised to 0; a press at 0.95 gives 0.85, lowered to 0.8.
        set_(QRectF(std::min(1 - w, std::max(0.0, s->x() - w / 2)), std::min(1 - h, std::max(0.0, s->y() - h / 2)), w, h));
        return;
    }
    const QPointF c = *normalised(at);
    // The smaller coordinate becomes the corner and the distance the size, so a drag may run in
    // any direction: from x 0.6 to 0.2 gives left 0.2, width 0.4.
    set_(QRectF(std::min(s->x(), c.x()), std::min(s->y(), c.y()), std::abs(s->x() - c.x()), std::abs(s->y() - c.y())));
}

// ---- The page ----

const QString BlurPage::searchText =
    QStringLiteral("Reads the video on this computer and blurs emails, card and phone numbers, and keys.");
const QString BlurPage::note =
    QStringLiteral("Blurs are in everything you export. The original recording isn't changed.");

QString BlurPage::readingText(double progress)
{
    // Rounds down, so 100% appears only once progress reaches 1: 0.999 reads 99%.
    return QStringLiteral("Reading… %1%").arg(int(std::floor(progress * 100)));
}

QString BlurPage::foundText(int found)
{
    if (found == 0)
        return QStringLiteral("Nothing sensitive found");
    return QStringLiteral("Blurred %1 thing%2: check them on the Blur lane")
        .arg(found)
        .arg(found == 1 ? QString() : QStringLiteral("s"));
}

BlurPage::BlurPage(EditorModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    setObjectName(QStringLiteral("page-blur"));
    column_ = pageColumn(this);
    rebuildOnModelChanges(model, this, [this] { follow(); });
    // A new still goes straight to the pad and needs no rebuild. There is no pad while no region
    // is selected.
    connect(&model, &EditorModel::blurImageChanged, this, [this] {
        if (pad_)
            pad_->setImage(model_.blurImage());
    });
    rebuild();
}

// Sums up what the column is built for; while it stays equal, the same widgets can serve. Scanning
// at 0.3 and at 0.6 both count as scanning(0), while another region id or another case of the
// search differs.
BlurPage::Shape BlurPage::shape() const
{
    Shape s;
    if (const auto blur = model_.selectedBlur())
        s.blur = blur->id;
    s.scanCase = model_.scanState().value.index();
    // The progress moves in place; an outcome is shown as it stands.
    s.outcome = model_.scanState().isScanning() ? EditorModel::ScanState::scanning(0) : model_.scanState();
    return s;
}

void BlurPage::follow()
{
    if (built_ == shape())
        refresh();
    else
        rebuild();
}

void BlurPage::rebuild()
{
    // The pointers are cleared along with the widgets, since only the parts that apply now set
    // theirs again. The rest stay null, which refresh() and the image handler test for.
    emptyColumn(column_);
    searchCard_ = card_ = nullptr;
    find_ = tryAgain_ = nullptr;
    progress_ = nullptr;
    progressText_ = outcome_ = range_ = nullptr;
    again_ = whole_ = nullptr;
    pad_ = nullptr;
    style_ = nullptr;
    // Recorded as the column is built, so follow() compares with what is on screen and change()
    // edits the region shown.
    built_ = shape();
    EditorModel* m = &model_;

    auto* add = new ActionRow(QStringLiteral("Add blur at the playhead"), QStringLiteral("eye.slash"),
                              QStringLiteral("Ctrl+Alt+B"), Theme::orange(), [m] { m->addBlur(); }, this);
    add->setObjectName(QStringLiteral("addBlur"));
    column_->addWidget(add);
    addSearchCard();
    if (const auto blur = model_.selectedBlur())
        addRegionCard(*blur);
    auto* noteText = noteLabel(note, TextStyle::caption, this);
    noteText->setObjectName(QStringLiteral("blurNote"));
    column_->addWidget(noteText);
    column_->addStretch(1);
    // The cards are made with empty labels and a pad without its region; this fills them in.
    refresh();
}

void BlurPage::addSearchCard()
{
    auto* card = new Card(this);
    searchCard_ = card;
    card->setObjectName(QStringLiteral("searchCard"));
    card->add(new CardTitle(QStringLiteral("Find sensitive text"), card));
    card->add(noteLabel(searchText, TextStyle::caption, card));
    EditorModel* m = &model_;
    const auto& state = model_.scanState().value;
    if (std::holds_alternative<EditorModel::ScanState::Idle>(state)) {
        find_ = new QPushButton(QStringLiteral("Find and blur"), card);
        find_->setObjectName(QStringLiteral("findAndBlur"));
        find_->setIcon(QIcon(Symbols::pixmap(QStringLiteral("text.viewfinder"), 16, Qt::white, devicePixelRatioF())));
        find_->setMinimumHeight(30);
        find_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(find_, &QPushButton::clicked, card, [m] { m->findSensitiveText(); });
        card->add(find_);
    } else if (std::holds_alternative<EditorModel::ScanState::Scanning>(state)) {
        progressText_ = new PlainLabel(QString(), TextStyle::caption, card);
        progressText_->setObjectName(QStringLiteral("readingText"));
        card->add(progressText_);
        progress_ = new QProgressBar(card);
        // A thousand steps let the bar move by tenths of a percent: 0.4237 sets 424 while the text
        // reads 42%.
        progress_->setRange(0, 1000);
        progress_->setTextVisible(false);
        progress_->setFixedHeight(6);
        card->add(progress_);
    } else if (const auto* done = std::get_if<EditorModel::ScanState::Done>(&state)) {
        const bool some = done->found > 0;
        card->add(symbolLine(some ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("checkmark.circle"),
                             foundText(done->found), TextStyle::callout, some ? Theme::green() : Theme::secondaryText(),
                             card, &outcome_));
        again_ = new TextButton(Theme::accent(), card);
        again_->setObjectName(QStringLiteral("searchAgain"));
        again_->setText(QStringLiteral("Search again"));
        connect(again_, &QToolButton::clicked, card, [m] { m->findSensitiveText(); });
        card->add(again_);
    } else if (const auto* failed = std::get_if<EditorModel::ScanState::Failed>(&state)) {
        card->add(symbolLine(QStringLiteral("exclamationmark.triangle.fill"), failed->message, TextStyle::caption,
                             Theme::orange(), card, &outcome_));
        tryAgain_ = new QPushButton(QStringLiteral("Try again"), card);
        tryAgain_->setFont(TextStyles::font(TextStyle::caption));
        connect(tryAgain_, &QPushButton::clicked, card, [m] { m->findSensitiveText(); });
        card->content()->addWidget(tryAgain_, 0, Qt::AlignLeft);
    }
    column_->addWidget(card);
}

void BlurPage::addRegionCard(const BlurRegion& blur)
{
    auto* card = new Card(this);
    card_ = card;
    card->setObjectName(QStringLiteral("regionCard"));
    card->add(selectionHeader(model_, blur.found.value_or(QStringLiteral("Blur")), QStringLiteral("eye.slash"),
                              Theme::orange(), card));
    range_ = new PlainLabel(QString(), TextStyle::callout, card);
    range_->setObjectName(QStringLiteral("rangeLine"));
    card->add(range_);
    auto* title = new PlainLabel(QStringLiteral("Drag on the picture to draw what to hide"), TextStyle::callout, card,
                                 QFont::Medium);
    title->setWordWrap(true);
    card->add(title);
    pad_ = new BlurPad([this](QRectF r) { change([r](BlurRegion& b) { b.rect = r; }); }, card);
    pad_->setImage(model_.blurImage());
    card->add(pad_);
    style_ = new SegmentButtons({QStringLiteral("Blur"), QStringLiteral("Pixelate")}, 0, card);
    style_->setObjectName(QStringLiteral("stylePicker"));
    style_->setAccessibleName(QStringLiteral("Style"));
    connect(style_, &SegmentButtons::chosen, card, [this](int i) {
        // Segment 0 is blur and 1 is pixelate; refresh() maps the style back the same way, so both
        // must agree.
        const BlurRegion::Style style = i == 0 ? BlurRegion::Style::blur : BlurRegion::Style::pixelate;
        change([style](BlurRegion& b) { b.style = style; });
    });
    card->add(style_);
    whole_ = new TextButton(Theme::accent(), card);
    whole_->setObjectName(QStringLiteral("wholeVideo"));
    whole_->setText(QStringLiteral("Hide it for the whole video"));
    connect(whole_, &QToolButton::clicked, card, [this] {
        // Read at the click, not when the card is built, so the region spans the trim as it then
        // stands.
        const double start = model_.trimStart();
        const double end = model_.trimEnd();
        change([start, end](BlurRegion& b) {
            b.start = start;
            b.end = end;
        });
    });
    card->add(whole_);
    column_->addWidget(card);
}

void BlurPage::refresh()
{
    if (const auto* scanning = std::get_if<EditorModel::ScanState::Scanning>(&model_.scanState().value);
        scanning && progress_) {
        progress_->setValue(int(std::lround(std::clamp(scanning->progress, 0.0, 1.0) * 1000)));
        progressText_->setText(readingText(scanning->progress));
    }
    const auto blur = model_.selectedBlur();
    if (!blur || !card_)
        return;
    range_->setText(rangeText(blur->start, blur->end));
    pad_->setBlur(*blur);
    style_->setSelected(blur->style == BlurRegion::Style::blur ? 0 : 1);
}

// Applies the edit to the region the card was built for, by its id, and does nothing when none was
// selected then.
void BlurPage::change(const std::function<void(BlurRegion&)>& change)
{
    if (built_ && built_->blur)
        model_.updateBlur(*built_->blur, change);
}

} // namespace kestrine
