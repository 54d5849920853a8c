/*
 * Builds the editor's look page as a column of cards and keeps their controls in step with the
 * model. A choice goes to the model through a setter; model changes come back through follow(),
 * which rebuilds the column when its shape (a studio project, a drawn cursor) differs from the
 * built one and otherwise just refreshes values. The captions body has a smaller shape of its own,
 * checked in refresh(), so a change of caption state refills that body alone. Raw pointers to the
 * controls are cleared before each build, and some stay null when the shape has no place for them.
 */
#include "app/editor/LookPage.h"

#include "app/editor/CropControls.h"
#include "app/editor/InspectorParts.h"
#include "app/editor/ModelChanges.h"
#include "app/looks/EditorLookControls.h"
#include "app/looks/LookControls.h"
#include "app/looks/PresetControls.h"
#include "app/kit/Cards.h"
#include "app/kit/DoubleSlider.h"
#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestrine {

// ---- Shape tiles ----

ShapeTile::ShapeTile(OutputFormat format, QWidget* parent)
    : QAbstractButton(parent)
    , format_(format)
{
    setObjectName(QStringLiteral("shapeTile-") + rawValue(format));
    setToolTip(hint(format));
    setAccessibleName(shortName(format));
    // The tiles widen with the row, which gives them equal stretch, while their height stays that
    // of the size hint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString ShapeTile::shortName(OutputFormat format)
{
    switch (format) {
    case OutputFormat::original: return QStringLiteral("Original");
    case OutputFormat::portrait: return QStringLiteral("9:16");
    case OutputFormat::square: return QStringLiteral("1:1");
    }
    return {};
}

// The outlines must fit the 30-point band that sizeHint() and paintEvent() set aside for the icon;
// the tallest here is 28.
QSizeF ShapeTile::iconSize(OutputFormat format)
{
    switch (format) {
    case OutputFormat::original: return {30, 18};
    case OutputFormat::portrait: return {16, 28};
    case OutputFormat::square: return {22, 22};
    }
    return {};
}

void ShapeTile::setSelected(bool selected)
{
    selected_ = selected;
    update();
}

QSize ShapeTile::sizeHint() const
{
    // Measured in the bolder weight of a selected tile, so that selecting one does not need more
    // room.
    const QFontMetrics fm(TextStyles::font(TextStyle::caption, QFont::DemiBold));
    // The height is 8 above, 30 for the icon, 6 between, the text and 8 below. paintEvent() places
    // its parts by the same numbers, so both have to change together.
    return {std::max(48, fm.horizontalAdvance(shortName(format_)) + 12), 8 + 30 + 6 + fm.height() + 8};
}

// The width may shrink below the hint to 40 in a narrow page, but the height may not.
QSize ShapeTile::minimumSizeHint() const { return {40, sizeHint().height()}; }

void ShapeTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a point inwards, the 1-point border lies wholly inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = Theme::accent();
    fill.setAlphaF(0.14f);
    QColor border = selected_ ? Theme::accent() : Theme::secondaryText();
    if (!selected_)
        border.setAlphaF(0.25f);
    p.setPen(QPen(border, 1));
    p.setBrush(selected_ ? QBrush(fill) : Qt::NoBrush);
    p.drawRoundedRect(frame, 8, 8);

    const QSizeF icon = iconSize(format_);
    // Centres the icon across the tile and within its band: the portrait icon, 28 high, starts at
    // y = 8 + (30 - 28) / 2 = 9, the original one, 18 high, at 14.
    const QRectF iconRect((width() - icon.width()) / 2, 8 + (30 - icon.height()) / 2, icon.width(), icon.height());
    p.setPen(QPen(selected_ ? Theme::accent() : Theme::secondaryText(), 2));
    p.setBrush(Qt::NoBrush);
    // A pen 2 wide spreads 1 to each side of its path, so the inset keeps the outline within
    // iconRect.
    p.drawRoundedRect(iconRect.adjusted(1, 1, -1, -1), 3, 3);

    p.setFont(TextStyles::font(TextStyle::caption, selected_ ? QFont::DemiBold : QFont::Normal));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRectF(0, 8 + 30 + 6, width(), height() - 8 - 30 - 6 - 8), Qt::AlignHCenter | Qt::AlignTop,
               shortName(format_));
}

