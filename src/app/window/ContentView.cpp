/*
 * Lays out the main window's content: a rail of symbol rows beside a slot that holds one page,
 * with a splash over both at the start. Clicks on the rail go through setPage(), which replaces
 * the page widget and then refreshes the rail; signals from the recorder and library models lead
 * to the same refresh, which derives every row's state afresh. Pages other than the record page
 * come from factories, which must be registered before their page is built, or an empty page
 * stands in. The models are started at the first show, not at construction.
 */
#include "app/window/ContentView.h"

#include "app/library/LibraryModel.h"
#include "app/looks/SplashView.h"
#include "app/recorder/Feedback.h"
#include "app/recorder/RecorderModel.h"
#include "app/kit/Kit.h"
#include "app/window/RecordPage.h"
#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"
#include "core/project/RecordingLibrary.h"
#include "platform/foundation/UserDefaults.h"

#include <QEnterEvent>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMap>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace kestrine {

namespace {

// A static inside the function is created at first use, so a page can be registered even while
// other static objects are still being initialised, whatever their order.
QMap<AppPage, ContentView::PageFactory>& factories()
{
    static QMap<AppPage, ContentView::PageFactory> map;
    return map;
}

// The program's icon, 34 points square.
class IconView : public QWidget {
public:
    explicit IconView(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(34, 34);
        setToolTip(QStringLiteral("Kestrine · Screen & camera recorder"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Asks for the icon in device pixels, then draws it into 34 points: at a ratio of 1.5 that
        // is a 51-pixel image, at 2 one of 68, so it stays sharp on dense screens. A null image
        // leaves the area empty.
        const QImage icon = applicationIcon(int(std::lround(34 * devicePixelRatioF())));
        if (!icon.isNull())
            p.drawImage(QRectF(rect()), icon);
    }
};

// The recording indicator: a red dot over the take's time.
class RecordingIndicator : public QWidget {
public:
    explicit RecordingIndicator(QWidget* parent) : QWidget(parent)
    {
        setToolTip(QStringLiteral("Recording"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 6);
        column->setSpacing(3);
        auto* dot = new QWidget(this);
        dot->setFixedSize(8, 8);
        // The dot is a plain widget without a paintEvent of its own; this filter does its drawing,
        // which saves a class for one circle.
        dot->installEventFilter(this);
        dot_ = dot;
        time = new PlainLabel(QString(), TextStyle::caption, this, QFont::DemiBold);
        column->addWidget(dot, 0, Qt::AlignHCenter);
        column->addWidget(time, 0, Qt::AlignHCenter);
    }
    // Public because the view takes this pointer once and writes the time through it.
    PlainLabel* time;

protected:
    // Handles the dot's paint events only. Returning true ends the event there; every other event
    // goes on to the dot as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == dot_ && event->type() == QEvent::Paint) {
            QPainter p(dot_);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::red());
            p.drawEllipse(QRectF(dot_->rect()));
            return true;
        }
        return false;
    }

private:
    QWidget* dot_;
};

// An empty page with a title, until the page itself is registered.
QWidget* emptyPage(const QString& title, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 14, 24, 18);
    column->addWidget(new PlainLabel(title, TextStyle::title2, page, QFont::Bold));
    column->addStretch();
    return page;
}


} // namespace

// ---- SidebarRow ----

SidebarRow::SidebarRow(const QString& title, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), title_(title), symbol_(symbol)
{
    // The row paints a symbol and a badge but never its title, so the title is also given as the
    // accessible name for screen readers.
    setFixedSize(44, 40);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
}

// Gives an empty text for no badge, zero or a negative count, and paintEvent() then draws no
// capsule. 99 shows as "99", 100 and more as "99+", which limits the width.
QString SidebarRow::badgeText(std::optional<int> badge)
{
    if (!badge || *badge < 1)
        return {};
    return *badge >= 100 ? QStringLiteral("99+") : QString::number(*badge);
}

// The row repaints its own background, while the signal lets the view show the title beside the
// rail; the row has no part in that label.
void SidebarRow::enterEvent(QEnterEvent* event)
{
    hovering_ = true;
    update();
    emit hoverChanged(true);
    QAbstractButton::enterEvent(event);
}

void SidebarRow::leaveEvent(QEvent* event)
{
    hovering_ = false;
    update();
    emit hoverChanged(false);
    QAbstractButton::leaveEvent(event);
}

