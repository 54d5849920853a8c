/*
 * Shows and edits the look that new recordings get: a painted preview, a list of saved presets,
 * and cards for background, cursor and motion. RecorderModel holds the look. The cards write to it
 * through bindings, the presets replace its whole library and save it, and its looksChanged signal
 * brings the page, the preview and the preset list up to date. The three parts listen for that
 * signal separately, so none has to call another after a change. The model is held by reference
 * and must outlive the page. Showing the page outside the demonstration state loads the library
 * from the presets file again.
 */
#include "app/looks/LooksPage.h"

#include "app/recorder/RecorderModel.h"
#include "app/kit/Cards.h"
#include "app/window/ContentView.h"
#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"
#include "core/render/Geometry.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestrine {

namespace {


// Our own pointer arrow, `height` points tall, its tip at the rectangle's top left.
QPainterPath arrow(const QRectF& r)
{
    // The outline is drawn on a grid 14 units tall, and u is one unit in points. For a height of
    // 28, u is 2: the tail's lowest point lies 28 below the tip and the right corner 17.6 to its
    // right. Only the rectangle's height and top left count; its width is ignored.
    const double u = r.height() / 14;
    const QPointF o = r.topLeft();
    QPainterPath path;
    path.moveTo(o);
    path.lineTo(o + QPointF(0, 12 * u));
    path.lineTo(o + QPointF(3 * u, 9.2 * u));
    path.lineTo(o + QPointF(5.2 * u, 14 * u));
    path.lineTo(o + QPointF(7 * u, 13.2 * u));
    path.lineTo(o + QPointF(4.9 * u, 8.6 * u));
    path.lineTo(o + QPointF(8.8 * u, 8.6 * u));
    path.closeSubpath();
    return path;
}

// A preset's background, 28 × 18 points with rounded corners.
class PresetSwatch : public QWidget {
public:
    // The swatch keeps its own background value, so it can still paint after the library its
    // preset came from has been replaced.
    PresetSwatch(BackgroundKind kind, QWidget* parent)
        : QWidget(parent)
        , kind_(std::move(kind))
    {
        setFixedSize(28, 18);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        p.fillPath(shape, BackgroundFill::style(kind_, QRectF(rect())));
    }

private:
    BackgroundKind kind_;
};

} // namespace

// ---- LookPreview ----