// ---- The page ----

const QString LookPage::cursorNote = QStringLiteral(
    "Cursor styles work on screen recordings made with Kestrine 0.10 or later. In this video the cursor is part of the "
    "picture.");
const QString LookPage::trimWarning = QStringLiteral("The trim changed: regenerate to caption the new part.");

LookPage::LookPage(EditorModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    setObjectName(QStringLiteral("page-look"));
    column_ = pageColumn(this);
    // The page keeps a reference to the model, so the model has to outlive it.
    rebuildOnModelChanges(model, this, [this] { follow(); });
    rebuild();
}

QStringList LookPage::cardNames() const
{
    QStringList names;
    for (QWidget* card : cards_)
        names << card->objectName();
    return names;
}

// The two facts that decide which widgets exist: the first adds the preset, background, crop and
// cursor cards, the second chooses between controls and a note in the cursor card.
LookPage::Shape LookPage::shape() const { return {bool(model_.studio()), model_.drawsCursor()}; }

// Gathers what fillCaptions() builds into its widgets: the state, the failure text, the count and
// whether the trim is covered. Anything added there that depends on the model belongs here too, or
// it goes stale. The check box's value is left out because refresh() sets it in place.
LookPage::CaptionShape LookPage::captionShape() const
{
    CaptionShape s;
    s.state = model_.captionState().value.index();
    if (const auto* failed = std::get_if<EditorModel::CaptionState::Failed>(&model_.captionState().value))
        s.failure = failed->message;
    s.count = model_.captions().size();
    s.coversTrim = model_.captionsCoverTrim();
    return s;
}

void LookPage::follow()
{
    // A refresh keeps the widgets, so a slider in use is not replaced under the pointer by each
    // change it makes.
    if (built_ != shape())
        rebuild();
    else
        refresh();
}

void LookPage::rebuild()
{
    emptyColumn(column_);
    cards_.clear();
    // Cards the new shape lacks leave their pointers null, and refresh() relies on that for the
    // cursor controls.
    presets_ = nullptr;
    tiles_ = {};
    reframe_ = nullptr;
    positionRow_ = nullptr;
    position_ = nullptr;
    background_ = nullptr;
    crop_ = nullptr;
    cursorControls_ = nullptr;
    backToRecorded_ = nullptr;
    cursorNote_ = nullptr;
    motion_ = nullptr;
    captionsBody_ = nullptr;
    // Forgetting the caption shape makes the refresh() at the end see a difference and fill the
    // new, still empty captions body.
    captionsBuilt_.reset();
    // Has to be set before the cards are made, since the choices below and in cursorCard() read
    // it.
    built_ = shape();

    // Puts a ready-made control into a named card of its own and appends it to cards_, whose order
    // is the order on the page.
    const auto hosted = [this](QWidget* content, const QString& name) {
        auto* card = new Card(this);
        card->setObjectName(name);
        content->setParent(card);
        card->add(content);
        cards_.push_back(card);
        return card;
    };
    if (built_->project)
        hosted(presets_ = new PresetControls(&model_), QStringLiteral("presetCard"));
    cards_.push_back(shapeCard());
    if (built_->project) {
        hosted(background_ = new BackgroundControls(&model_), QStringLiteral("backgroundCard"));
        hosted(crop_ = new CropControls(model_), QStringLiteral("cropCard"));
        cards_.push_back(cursorCard());
    }
    hosted(motion_ = new MotionControls(&model_), QStringLiteral("motionCard"));
    cards_.push_back(captionsCard());
    for (QWidget* card : cards_)
        column_->addWidget(card);
    // Takes up the spare height, so the cards stay together at the top.
    column_->addStretch(1);
    refresh();
}