// Painted in layers: background, symbol, badge. Selection wins over hovering, and a disabled row
// gets no hover background even with the pointer on it.
void SidebarRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.4);
    const QRectF r(rect());
    p.setPen(Qt::NoPen);
    if (selected_) {
        QColor fill = Theme::accent();
        fill.setAlphaF(0.18f);
        p.setBrush(fill);
        p.drawRoundedRect(r, 10, 10);
    } else if (hovering_ && isEnabled()) {
        QColor fill = Theme::chip();
        fill.setAlphaF(fill.alphaF() * 0.8f);
        p.setBrush(fill);
        p.drawRoundedRect(r, 10, 10);
    }
    // The selected symbol is one point larger; both sizes are centred on the row, so it grows
    // evenly and does not shift.
    const double side = selected_ ? 19 : 18;
    Symbols::paint(p, QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side), symbol_,
                   selected_ ? Theme::accent() : Theme::secondaryText());
    const QString badge = badgeText(badge_);
    if (!badge.isEmpty()) {
        const QFont font = TextStyles::font(TextStyle::caption2, QFont::Bold);
        const QFontMetrics fm(font);
        const double h = fm.height() + 2;
        // The capsule is never narrower than it is high. With a height of 14, a digit 5 wide would
        // give 13 and gets 14, a circle; a text 20 wide gives 28.
        const double w = std::max(h, fm.horizontalAdvance(badge) + 8.0);
        // Over the top-trailing corner, 3 right and 1 down.
        const QRectF capsule(r.right() - w + 3, r.top() + 1, w, h);
        // Undoes the 0.4 of a disabled row, so the count stays fully legible while the symbol is
        // dimmed.
        p.setOpacity(1);
        p.setBrush(Theme::accent());
        p.drawRoundedRect(capsule, h / 2, h / 2);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(capsule, Qt::AlignCenter, badge);
    }
}

// ---- ContentView ----

void ContentView::registerPage(AppPage page, PageFactory factory) { factories()[page] = std::move(factory); }

