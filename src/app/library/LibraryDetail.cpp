/*
 * Builds the pages that show one library item large beside its facts and actions. A shared frame
 * lays out the top bar, the area and the info panel; one subclass fills the area with a picture,
 * the other with a playing video. Stepping and going back change only the model's playing item; a
 * page moves on when `setItem` is called, which runs `itemChanged` to load and then `refresh` to
 * update what is shown. Thumbnails and facts arrive later through the model's signals, matched by
 * URL, and a screenshot's full picture is read on the pool and posted back to the main thread.
 */
#include "app/library/LibraryDetail.h"

#include "app/library/LibraryCards.h"
#include "app/kit/Kit.h"
#include "app/kit/PlayerView.h"
#include "platform/media/Asset.h"
#include "platform/media/Player.h"
#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"
#include "platform/foundation/Workspace.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>
#include <QTimeZone>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kestrine {

namespace LibraryWalk {

// The sections come from the model's current tab, query and sort, so the result is a snapshot: it
// must be built again after any of them changes. The items are copied, so it stays valid when the
// model scans again.
std::vector<MediaItem> flat(const LibraryModel& library)
{
    std::vector<MediaItem> items;
    for (const auto& section : library.visibleSections())
        items.insert(items.end(), section.items.begin(), section.items.end());
    return items;
}

// Builds the flat list afresh and searches it on each call, so it needs no index that could go
// stale. There is no wrapping: with 5 items, the one at index 4 has no neighbour at offset 1, and
// the one at index 0 has none at -1.
std::optional<MediaItem> neighbour(const LibraryModel& library, const MediaItem& item, int offset)
{
    const auto items = flat(library);
    const auto it = std::find(items.begin(), items.end(), item);
    if (it == items.end())
        return std::nullopt;
    // The position is signed, so a step before the first item gives -1 and fails the range check;
    // in an unsigned type it would turn into a huge index.
    const auto position = (it - items.begin()) + offset;
    if (position < 0 || position >= static_cast<qsizetype>(items.size()))
        return std::nullopt;
    return items[static_cast<size_t>(position)];
}

} // namespace LibraryWalk

// ---- InfoRow ----

InfoRow::InfoRow(const QString& label, bool last, QWidget* parent) : QWidget(parent), last_(last)
{
    // The label doubles as the object name, the key by which `DetailPage::row` finds this row.
    setObjectName(label);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 9, 12, 9);
    auto* name = new PlainLabel(label, TextStyle::callout, this);
    name->setColor(Theme::secondaryText());
    row->addWidget(name, 0, Qt::AlignTop);
    row->addSpacing(12);
    row->addStretch(1);
    value_ = new PlainLabel(QString(), TextStyle::callout, this);
    value_->setElideMiddle(true);
    value_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(value_, 0, Qt::AlignTop);
}

void InfoRow::setValue(const QString& value) { value_->setText(value); }
QString InfoRow::value() const { return value_->text(); }

// The separator starts at the 12 px text margin and runs to the right edge: in a row 270 wide it
// covers 258 px. The last row draws none, as the card's own border closes it.
void InfoRow::paintEvent(QPaintEvent*)
{
    if (last_)
        return;
    QPainter painter(this);
    painter.fillRect(QRect(12, height() - 1, width() - 12, 1), Theme::hairline());
}

// ---- DetailPage ----