QWidget* LookPage::shapeCard()
{
    auto* card = new Card(this);
    card->setObjectName(QStringLiteral("shapeCard"));
    card->add(new CardTitle(QStringLiteral("Shape"), card));
    // The handlers capture the model's address and use the card as context, so their connections
    // end when a rebuild deletes the card.
    EditorModel* m = &model_;
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // Each entry of tiles_ must be filled here, because refresh() calls them without a null test.
    for (std::size_t i = 0; i < allOutputFormats.size(); ++i) {
        const OutputFormat format = allOutputFormats[i];
        tiles_[i] = new ShapeTile(format, card);
        // Choosing the chosen shape again still rebuilds the preview, as any assignment does.
        connect(tiles_[i], &QAbstractButton::clicked, card, [m, format] { m->setFormat(format); });
        row->addWidget(tiles_[i], 1);
    }
    card->content()->addLayout(row);

    QStringList labels;
    // The buttons follow the order of allReframeStyles, which lets the handler below turn a
    // button's index straight back into a style.
    for (const ReframeStyle style : allReframeStyles)
        labels << label(style);
    reframe_ = new SegmentButtons(labels, 0, card);
    reframe_->setObjectName(QStringLiteral("reframe"));
    reframe_->setAccessibleName(QStringLiteral("Fit"));
    connect(reframe_, &SegmentButtons::chosen, card, [m](int i) { m->setStyle(allReframeStyles[std::size_t(i)]); });
    card->add(reframe_);

    // Slider and symbols share one parent widget, so refresh() can show or hide the row with a
    // single call.
    positionRow_ = new QWidget(card);
    positionRow_->setObjectName(QStringLiteral("cropPosition"));
    positionRow_->setToolTip(QStringLiteral("Slide to keep your face in frame"));
    auto* slide = new QHBoxLayout(positionRow_);
    slide->setContentsMargins(0, 0, 0, 0);
    slide->setSpacing(6);
    const int side = TextStyles::pointSize(TextStyle::caption);
    slide->addWidget(new SymbolView(QStringLiteral("arrow.left.to.line"), side, Theme::secondaryText(), positionRow_));
    position_ = new DoubleSlider(ControlRange{0, 1}, positionRow_);
    connect(position_, &DoubleSlider::moved, card, [m](double v) { m->setCropPosition(v); });
    slide->addWidget(position_, 1);
    slide->addWidget(new SymbolView(QStringLiteral("arrow.right.to.line"), side, Theme::secondaryText(), positionRow_));
    card->add(positionRow_);
    return card;
}

// The style that "Back to as recorded" is measured against: the one stored in the project's
// timeline, or a default CursorStyle if there is no project or its timeline has none.
CursorStyle LookPage::recordedCursor() const
{
    if (const auto& studio = model_.studio(); studio && studio->timeline().cursorStyle)
        return *studio->timeline().cursorStyle;
    return CursorStyle{};
}

QWidget* LookPage::cursorCard()
{
    auto* card = new Card(this);
    card->setObjectName(QStringLiteral("cursorCard"));
    card->add(new CardTitle(QStringLiteral("Cursor"), card));
    EditorModel* m = &model_;
    // Reads the stored shape instead of asking the model again, so the card matches what follow()
    // compares later. In the other branch cursorControls_ and backToRecorded_ stay null.
    if (built_->drawsCursor) {
        // Setting the pointer style carries the edit on once, after it has changed.
        cursorControls_ = new CursorStyleControls(
            Binding<CursorStyle>{[m] { return m->cursorStyle(); }, [m](const CursorStyle& style) { m->setCursor(style); }},
            card);
        card->add(cursorControls_);
        backToRecorded_ = new TextButton(Theme::accent(), card);
        backToRecorded_->setObjectName(QStringLiteral("backToRecorded"));
        backToRecorded_->setText(QStringLiteral("Back to as recorded"));
        connect(backToRecorded_, &QToolButton::clicked, card, [m] { m->setCursor(std::nullopt); });
        card->add(backToRecorded_);
    } else {
        cursorNote_ = noteLabel(cursorNote, TextStyle::caption, card);
        cursorNote_->setObjectName(QStringLiteral("cursorNote"));
        card->add(cursorNote_);
    }
    return card;
}