// Without a library the view creates its own in the default folders, as a child that is destroyed
// with it. One passed in stays the caller's and has to live as long as the view uses it.
ContentView::ContentView(RecorderModel& model, LibraryModel* library, AppPage page,
                         std::function<void(const QString&)> openEditor, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , library_(library ? library : new LibraryModel(RecordingLibrary::defaultDirectory(), Snapshot::defaultDirectory(), this))
    , ownsLibrary_(!library)
    , openEditor_(std::move(openEditor))
    , page_(page)
{
    // The content asks for the dark appearance whatever the application's palette.
    setPalette(Theme::darkPalette());
    setAutoFillBackground(true);
    setMinimumSize(minimumWidth, minimumHeight);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    rail_ = new QWidget(this);
    rail_->setObjectName(QStringLiteral("sidebar"));
    rail_->setFixedWidth(railWidth);
    rail_->setAutoFillBackground(true);
    QPalette railPalette = rail_->palette();
    railPalette.setColor(QPalette::Window, Theme::sidebar());
    rail_->setPalette(railPalette);
    auto* column = new QVBoxLayout(rail_);
    column->setContentsMargins(0, 14, 0, 12);
    column->setSpacing(6);
    column->setAlignment(Qt::AlignHCenter);
    column->addWidget(new IconView(rail_), 0, Qt::AlignHCenter);
    // The column's spacing of 6 still applies between the icon and the first row, so 8 more make
    // the gap 14.
    column->addSpacing(14 - 6);

    recordRow_ = new SidebarRow(QStringLiteral("Record"), QStringLiteral("record.circle"), rail_);
    iPhoneRow_ = new SidebarRow(QStringLiteral("iPhone & iPad"), QStringLiteral("iphone"), rail_);
    libraryRow_ = new SidebarRow(QStringLiteral("Library"), QStringLiteral("play.rectangle.on.rectangle"), rail_);
    looksRow_ = new SidebarRow(QStringLiteral("Looks: background, cursor, motion"), QStringLiteral("paintpalette"), rail_);
    shortcutsRow_ = new SidebarRow(QStringLiteral("Shortcuts & tips"), QStringLiteral("keyboard"), rail_);
    for (SidebarRow* r : { recordRow_, iPhoneRow_, libraryRow_, looksRow_, shortcutsRow_ })
        column->addWidget(r, 0, Qt::AlignHCenter);
    // No attached device can ever appear on the real backends: the row would lead nowhere.
    iPhoneRow_->setVisible(AttachedDevices::offered());
    // The stretch takes the free height and pushes the indicator, the sounds row and the folder
    // row to the bottom of the rail.
    column->addStretch(1);
    indicator_ = new RecordingIndicator(rail_);
    // The cast holds because the object was created as a RecordingIndicator on the line above.
    // That type is local to this file, so the label is kept as a pointer of its own.
    indicatorTime_ = static_cast<RecordingIndicator*>(indicator_)->time;
    column->addWidget(indicator_, 0, Qt::AlignHCenter);
    // Title and symbol depend on the stored setting; refreshRail() fills them in at the end of the
    // constructor.
    soundsRow_ = new SidebarRow(QString(), QString(), rail_);
    folderRow_ = new SidebarRow(QString(), QStringLiteral("internaldrive"), rail_);
    folderRow_->setToolTip(QStringLiteral("Open the recordings folder in Files"));
    column->addWidget(soundsRow_, 0, Qt::AlignHCenter);
    column->addWidget(folderRow_, 0, Qt::AlignHCenter);

    // Leaves the device source first, if there is one. The record page may already be open, in
    // which case setPage() returns at once and the rail depends on screenSourceChanged to move the
    // selection.
    connect(recordRow_, &QAbstractButton::clicked, this, [this] {
        if (model_.screenSource().asDevice())
            model_.recordMacScreen();
        setPage(AppPage::record);
    });
    // Device recording has no page of its own: it is the record page with a device as the source,
    // and refreshRail() tells the two rows apart by that source.
    connect(iPhoneRow_, &QAbstractButton::clicked, this, [this] {
        model_.recordDevice();
        setPage(AppPage::record);
    });
    connect(libraryRow_, &QAbstractButton::clicked, this, [this] { setPage(AppPage::library); });
    connect(looksRow_, &QAbstractButton::clicked, this, [this] { setPage(AppPage::looks); });
    connect(shortcutsRow_, &QAbstractButton::clicked, this, [this] { setPage(AppPage::shortcuts); });
    // Nothing here listens for a change of the stored setting, so the rail is refreshed directly
    // after the write.
    connect(soundsRow_, &QAbstractButton::clicked, this, [this] {
        platform::UserDefaults::standard().setBool(Feedback::enabledKey, !soundsOn());
        refreshRail();
    });
    connect(folderRow_, &QAbstractButton::clicked, this, [this] { library_->openFolder(); });

    auto* divider = new QWidget(this);
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, Theme::hairline());
    divider->setPalette(dividerPalette);

    pageSlot_ = new QWidget(this);
    pageSlot_->setObjectName(QStringLiteral("page"));
    auto* slot = new QVBoxLayout(pageSlot_);
    slot->setContentsMargins(0, 0, 0, 0);
    row->addWidget(rail_);
    row->addWidget(divider);
    row->addWidget(pageSlot_, 1);

    // The hover label floats beside the rail, over the page.
    hoverLabel_ = new PlainLabel(QString(), TextStyle::callout, this, QFont::Medium);
    hoverLabel_->setStyleSheet(QStringLiteral("QLabel { background: rgba(0,0,0,217); border-radius: 7px; padding: 5px 10px; }"));
    // The label lies over the page, so the pointer has to reach what is beneath it.
    hoverLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    hoverLabel_->hide();
    hoverFade_ = fadeTween(hoverLabel_, 0.1);
    for (SidebarRow* r : { recordRow_, iPhoneRow_, libraryRow_, looksRow_, shortcutsRow_, soundsRow_, folderRow_ })
        connect(r, &SidebarRow::hoverChanged, this, [this, r](bool on) { showHover(r, on); });

    // The splash, outside the demonstration state.
    if (!model_.inDemoState()) {
        // Only created here; its size and the first show wait for showEvent(), when the view has
        // its real geometry.
        splash_ = new SplashView(this);
        splashShown_ = true;
    }

    // One refresh serves all these signals, since it recomputes the whole rail and need not know
    // what changed.
    const auto again = [this] { refreshRail(); };
    connect(&model_, &RecorderControl::isRecordingChanged, this, again);
    connect(&model_, &RecorderModel::elapsedChanged, this, again);
    connect(&model_, &RecorderModel::screenSourceChanged, this, again);
    connect(library_, &LibraryModel::itemsChanged, this, again);
    connect(library_, &LibraryModel::screenshotsChanged, this, again);
    // A change in the recent items reloads the library and does not touch the rail; the badge
    // follows when the library reports its new items or screenshots.
    connect(&model_, &RecorderModel::recentChanged, this, [this] {
        ++recentReloads_;
        library_->reload();
    });
    // The flag is a one-time request. It is cleared once honoured so that the next request is a
    // change again, and the test at the top ends the round that the clearing itself may start.
    connect(&model_, &RecorderModel::showLooksPageChanged, this, [this] {
        if (!model_.showLooksPage())
            return;
        setPage(AppPage::looks);
        model_.setShowLooksPage(false);
    });
    // Comes last because buildPage() uses the slot, the rows, the hover label and the splash
    // pointer, and all of them have to be set by then.
    buildPage();
    refreshRail();
}