namespace {

QToolButton* symbolButton(const QString& symbol, const QString& text, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // The symbol is drawn for the parent's pixel ratio at this moment, so the parent must exist
    // and the icon is not redrawn for another screen later.
    button->setIcon(QIcon(Symbols::pixmap(symbol, 16, Qt::white, parent->devicePixelRatioF())));
    if (!text.isEmpty()) {
        button->setText(text);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    button->setCursor(Qt::PointingHandCursor);
    // A click must not take the focus from the page, or its key handling for Esc and the arrows
    // would depend on which button was pressed last.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

FilledButton* panelButton(const QString& text, const QString& symbol, FilledButton::Look look, QWidget* parent)
{
    auto* button = new FilledButton(text, look, parent);
    button->setSymbol(symbol);
    button->setStretched(true);
    button->setPadding(10, 8);
    return button;
}

// Gives a dash while the facts are not loaded, and when they hold no usable size.
QString pixels(const std::optional<LibraryModel::Details>& details)
{
    // A size that is not positive is as unknown as a missing one.
    if (!details || !details->size || details->size->width() <= 0 || details->size->height() <= 0)
        return QStringLiteral("\u2014");
    // Sizes are stored as floating point; the casts drop any fraction, so 1920.0 by 1080.0 reads
    // "1920 × 1080".
    return QStringLiteral("%1 \u00D7 %2")
        .arg(static_cast<qint64>(details->size->width()))
        .arg(static_cast<qint64>(details->size->height()));
}


} // namespace

// Only builds the widgets and connections. The texts stay empty until the subclass constructor
// calls `itemChanged` and `refresh`: a virtual call made here would not reach the subclass, whose
// members do not exist yet.
DetailPage::DetailPage(LibraryModel& library, const MediaItem& item, const Look& look, QWidget* parent)
    : QWidget(parent), library_(library), item_(item)
{
    // Without a focus policy the page could not take the focus by click or Tab, and
    // `keyPressEvent` would not see keys meant for it.
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(24, 12, 24, 12);
    bar->setSpacing(10);
    QToolButton* backButton = symbolButton(QStringLiteral("chevron.left"), look.backLabel, this);
    connect(backButton, &QToolButton::clicked, this, &DetailPage::back);
    bar->addWidget(backButton);
    title_ = new PlainLabel(QString(), TextStyle::headline, this);
    title_->setElideMiddle(true);
    bar->addWidget(title_, 1);
    previous_ = symbolButton(QStringLiteral("chevron.up"), QString(), this);
    previous_->setToolTip(QStringLiteral("Previous ") + look.noun);
    connect(previous_, &QToolButton::clicked, this, [this] { step(-1); });
    bar->addWidget(previous_);
    next_ = symbolButton(QStringLiteral("chevron.down"), QString(), this);
    next_->setToolTip(QStringLiteral("Next ") + look.noun);
    connect(next_, &QToolButton::clicked, this, [this] { step(1); });
    bar->addWidget(next_);
    column->addLayout(bar);

    QColor line = Theme::hairline();
    line.setAlphaF(line.alphaF() * 0.5);
    auto* divider = new Panel(line, 0, this);
    divider->setFixedHeight(1);
    column->addWidget(divider);

    auto* content = new QHBoxLayout;
    content->setContentsMargins(24, 24, 24, 24);
    content->setSpacing(20);
    // Left empty here: each subclass either paints into it or lays a widget in it.
    area_ = new QWidget(this);
    content->addWidget(area_, 1);

    auto* panel = new QWidget(this);
    panel->setFixedWidth(270);
    auto* info = new QVBoxLayout(panel);
    info->setContentsMargins(0, 0, 0, 0);
    info->setSpacing(16);
    auto* headingBlock = new QVBoxLayout;
    headingBlock->setSpacing(6);
    kind_ = new PlainLabel(QString(), TextStyle::caption2, panel, QFont::Bold);
    kind_->setColor(Theme::accent());
    headingBlock->addWidget(kind_);
    heading_ = new PlainLabel(QString(), TextStyle::title3, panel, QFont::DemiBold);
    heading_->setWordWrap(true);
    headingBlock->addWidget(heading_);
    info->addLayout(headingBlock);

    auto* facts = new Panel(Theme::card(), 10, panel);
    facts->setBorder(Theme::hairline());
    auto* rows = new QVBoxLayout(facts);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The last row is recognised by its text and `row` searches by text too, so the labels of one
    // page must differ from each other.
    for (const QString& label : look.rows) {
        rows_.push_back(new InfoRow(label, label == look.rows.back(), facts));
        rows->addWidget(rows_.back());
    }
    info->addWidget(facts);

    actions_ = new QVBoxLayout;
    actions_->setSpacing(8);
    main_ = panelButton(look.mainText, look.mainSymbol, FilledButton::Look::prominent, panel);
    main_->setTextStyle(TextStyle::body, QFont::DemiBold);
    actions_->addWidget(main_);
    auto* pair = new QHBoxLayout;
    pair->setSpacing(8);
    FilledButton* share = panelButton(QStringLiteral("Share"), QStringLiteral("square.and.arrow.up"), FilledButton::Look::bordered, panel);
    // `popup` returns at once, with the menu's corner at the button's lower left; the menu deletes
    // itself when it closes.
    connect(share, &FilledButton::clicked, this,
            [this, share] { shareMenu()->popup(share->mapToGlobal(QPoint(0, share->height()))); });
    pair->addWidget(share);
    FilledButton* files = panelButton(QStringLiteral("Files"), QStringLiteral("folder"), FilledButton::Look::bordered, panel);
    connect(files, &FilledButton::clicked, this,
            [this] { platform::workspace()->reveal({ QUrl::fromLocalFile(item_.url) }); });
    pair->addWidget(files);
    actions_->addLayout(pair);
    FilledButton* trash = panelButton(QStringLiteral("Move to Trash"), QStringLiteral("trash"), FilledButton::Look::bordered, panel);
    connect(trash, &FilledButton::clicked, this, [this] { askToTrash(window(), item_, library_); });
    actions_->addWidget(trash);
    info->addLayout(actions_);
    info->addStretch(1);
    content->addWidget(panel, 0, Qt::AlignTop);
    column->addLayout(content, 1);

    // Each of these can change which items the grid shows or their order, and with them whether a
    // previous or next item exists. `refresh` is virtual, so the connection runs the subclass's
    // version.
    for (auto signal : { &LibraryModel::itemsChanged, &LibraryModel::screenshotsChanged, &LibraryModel::queryChanged,
                         &LibraryModel::sortChanged, &LibraryModel::tabChanged })
        connect(&library_, signal, this, &DetailPage::refresh);
    // Facts arrive for every card of the grid; those of other items do not concern this page.
    connect(&library_, &LibraryModel::detailsChanged, this, [this](const QString& url) {
        if (url == item_.url)
            refresh();
    });
}

// Relies on "Move to Trash" being the last entry of the layout. With the main button, the share
// row and the trash button in it, the count is 3 and the new button goes in at index 2. The caller
// connects its click.
FilledButton* DetailPage::addAction(const QString& text, const QString& symbol)
{
    FilledButton* button = panelButton(text, symbol, FilledButton::Look::bordered, main_->parentWidget());
    actions_->insertWidget(actions_->count() - 1, button);
    return button;
}

// Returns null for a label the page was not built with. The shared `refresh` checks for that; a
// subclass may skip the check only for labels it passed itself.
InfoRow* DetailPage::row(const QString& label) const
{
    for (InfoRow* row : rows_)
        if (row->objectName() == label)
            return row;
    return nullptr;
}

QMenu* DetailPage::shareMenu()
{
    // Files are shared by copying: the file itself, or its path as text.
    auto* menu = new QMenu(this);
    // Each call makes a new menu that is deleted on closing, so a caller must not keep the pointer
    // beyond that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Copy File"), this, [this] { library_.copy(item_); });
    menu->addAction(QStringLiteral("Copy Path"), this, [this] { QGuiApplication::clipboard()->setText(item_.url); });
    return menu;
}

// Reads everything again from the item and the model, so it can run at any time and any number of
// times. Subclasses call it first and then set their own rows.
void DetailPage::refresh()
{
    const QString title = item_.title(QTimeZone::systemTimeZone());
    title_->setText(oneLine(title));
    heading_->setText(title);
    if (InfoRow* size = row(QStringLiteral("Size")))
        size->setValue(MediaLibrary::size(item_.bytes));
    if (InfoRow* file = row(QStringLiteral("File")))
        file->setValue(QFileInfo(item_.url).fileName());
    if (InfoRow* resolution = row(QStringLiteral("Resolution")))
        resolution->setValue(pixels(library_.details(item_.url)));
    // Both buttons go grey when the grid no longer shows the item, for example when the query
    // filters it out, though the page itself stays.
    previous_->setEnabled(LibraryWalk::neighbour(library_, item_, -1).has_value());
    next_->setEnabled(LibraryWalk::neighbour(library_, item_, 1).has_value());
}

// The same item is ignored, so that a repeated call does not restart a video or read a picture
// again.
void DetailPage::setItem(const MediaItem& item)
{
    if (item == item_)
        return;
    item_ = item;
    // Must come before `refresh`, which shows the state that `itemChanged` resets, such as the
    // copied mark and the picture.
    itemChanged();
    refresh();
}

// The page neither hides nor deletes itself: clearing the playing item makes the model emit
// `playingChanged`.
void DetailPage::back() { library_.setPlaying(std::nullopt); }

// Changes the model's playing item and leaves `item_` alone until `setItem` is called. Without a
// neighbour nothing happens, so a key press at either end of the grid is harmless.
void DetailPage::step(int offset)
{
    if (const auto to = LibraryWalk::neighbour(library_, item_, offset))
        library_.setPlaying(*to);
}

void DetailPage::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        back();
    else
        QWidget::keyPressEvent(event);
}

void DetailPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::canvas());
}