// Makes just the title and an empty body; refresh() has fillCaptions() fill it. Card and title
// therefore stay in place while the body changes with the caption state.
QWidget* LookPage::captionsCard()
{
    auto* card = new Card(this);
    card->setObjectName(QStringLiteral("captionsCard"));
    card->add(new CardTitle(QStringLiteral("Captions"), card));
    captionsBody_ = new QWidget(card);
    cardColumn(captionsBody_);
    card->add(captionsBody_);
    return card;
}

void LookPage::fillCaptions()
{
    // The cast counts on the body's layout being a QVBoxLayout; with another kind it would give
    // null.
    auto* body = qobject_cast<QVBoxLayout*>(captionsBody_->layout());
    emptyColumn(body);
    // The pointers belong to the widgets just removed. Each branch below sets those of its own
    // state, and the rest stay null.
    generate_ = nullptr;
    listening_ = nullptr;
    count_ = nullptr;
    menu_ = nullptr;
    showOnVideo_ = nullptr;
    warning_ = failure_ = nullptr;
    tryAgain_ = nullptr;
    // Noted before building, so the next refresh() compares with what is shown; the trim warning
    // below reads it as well.
    captionsBuilt_ = captionShape();
    EditorModel* m = &model_;
    QWidget* parent = captionsBody_;
    const auto& state = model_.captionState().value;
    if (std::holds_alternative<EditorModel::CaptionState::None>(state)) {
        generate_ = new QPushButton(QStringLiteral("Generate captions"), parent);
        generate_->setObjectName(QStringLiteral("generateCaptions"));
        // The pixmap is drawn for the screen's pixel ratio at this moment, which keeps it sharp on
        // a dense display.
        generate_->setIcon(QIcon(Symbols::pixmap(QStringLiteral("captions.bubble"), 16, Qt::white, devicePixelRatioF())));
        generate_->setToolTip(QStringLiteral("Turns your speech into captions on this computer. Nothing is uploaded."));
        generate_->setMinimumHeight(30);
        generate_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(generate_, &QPushButton::clicked, parent, [m] { m->generateCaptions(); });
        body->addWidget(generate_);
    } else if (std::holds_alternative<EditorModel::CaptionState::Working>(state)) {
        listening_ = new QWidget(parent);
        listening_->setObjectName(QStringLiteral("listening"));
        auto* row = new QHBoxLayout(listening_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(new Spinner(14, listening_));
        auto* text = new PlainLabel(QStringLiteral("Listening…"), TextStyle::callout, listening_);
        text->setColor(Theme::secondaryText());
        row->addWidget(text, 1);
        body->addWidget(listening_);
    } else if (std::holds_alternative<EditorModel::CaptionState::Ready>(state)) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        // symbolLine() hands its label back through the last argument, so it can be given a name
        // below.
        row->addWidget(symbolLine(QStringLiteral("checkmark.circle.fill"),
                                  QString::asprintf("%lld", static_cast<long long>(model_.captions().size()))
                                      + QStringLiteral(" captions"),
                                  TextStyle::body, Theme::green(), parent, &count_),
                       1);
        count_->setObjectName(QStringLiteral("captionCount"));
        menu_ = new QToolButton(parent);
        menu_->setObjectName(QStringLiteral("captionMenu"));
        menu_->setAutoRaise(true);
        menu_->setPopupMode(QToolButton::InstantPopup);
        menu_->setIcon(QIcon(Symbols::pixmap(QStringLiteral("ellipsis.circle"), 16, Theme::secondaryText(),
                                             devicePixelRatioF())));
        // Hides the small arrow that Qt draws on a tool button with a menu.
        menu_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
        auto* items = new QMenu(menu_);
        items->addAction(QStringLiteral("Regenerate"), menu_, [m] { m->generateCaptions(); });
        items->addAction(QStringLiteral("Remove"), menu_, [m] { m->removeCaptions(); })->setObjectName("removeCaptions");
        menu_->setMenu(items);
        row->addWidget(menu_, 0, Qt::AlignTop);
        body->addLayout(row);
        showOnVideo_ = new QCheckBox(QStringLiteral("Show on the video"), parent);
        showOnVideo_->setObjectName(QStringLiteral("showOnVideo"));
        showOnVideo_->setToolTip(
            QStringLiteral("Draw them onto the picture. A .srt subtitle file is saved next to the export either way."));
        // clicked comes from the user's action and not from setChecked(), so refresh() setting the
        // box does not call the model.
        connect(showOnVideo_, &QCheckBox::clicked, parent, [m](bool on) { m->setBurnCaptions(on); });
        body->addWidget(showOnVideo_);
        // Coverage is part of the caption shape, so a trim change that alters it refills the body
        // and this warning comes or goes.
        if (!captionsBuilt_->coversTrim) {
            warning_ = new PlainLabel(trimWarning, TextStyle::caption, parent);
            warning_->setObjectName(QStringLiteral("trimWarning"));
            warning_->setColor(Theme::orange());
            warning_->setWordWrap(true);
            body->addWidget(warning_);
        }
    } else if (const auto* failed = std::get_if<EditorModel::CaptionState::Failed>(&state)) {
        body->addWidget(symbolLine(QStringLiteral("exclamationmark.triangle.fill"), failed->message, TextStyle::caption,
                                   Theme::orange(), parent, &failure_));
        tryAgain_ = new QPushButton(QStringLiteral("Try again"), parent);
        tryAgain_->setFont(TextStyles::font(TextStyle::caption));
        connect(tryAgain_, &QPushButton::clicked, parent, [m] { m->generateCaptions(); });
        // Left alignment keeps the button at its own width; without it the column would stretch
        // it.
        body->addWidget(tryAgain_, 0, Qt::AlignLeft);
    }
}