ContentView::~ContentView() = default;

bool ContentView::soundsOn() const
{
    // A setting that was never stored counts as on.
    return platform::UserDefaults::standard().boolValue(Feedback::enabledKey).value_or(true);
}

// The iPhone row is never returned, as it shares the record page. Null is left for a value outside
// the four pages.
SidebarRow* ContentView::row(AppPage page) const
{
    switch (page) {
    case AppPage::record: return recordRow_;
    case AppPage::library: return libraryRow_;
    case AppPage::looks: return looksRow_;
    case AppPage::shortcuts: return shortcutsRow_;
    }
    return nullptr;
}

// Null while another page is open, so callers have to test it.
RecordPage* ContentView::recordPage() const { return qobject_cast<RecordPage*>(pageWidget_); }

QString ContentView::indicatorText() const { return indicatorTime_->text(); }

// Choosing the open page again does nothing, which keeps that page's state. Any other choice
// builds a new widget, so what a page keeps only in itself is lost when the user leaves it.
void ContentView::setPage(AppPage page)
{
    if (page == page_ && pageWidget_)
        return;
    page_ = page;
    buildPage();
    refreshRail();
}

// The record page is built directly because it needs the editor and playback callbacks. Other
// pages use their factory, and an absent or empty one gives a page with just the row's title.
void ContentView::buildPage()
{
    if (pageWidget_) {
        pageSlot_->layout()->removeWidget(pageWidget_);
        delete pageWidget_;
        pageWidget_ = nullptr;
    }
    if (page_ == AppPage::record) {
        pageWidget_ = new RecordPage(
            model_,
            [this](const MediaItem& item) {
                // The item is set before the page changes, so the library page finds it already
                // chosen while it is being built.
                library_->setPlaying(item);
                setPage(AppPage::library);
            },
            openEditor_, pageSlot_);
    } else if (const auto it = factories().constFind(page_); it != factories().constEnd() && *it) {
        pageWidget_ = (*it)(*this, model_);
        // A factory is not told the slot, so its widget is moved there now. Changing the parent
        // hides a widget, which is one reason for the explicit show() below.
        pageWidget_->setParent(pageSlot_);
    } else {
        pageWidget_ = emptyPage(row(page_)->title(), pageSlot_);
    }
    pageSlot_->layout()->addWidget(pageWidget_);
    pageWidget_->show();
    if (splash_)
        splash_->raise();
    hoverLabel_->raise();
}