// Opens a painter on `area`, so it may run only while `area` is handling its paint event.
// `content` draws clipped to the rounded corners over black; an empty function leaves the black
// frame.
void DetailPage::paintFrame(QWidget* area, const std::function<void(QPainter&, const QRectF&)>& content)
{
    QPainter painter(area);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF rect = area->rect();
    QPainterPath clip;
    clip.addRoundedRect(rect, 12, 12);
    // The clip must be gone before the hairline is drawn, or its antialiased edge would eat into
    // the line; `restore` removes it.
    painter.save();
    painter.setClipPath(clip);
    painter.fillRect(rect, Qt::black);
    if (content)
        content(painter, rect);
    painter.restore();
    painter.setPen(QPen(Theme::hairline(), 1));
    painter.setBrush(Qt::NoBrush);
    // A 1 px pen is centred on its path, so half a pixel of inset puts the line wholly inside: in
    // an area 400 wide the path runs from 0.5 to 399.5 and covers the outermost pixels. The radius
    // shrinks by the same half, from 12 to 11.5.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
}

// ---- ScreenshotPage ----

ScreenshotPage::ScreenshotPage(LibraryModel& library, const MediaItem& item, QWidget* parent)
    : DetailPage(library, item,
                 { QStringLiteral("Screenshots"), QStringLiteral("screenshot"),
                   { QStringLiteral("Taken"), QStringLiteral("Resolution"), QStringLiteral("Size"), QStringLiteral("File") },
                   QStringLiteral("Copy"), QStringLiteral("doc.on.doc") },
                 parent)
{
    kindLabel()->setText(QStringLiteral("SCREENSHOT"));
    area()->setToolTip(QStringLiteral("Double-click to open in the image viewer"));
    // The area is a plain widget; its painting, resizing and double-clicks are handled in
    // `eventFilter`.
    area()->installEventFilter(this);
    spinner_ = new Spinner(24, area());
    connect(mainButton(), &FilledButton::clicked, this, &ScreenshotPage::copy);
    FilledButton* open = addAction(QStringLiteral("Open in Image Viewer"), QStringLiteral("arrow.up.forward.app"));
    connect(open, &FilledButton::clicked, this, [this] { platform::workspace()->open(QUrl::fromLocalFile(this->item().url)); });
    // A thumbnail is taken only while there is no picture at all, so one that arrives late does
    // not replace the full picture.
    connect(&library_, &LibraryModel::thumbnailChanged, this, [this](const QString& url) {
        if (url == this->item().url && image_.isNull()) {
            image_ = library_.thumbnail(url);
            refresh();
        }
    });
    // Comes last because `refresh` uses the spinner. The class is final, so these calls reach the
    // right overrides even from the constructor.
    itemChanged();
    refresh();
}