// Brings the values of the existing controls up to date from the model. It needs the shape card to
// be built, so rebuild() calls it last.
void LookPage::refresh()
{
    const OutputFormat format = model_.format();
    for (ShapeTile* tile : tiles_)
        tile->setSelected(tile->format() == format);
    const bool reframed = format != OutputFormat::original;
    // The original shape keeps the whole picture, so the choice of fit and the crop position are
    // hidden.
    reframe_->setVisible(reframed);
    // The index 0 must agree with the place of crop in allReframeStyles, whose order the buttons
    // have.
    reframe_->setSelected(model_.style() == ReframeStyle::crop ? 0 : 1);
    positionRow_->setVisible(reframed && model_.style() == ReframeStyle::crop);
    {
        // Blocks the slider's signals so that a value coming from the model is not sent back to it
        // as if the user had moved the slider.
        const QSignalBlocker quiet(position_);
        position_->setDoubleValue(model_.cropPosition());
    }
    // Null without a project, or when the model does not draw the cursor; backToRecorded_ is made
    // together with it, so one test covers both.
    if (cursorControls_) {
        cursorControls_->refresh();
        backToRecorded_->setVisible(model_.cursorStyle() != recordedCursor());
    }
    // Has to come before the check box is touched: after a rebuild showOnVideo_ still points into
    // the old column until fillCaptions() resets it.
    if (captionsBuilt_ != captionShape())
        fillCaptions();
    if (showOnVideo_) {
        const QSignalBlocker quiet(showOnVideo_);
        showOnVideo_->setChecked(model_.burnCaptions());
    }
}

} // namespace kestrine