LookPreview::LookPreview(RecorderModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , background_(new BackgroundPreview(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The empty qOverload picks the update() without arguments among QWidget's overloads. Repaints
    // are only requested here; paintEvent reads the model's state anew, so several signals in a
    // row need no bookkeeping.
    connect(background_, &BackgroundPreview::changed, this, qOverload<>(&QWidget::update));
    for (auto signal : { &RecorderModel::looksChanged, &RecorderModel::sourceSizeChanged })
        connect(&model_, signal, this, qOverload<>(&QWidget::update));
    connect(&model_.live(), &LiveState::sourcePreviewChanged, this, qOverload<>(&QWidget::update));
}

QRectF LookPreview::cardRect(QSizeF size) const
{
    // The shape comes from the chosen source, else from the primary screen, else from 16 by 10
    // when there is no screen at all. paintEvent and pointerRect both get the card from here,
    // which keeps the pointer in place on it.
    QSizeF source(16, 10);
    if (model_.sourceSize())
        source = *model_.sourceSize();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        source = screen->geometry().size();
    return Geometry::backdropCard(source, size, model_.looks().newRecordings().look.card.padding);
}

QRectF LookPreview::pointerRect(QSizeF size) const
{
    const QRectF card = cardRect(size);
    // The arrow is 14 points tall at size 1, so size 2 gives a rectangle 18 wide and 28 tall. Its
    // tip lies 55% across and 45% down the card: for a card of 400 by 250 at (40, 30) that is
    // (260, 142.5).
    const double height = model_.looks().newRecordings().cursor.size * 14;
    return { card.left() + 0.55 * card.width(), card.top() + 0.45 * card.height(), height * 9 / 14, height };
}

void LookPreview::paintEvent(QPaintEvent*)
{
    const LookPreset look = model_.looks().newRecordings();
    const QRectF all(rect());
    const double dpr = devicePixelRatioF();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath frame;
    frame.addRoundedRect(all, 12, 12);
    // This clip stays on for the rest of the painting, so background, shadow and pointer all end
    // at the preview's rounded corners.
    p.setClipPath(frame);

    background_->set(look.look.background, model_.desktopPicture(), 6);
    background_->paint(p, all, dpr);

    // With an empty card only the background is painted: no shadow, screen or pointer.
    const QRectF card = cardRect(all.size());
    if (card.isEmpty())
        return;
    const CardStyle& style = look.look.card;
    // The radius is a fraction of the card's shorter side. A radius of 0.1 on a card of 400 by 250
    // gives corners of 25 points.
    const double side = std::min(card.width(), card.height());
    // The shadow has to come before the card's clip is set, as it falls outside the card and would
    // be cut away.
    paintCardShadow(p, card, style, dpr);
    p.save();
    QPainterPath screen;
    screen.addRoundedRect(card, style.radius * side, style.radius * side);
    // Intersecting keeps the preview's own rounded frame in force; replacing the clip would let
    // the card paint beyond it.
    p.setClipPath(screen, Qt::IntersectClip);
    const QColor grey(128, 128, 128);
    const auto& still = model_.live().sourcePreview();
    const auto& desktop = model_.desktopPicture();
    // A chosen source shows its still, stretched to the card. Without a source the desktop picture
    // stands in for the screen. A chosen source that has no still yet gets plain grey, not the
    // desktop, which would show the wrong content.
    if (model_.sourceSize() && still && !still->isNull())
        p.drawImage(card, *still);
    else if (!model_.sourceSize() && desktop && !desktop->isNull()) {
        // The grey lies underneath in case the picture has transparent areas.
        p.fillRect(card, grey);
        // The picture covers the card, keeps its proportions and is centred. A picture of 1600 by
        // 900 on a card of 400 by 250 is scaled to about 444 by 250, and the clip removes some 22
        // points on either side.
        const QSizeF fill = QSizeF(desktop->size()).scaled(card.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(card.center() - QPointF(fill.width() / 2, fill.height() / 2), fill), *desktop);
    } else
        p.fillRect(card, grey);
    // Drops the card's clip, so a large pointer may reach over the card's edge onto the
    // background.
    p.restore();

    // The pointer, black edged white.
    const QPainterPath pointer = arrow(pointerRect(all.size()));
    p.setPen(QPen(Qt::white, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::black);
    p.drawPath(pointer);
}

// ---- LooksPresets ----

LooksPresets::LooksPresets(RecorderModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    auto* column = cardColumn(this);
    column->addWidget(new CardTitle(QStringLiteral("Presets"), this));
    hint_ = new PlainLabel(QStringLiteral("Save this look to reuse it, or to apply it to a video in the editor."),
                           TextStyle::caption, this);
    hint_->setColor(Theme::secondaryText());
    hint_->setWordWrap(true);
    column->addWidget(hint_);
    list_ = new QWidget(this);
    // The layout made here is the QVBoxLayout that refresh casts list_'s layout to; another kind
    // of layout would break that cast.
    cardColumn(list_)->setSpacing(6);
    column->addWidget(list_);

    auto* saveRow = new QHBoxLayout;
    name_ = new QLineEdit(this);
    name_->setPlaceholderText(QStringLiteral("Name this look"));
    save_ = new QPushButton(QStringLiteral("Save preset"), this);
    save_->setEnabled(false);
    saveRow->addWidget(name_, 1);
    saveRow->addWidget(save_);
    column->addLayout(saveRow);

    // The same trimming decides here and in the save handler, so a name of spaces and tabs alone
    // never enables the button.
    connect(name_, &QLineEdit::textChanged, this,
            [this](const QString& text) { save_->setEnabled(!trimmedOfSpaces(text).isEmpty()); });
    connect(save_, &QPushButton::clicked, this, [this] {
        const QString name = trimmedOfSpaces(name_->text());
        if (name.isEmpty())
            return;
        // The new preset is a copy of the look and cursor in effect under a fresh id. Rows act by
        // that id, so two presets with the same name stay distinct.
        const LookPreset current = model_.looks().newRecordings();
        PresetLibrary library = model_.looks();
        library.add(LookPreset{ QUuid::createUuid(), name, current.look, current.cursor });
        store(std::move(library));
        // Clearing the field emits textChanged, which disables the save button again.
        name_->clear();
    });
    connect(&model_, &RecorderModel::looksChanged, this, &LooksPresets::refresh);
    refresh();
}

void LooksPresets::store(PresetLibrary library)
{
    // saveLooks is handed no library, so the model has to receive the new one first.
    model_.setLooks(std::move(library));
    model_.saveLooks();
}

void LooksPresets::refresh()
{
    // A slider step changes the look many times a second: the rows are made again only when
    // the presets or which of them is in use change.
    const PresetLibrary& shown = model_.looks();
    const LookPreset now = shown.newRecordings();
    std::vector<std::pair<LookPreset, bool>> signature;
    // A preset counts as in use when both its look and its cursor equal the current ones; id and
    // name play no part. Two presets with equal settings are both marked, and changing one setting
    // away from them unmarks both.
    for (const LookPreset& preset : shown.presets)
        signature.emplace_back(preset, preset.look == now.look && preset.cursor == now.cursor);
    // built_ is needed for the first run with no presets. The new signature and shownRows_ are
    // then both empty and equal, and returning would leave the hint and the list without their
    // visibility set.
    if (built_ && signature == shownRows_)
        return;
    built_ = true;
    shownRows_ = std::move(signature);

    auto* column = static_cast<QVBoxLayout*>(list_->layout());
    // takeAt hands over the layout item but not the widget's deletion, so both are deleted here.
    // It returns null once the column is empty, which ends the loop.
    while (auto* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The old entries point to the widgets just deleted, so they must go before new rows are
    // added.
    rows_.clear();
    const PresetLibrary& library = model_.looks();
    const LookPreset current = library.newRecordings();
    hint_->setHidden(!library.presets.empty());
    list_->setHidden(library.presets.empty());
    for (const LookPreset& preset : library.presets) {
        const bool inUse = preset.look == current.look && preset.cursor == current.cursor;
        auto* row = new QWidget(list_);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(new PresetSwatch(preset.look.background, row));
        auto* name = new PlainLabel(preset.name, TextStyle::body, row);
        name->setElideMiddle(true);
        h->addWidget(name, 1);
        if (inUse) {
            auto* label = new PlainLabel(QStringLiteral("In use"), TextStyle::caption, row);
            label->setColor(Theme::green());
            h->addWidget(label);
        }
        auto* use = new QPushButton(QStringLiteral("Use"), row);
        use->setFont(TextStyles::font(TextStyle::caption));
        // Applying a preset already in use would change nothing, so its button is disabled.
        use->setEnabled(!inUse);
        h->addWidget(use);
        auto* remove = new QToolButton(row);
        remove->setAutoRaise(true);
        remove->setIcon(QIcon(Symbols::pixmap(QStringLiteral("trash"), 14, Theme::red(), devicePixelRatioF())));
        remove->setToolTip(QStringLiteral("Delete this preset"));
        h->addWidget(remove);
        column->addWidget(row);
        // The handlers keep the id and not a reference to the preset, because storing a changed
        // library replaces the one this loop reads from.
        const QUuid id = preset.id;
        connect(use, &QPushButton::clicked, this, [this, id] {
            // Works on a copy of the library as it is at the click, so changes made since the row
            // was built are kept.
            PresetLibrary library = model_.looks();
            for (const auto& p : library.presets)
                if (p.id == id) {
                    library.useForNewRecordings(p);
                    break;
                }
            store(std::move(library));
        });
        connect(remove, &QToolButton::clicked, this, [this, id] {
            PresetLibrary library = model_.looks();
            library.remove(id);
            store(std::move(library));
        });
        rows_.push_back(Row{ preset.name, inUse, use, remove, name });
    }
}

// ---- LooksPage ----

QString LooksPage::credit()
{
    // Collects one name per photo, in the order the photos are listed.
    QStringList names;
    for (const auto& photo : PhotoBackground::all())
        names << photo.photographer;
    return QStringLiteral("Photos from ") + PhotoBackground::collection() + QStringLiteral(" by ") +
           names.join(QStringLiteral(", ")) + QLatin1Char('.');
}

template <class T>
Binding<T> LooksPage::binding(std::function<T&(LookPreset&)> field)
{
    // field returns a reference to one part of a preset. Reading applies it to a local copy, so
    // the part has to be returned by value. Writing applies it to the preset the model passes in,
    // which changes that part alone. Both functions capture the page, so the controls holding them
    // must not outlive it; as its descendants they don't. T can't be deduced from a lambda, so
    // callers name it.
    return { [this, field] {
                LookPreset preset = model_.looks().newRecordings();
                return T(field(preset));
            },
             [this, field](const T& value) { model_.updateNewRecordingLook([&](LookPreset& p) { field(p) = value; }); } };
}

LooksPage::LooksPage(RecorderModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(28, 24, 28, 16);
    header->setSpacing(4);
    QFont titleFont = TextStyles::font(TextStyle::title2, QFont::DemiBold);
    // The size is set after the style's font is made, replacing the style's own size, and the
    // label is then given the result.
    titleFont.setPointSizeF(26);
    auto* title = new PlainLabel(QStringLiteral("Looks"), TextStyle::title2, this, QFont::DemiBold);
    title->setFont(titleFont);
    header->addWidget(title);
    auto* sub = new PlainLabel(QStringLiteral("How new screen recordings look. Change any video later in the editor's Look tab."),
                               TextStyle::body, this);
    sub->setColor(Theme::secondaryText());
    header->addWidget(sub);
    page->addLayout(header);

    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(28, 0, 28, 0);
    columns->setSpacing(24);
    page->addLayout(columns, 1);

    auto* left = new QVBoxLayout;
    left->setSpacing(12);
    left->setAlignment(Qt::AlignTop);
    preview_ = new LookPreview(model_, this);
    left->addWidget(preview_);
    auto* switchRow = new QWidget(this);
    auto* sr = new QHBoxLayout(switchRow);
    sr->setContentsMargins(0, 0, 0, 0);
    sr->setSpacing(8);
    backdropIcon_ = new SymbolView(QStringLiteral("checkmark.circle.fill"), 16, Theme::green(), switchRow);
    sr->addWidget(backdropIcon_);
    sr->addWidget(new PlainLabel(QStringLiteral("Show the screen on this background when recording"), TextStyle::body, switchRow));
    backdrop_ = new Switch(switchRow);
    sr->addWidget(backdrop_);
    sr->addStretch(1);
    switchRow->setToolTip(QStringLiteral("Same as the Background switch in the recorder"));
    left->addWidget(switchRow);
    auto* presetsCard = new Card(this);
    presets_ = new LooksPresets(model_, presetsCard);
    presetsCard->add(presets_);
    left->addWidget(presetsCard);
    left->addStretch(1);
    columns->addLayout(left, 1);

    scroll_ = new QScrollArea(this);
    scroll_->setFixedWidth(330);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The inner widget follows the viewport's width, so the wrapped credit line breaks there
    // instead of widening the page.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that is always there keeps the cards' width the same however tall their content
    // grows.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* inner = new QWidget(scroll_);
    inner->setAutoFillBackground(false);
    auto* right = new QVBoxLayout(inner);
    right->setContentsMargins(0, 0, 0, 20);
    right->setSpacing(14);

    auto* backgroundCard = new Card(inner);
    backgroundCard->add(new CardTitle(QStringLiteral("Background"), backgroundCard));
    background_ = new BackgroundPicker(binding<BackgroundKind>([](LookPreset& p) -> BackgroundKind& { return p.look.background; }),
                                       binding<CardStyle>([](LookPreset& p) -> CardStyle& { return p.look.card; }),
                                       [] { return false; }, [] { return false; }, backgroundCard);
    backgroundCard->add(background_);
    right->addWidget(backgroundCard);

    auto* cursorCard = new Card(inner);
    cursorCard->add(new CardTitle(QStringLiteral("Cursor"), cursorCard));
    cursor_ = new CursorStyleControls(binding<CursorStyle>([](LookPreset& p) -> CursorStyle& { return p.cursor; }), cursorCard);
    cursorCard->add(cursor_);
    right->addWidget(cursorCard);

    auto* motionCard = new Card(inner);
    motionCard->add(new CardTitle(QStringLiteral("Motion"), motionCard));
    // This binding covers the whole look, background and card included. The picker reads it just
    // before each write, so those parts are passed back unchanged. setFlags isn't called on this
    // page, so the defaults hold: motion blur is offered and the GIF note stays hidden.
    motion_ = new MotionPicker(binding<LookStyle>([](LookPreset& p) -> LookStyle& { return p.look; }), motionCard);
    motionCard->add(motion_);
    right->addWidget(motionCard);

    auto* creditLine = new PlainLabel(credit(), TextStyle::caption2, inner);
    creditLine->setColor(Theme::secondaryText());
    creditLine->setWordWrap(true);
    right->addWidget(creditLine);
    right->addStretch(1);
    scroll_->setWidget(inner);
    columns->addWidget(scroll_);

    // The switch and the model feed each other: a toggle goes to the model, and the model's signal
    // comes back through refresh, which blocks the switch's signals so that the round ends there.
    connect(backdrop_, &QAbstractButton::toggled, this, [this](bool on) { model_.setScreenBackdrop(on); });
    connect(&model_, &RecorderModel::looksChanged, this, &LooksPage::refresh);
    connect(&model_, &RecorderModel::screenBackdropChanged, this, &LooksPage::refresh);
    refresh();
}

void LooksPage::refresh()
{
    // The preset list isn't refreshed here because it has its own connection to looksChanged.
    background_->refresh();
    cursor_->refresh();
    motion_->refresh();
    const bool on = model_.screenBackdrop();
    {
        // setChecked emits toggled when the state changes, which would send the model's own value
        // back to it. The inner scope ends the blocking as soon as the switch is set.
        const QSignalBlocker block(backdrop_);
        backdrop_->setChecked(on);
    }
    backdropIcon_->setSymbol(on ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"));
    backdropIcon_->setColor(on ? Theme::green() : Theme::secondaryText());
    preview_->update();
}

void LooksPage::showEvent(QShowEvent* event)
{
    // Presets saved from an editor since the last showing appear; the demonstration keeps its own.
    if (!model_.inDemoState())
        model_.setLooks(PresetLibrary::load(model_.presetsURL()));
    QWidget::showEvent(event);
}

void LooksPage::resizeEvent(QResizeEvent* event)
{
    // The preview keeps 16:9 within the left column's width.
    preview_->setFixedHeight(preview_->heightForWidth(preview_->width()));
    QWidget::resizeEvent(event);
}

void LooksPage::registerInWindow()
{
    // Registers only how to make the page; nothing is built until the function is called. The page
    // is created without a parent, so the caller has to take it over.
    ContentView::registerPage(AppPage::looks, [](ContentView&, RecorderModel& model) { return new LooksPage(model); });
}

} // namespace kestrine