ScreenshotPage::~ScreenshotPage() = default;

void ScreenshotPage::itemChanged()
{
    copied_ = false;
    // Makes any read still under way out of date. Stepping from one item to the next raises this
    // from 1 to 2, and the first picture, arriving with 1, is dropped.
    const quint64 generation = ++generation_;
    // Shows the thumbnail until the full picture is read; when the model has none the image is
    // null and the spinner shows.
    image_ = library_.thumbnail(item().url);
    // The full picture, upright, read on the pool; a page that moved on drops it.
    QPointer<ScreenshotPage> page(this);
    // Copied for the worker, which must not touch the page or its item.
    const QString path = item().url;
    QThreadPool::globalInstance()->start([page, path, generation] {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QImage picture = reader.read();
        // The application is the receiver because the page may be deleted during the read. `page`
        // is tested only in the posted call, on the main thread where widgets are deleted, so it
        // cannot vanish between the test and the use.
        QMetaObject::invokeMethod(
            qApp,
            [page, generation, picture] {
                if (page)
                    page->applyPicture(generation, picture);
            },
            Qt::QueuedConnection);
    });
    // Asks for the stored size and the thumbnail; the model returns at once if it has both or is
    // already loading them.
    library_.loadDetails(item());
}

// A failed read gives a null picture, which leaves the thumbnail in place.
void ScreenshotPage::applyPicture(quint64 generation, const QImage& picture)
{
    if (generation != generation_ || picture.isNull())
        return;
    image_ = picture;
    refresh();
}