// Derives every row's state from the model, the library and page_, so repeating it does no harm.
// While recording, the iPhone, Library and Looks rows are disabled and Shortcuts stays available.
// The Record row is disabled only when a device is being recorded, because a click on it would
// switch the source during the take.
void ContentView::refreshRail()
{
    const bool recording = model_.isRecording();
    const bool device = model_.screenSource().asDevice() != nullptr;
    recordRow_->setSelected(page_ == AppPage::record && !device);
    recordRow_->setEnabled(!(recording && device));
    iPhoneRow_->setSelected(page_ == AppPage::record && device);
    iPhoneRow_->setEnabled(!recording);
    libraryRow_->setSelected(page_ == AppPage::library);
    libraryRow_->setEnabled(!recording);
    // Recordings and screenshots count together: 3 and 4 show as 7.
    libraryRow_->setBadge(int(library_->items().size() + library_->screenshots().size()));
    looksRow_->setSelected(page_ == AppPage::looks);
    looksRow_->setEnabled(!recording);
    shortcutsRow_->setSelected(page_ == AppPage::shortcuts);

    indicator_->setVisible(recording);
    // A time that is not finite shows as 0 and is never handed to the formatter.
    indicatorTime_->setText(formatDuration(std::isfinite(model_.elapsed()) ? model_.elapsed() : 0));

    const bool sounds = soundsOn();
    // The title states the present setting, while the tooltip names what a click will do: with
    // sounds on, it offers to turn them off.
    soundsRow_->setTitle(sounds ? QStringLiteral("Alert sounds: on") : QStringLiteral("Alert sounds: off"));
    soundsRow_->setSymbol(sounds ? QStringLiteral("bell.fill") : QStringLiteral("bell.slash"));
    // Computer audio records every program's sound, these beeps included: no word of "never recorded".
    soundsRow_->setToolTip(QStringLiteral("Kestrine's own beeps (start, stop, screenshot, pause, problems). Click to "
                                          "turn %1.")
                               .arg(sounds ? QStringLiteral("off") : QStringLiteral("on")));
    // When the free space is unknown, a fixed text takes its place in the title.
    const auto free = library_->freeSpace();
    folderRow_->setTitle(QStringLiteral("%1 › Kestrine · %2")
                             .arg(recordingsParentName(), free ? *free : QStringLiteral("Recordings folder")));
}

void ContentView::showHover(SidebarRow* row, bool hovering)
{
    // Leaving only starts the fade to 0; text and position stay as they were, so the label does
    // not jump while it disappears.
    if (!hovering) {
        hoverFade_->setTarget(0);
        return;
    }
    hoverLabel_->setText(row->title());
    // The size has to match the new text before the position is worked out, since the height
    // centres the label on the row and the width is needed from right to left.
    hoverLabel_->adjustSize();
    // Beside the rail, over the page: 54 points from the row's leading edge.
    const QPoint leading = row->mapTo(this, QPoint(0, (row->height() - hoverLabel_->height()) / 2));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // From right to left the offset runs from the row's right edge: a row at x 900, 44 wide, with
    // a label 100 wide puts the label at 900 + 44 - 54 - 100 = 790, ending at 890.
    hoverLabel_->move(rtl ? leading.x() + row->width() - 54 - hoverLabel_->width() : leading.x() + 54, leading.y());
    hoverLabel_->show();
    hoverLabel_->raise();
    hoverFade_->setTarget(1);
}

// Does nothing once the splash is gone. splashShown_ turns false as soon as hiding begins, while
// splash_ stays set through the fade so that resizeEvent() keeps the splash fitted to the view.
void ContentView::hideSplash()
{
    if (!splash_)
        return;
    SplashView* splash = splash_;
    splashShown_ = false;
    // Without animations there is no later step to clean up in, so the pointer is cleared and the
    // splash deleted right here.
    if (!Animations::enabled()) {
        splash_ = nullptr;
        delete splash;
        return;
    }
    auto* fade = new QGraphicsOpacityEffect(splash);
    splash->setGraphicsEffect(fade);
    // Opacity is the rest of the progress, so at t = 0.25 the splash is still at 0.75. At 1 the
    // member is cleared before the deletion, so later resizes and page changes no longer reach for
    // the splash.
    Animations::run(splash, 0.45, [this, splash, fade](double t) {
        fade->setOpacity(1 - t);
        if (t >= 1) {
            if (splash_ == splash)
                splash_ = nullptr;
            // Deferred because this runs inside an animation that was started on the splash
            // itself.
            splash->deleteLater();
        }
    });
}

// Runs each time the window is shown, including when it returns after being hidden, but the start
// below happens once. It belongs here and not in the constructor because window() gives the real
// top-level window only after the view has been placed in it.
void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (started_)
        return;
    started_ = true;
    // The window, for the model to hide and bring back around the dock.
    model_.setMainWindow(window());
    // Started after the main window has been handed over, so the model has it from the outset.
    model_.start();
    // A demonstration library keeps the content it was given and is not started.
    if (!library_->isDemo())
        library_->start();
    if (splash_) {
        splash_->setGeometry(rect());
        splash_->raise();
        splash_->show();
        // The splash stays for 1.4 s before it begins to go. With the view as the receiver, the
        // call is dropped if the view is destroyed first.
        QTimer::singleShot(1400, this, &ContentView::hideSplash);
    }
}

void ContentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The splash belongs to no layout, so it has to be fitted to the new size by hand.
    if (splash_)
        splash_->setGeometry(rect());
}

void ContentView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::canvas());
}

} // namespace kestrine