bool ScreenshotPage::spinning() const { return image_.isNull(); }

void ScreenshotPage::refresh()
{
    DetailPage::refresh();
    // The row needs no null check, as the constructor passed this label.
    row(QStringLiteral("Taken"))->setValue(createdText(item().created, true));
    mainButton()->setText(copied_ ? QStringLiteral("Copied") : QStringLiteral("Copy"));
    mainButton()->setSymbol(copied_ ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    spinner_->setVisible(image_.isNull());
    // Centres the spinner: 24 px wide in an area of 800, it lies at 400 - 12 = 388. The resize
    // branch of `eventFilter` repeats this, since a resize does not run `refresh`.
    spinner_->move(area()->width() / 2 - spinner_->width() / 2, area()->height() / 2 - spinner_->height() / 2);
    area()->update();
}

// The button keeps saying "Copied" until `itemChanged` clears the mark for another item; no timer
// resets it.
void ScreenshotPage::copy()
{
    library_.copy(item());
    copied_ = true;
    refresh();
}

// Arrows step only without modifiers; Esc and all other keys go on to the shared page.
void ScreenshotPage::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up && event->modifiers() == Qt::NoModifier)
        step(-1);
    else if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier)
        step(1);
    else if (event->matches(QKeySequence::Copy))
        copy();
    else
        DetailPage::keyPressEvent(event);
}

bool ScreenshotPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != area())
        return DetailPage::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonDblClick) {
        platform::workspace()->open(QUrl::fromLocalFile(item().url));
        return true;
    }
    // Not consumed: the event falls through to the end, so the area still handles its own resize.
    if (event->type() == QEvent::Resize)
        spinner_->move(area()->width() / 2 - spinner_->width() / 2, area()->height() / 2 - spinner_->height() / 2);
    if (event->type() == QEvent::Paint) {
        paintFrame(area(), [this](QPainter& painter, const QRectF& rect) {
            if (image_.isNull())
                return;
            // Fits the whole picture inside, enlarging a small one. A 3000 by 2000 picture in an
            // area of 900 by 500 is scaled by 0.25 to 750 by 500, leaving 75 px of black on each
            // side. A thumbnail of the same shape fills the same place, so the full picture
            // replaces it without a jump.
            const QSizeF fitted = QSizeF(image_.size()).scaled(rect.size(), Qt::KeepAspectRatio);
            painter.drawImage(QRectF(rect.center() - QPointF(fitted.width(), fitted.height()) / 2, fitted), image_);
        });
        // Consumed, so that the area's own paint handler does not run after this.
        return true;
    }
    return DetailPage::eventFilter(watched, event);
}

// ---- PlayerPage ----

namespace {

// The player area's frame over the player's own picture: the corners outside the rounded
// rectangle in the page's colour, and the hairline inside its edge. It takes no input, so the
// player's controls work through it.
class FrameEdge final : public QWidget {
public:
    explicit FrameEdge(QWidget* area) : QWidget(area)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // This widget is in no layout, so it has to follow the area's size by itself.
        area->installEventFilter(this);
        setGeometry(area->rect());
        raise();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // Only watches: the area must still receive its events, or its layout would not resize the
        // player.
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect();
        QPainterPath corners;
        corners.addRect(box);
        QPainterPath rounded;
        rounded.addRoundedRect(box, 12, 12);
        // Only the four corners outside the rounded rectangle are filled, which leaves the video
        // visible. The radii match those in `paintFrame` and should change together with them.
        painter.fillPath(corners.subtracted(rounded), Theme::canvas());
        painter.setPen(QPen(Theme::hairline(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
    }
};

} // namespace

// The player is a child of the page and is kept for every item shown. Loading happens at the end,
// once the surface is in place, and starts playback straight away.
PlayerPage::PlayerPage(LibraryModel& library, const MediaItem& item, std::function<void(const QString&)> openEditor,
                       QWidget* parent)
    : DetailPage(library, item,
                 { QStringLiteral("Library"), QStringLiteral("video"),
                   { QStringLiteral("Created"), QStringLiteral("Length"), QStringLiteral("Resolution"), QStringLiteral("Size"),
                     QStringLiteral("File") },
                   QStringLiteral("Edit Video"), QStringLiteral("scissors") },
                 parent),
      openEditor_(std::move(openEditor)), player_(new platform::media::Player(this))
{
    auto* frame = new QVBoxLayout(area());
    frame->setContentsMargins(0, 0, 0, 0);
    surface_ = new PlayerView(player_, area());
    frame->addWidget(surface_);
    // Made after the surface and raised, so it lies on top of the video; the area owns it.
    new FrameEdge(area());
    connect(mainButton(), &FilledButton::clicked, this, &PlayerPage::editVideo);
    itemChanged();
    refresh();
}

// The player is deleted with the page's other children after this body, so it is still valid here.
PlayerPage::~PlayerPage() { player_->pause(); }

void PlayerPage::itemChanged()
{
    // A file that cannot be opened leaves the player empty; the surface shows it cannot play.
    try {
        // Making the asset may throw, in which case neither the new item nor `play` is reached.
        player_->replaceCurrentItem(platform::media::PlayerItem { platform::media::FileAsset::make(item().url), nullptr, std::nullopt, {}, {} });
        player_->play();
    } catch (const std::exception&) {
        // Takes out the previous video, which would otherwise stay in the player under the new
        // item's title and facts.
        player_->replaceCurrentItem(std::nullopt);
    }
    library_.loadDetails(item());
}

// Pauses first, so the video does not play on behind the editor. An empty callback is allowed and
// leaves the video paused.
void PlayerPage::editVideo()
{
    player_->pause();
    if (openEditor_)
        openEditor_(item().url);
}

void PlayerPage::refresh()
{
    DetailPage::refresh();
    // Set on each refresh because stepping can move between an export and a recording; whatever is
    // not an export is labelled a recording.
    kindLabel()->setText(item().kind() == MediaItem::Kind::export_ ? QStringLiteral("EXPORT") : QStringLiteral("RECORDING"));
    row(QStringLiteral("Created"))->setValue(createdText(item().created, false));
    const auto details = library_.details(item().url);
    // The condition asks whether a length is known, not whether it is above zero, so 0 s is
    // formatted while an unknown length gives a dash.
    row(QStringLiteral("Length"))
        ->setValue(details && details->duration ? MediaLibrary::duration(*details->duration) : QStringLiteral("\u2014"));
}

} // namespace kestrine
