/*
 * Builds and paints the recorder's bar, whose tiles show the state of a RecorderModel and call its
 * operations when clicked. Model signals lead either to sync(), which sets the tiles, visibility
 * and menus, or to syncStatus(), which sets only the pause tile, dot, time and message. Both lay
 * out at once and compare the new width with the shared fittedWidth_; a difference leads to
 * refitWanted(), since the view never resizes its own window. Both bars have to be built before
 * the first sync, because it uses their widgets without checking them.
 */
#include "app/bar/HUDView.h"

#include "app/bar/BarSymbols.h"
#include "app/bar/FloatingPanel.h"
#include "app/recorder/RecorderModel.h"
#include "app/recorder/RecorderTypes.h"
#include "app/looks/SplashView.h"
#include "app/kit/Kit.h"
#include "app/kit/Theme.h"
#include "core/project/ZoomArea.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <cmath>

namespace kestrine {

namespace {
using Signal = void (RecorderModel::*)();
}

// ---- HUDStyle ----

QColor HUDStyle::purple() { return QColor::fromRgbF(0.62f, 0.36f, 1.0f); }

QFont HUDStyle::font(double points, QFont::Weight weight)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(std::max(1, int(std::lround(points))));
    f.setWeight(weight);
    return f;
}

QString HUDStyle::menuItemText(const QString& title)
{
    QString t = menuText(title);
    // Each break or tab becomes one space in place, so the length stays the same and a title with
    // line breaks still takes a single menu line. U+2028 and U+2029 are Unicode's line and
    // paragraph separators.
    for (QChar& c : t)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') || c == QChar(0x2028)
            || c == QChar(0x2029))
            c = QLatin1Char(' ');
    return t;
}

QString HUDStyle::shortenedTitle(const QString& title)
{
    // Counts graphemes rather than QChars, so a cut never splits a surrogate pair or separates a
    // letter from its combining marks. The finder starts at 0, so each boundary it reports is the
    // end of one character.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
    int count = 0;
    qsizetype cut = -1; // where the 13th character ends
    while (finder.toNextBoundary() >= 0) {
        ++count;
        if (count == 13)
            cut = finder.position();
    }
    // A title of 14 characters comes back whole, since 13 and the ellipsis would be just as long;
    // one of 15 becomes 13 and the ellipsis. Past this test the count is at least 15, so cut has
    // been set.
    if (count < 15)
        return title;
    return title.left(cut) + QChar(0x2026);
}

namespace {


const QColor dimWhite(double opacity)
{
    QColor c(Qt::white);
    c.setAlphaF(float(opacity));
    return c;
}

// A small painted item that lets the mouse through to what lies beneath (the drag handle).
class Painted : public QWidget {
public:
    Painted(QSize size, std::function<void(QPainter&, const QRectF&)> paint, QWidget* parent)
        : QWidget(parent)
        , paint_(std::move(paint))
    {
        setFixedSize(size);
        // Without this the item would take the press itself, and a drag begun on the grip or the
        // icon would not reach the handle below it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The callback gets the item's whole rectangle in its own coordinates, with antialiasing
        // already on. The painter lives for this one call, so a callback may change its state
        // without restoring it.
        paint_(p, QRectF(rect()));
    }

private:
    std::function<void(QPainter&, const QRectF&)> paint_;
};

// The grip lines of a drag handle.
QWidget* grip(QWidget* parent)
{
    return new Painted(QSize(11, 11), [](QPainter& p, const QRectF& r) {
        p.setOpacity(0.45);
        BarSymbols::paint(p, r, QStringLiteral("line.3.horizontal"), Qt::white);
    }, parent);
}

// The rounded fill behind a pressed or highlighted tile.
void paintTileFill(QPainter& p, const QRectF& rect, bool on, bool down)
{
    // Pressed wins over on, so a highlighted tile still brightens from 0.16 to 0.22 under the
    // mouse. A tile that is neither returns before the pen and brush are touched.
    const double opacity = down ? 0.22 : (on ? 0.16 : 0);
    if (opacity <= 0)
        return;
    p.setPen(Qt::NoPen);
    p.setBrush(dimWhite(opacity));
    p.drawRoundedRect(rect, 9, 9);
}

// A text button: the bar's confirmation in place of the elapsed time.
class MessageButton : public QAbstractButton {
public:
    explicit MessageButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFont(HUDStyle::font(12, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override
    {
        // The 2 extra pixels are slack over the measured text, so that at its hinted width the
        // message is not elided by paintEvent().
        return { fontMetrics().horizontalAdvance(text()) + 2, fontMetrics().height() };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(Theme::green());
        p.setFont(font());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

// Starts a tile's painting: its opacity and fill, then its caption at the bottom; the top of
// the 20-point row above the caption.
double paintTile(QPainter& p, const QWidget& tile, double opacity, bool on, bool down, const QString& caption)
{
    p.setRenderHint(QPainter::Antialiasing);
    // The opacity stays set on the painter after the return, so the symbol or value the caller
    // draws next is dimmed along with the caption on a disabled tile.
    p.setOpacity(opacity);
    paintTileFill(p, QRectF(tile.rect()), on, down);
    const QFont captionFont = HUDStyle::font(9.5, QFont::Medium);
    const int captionHeight = QFontMetrics(captionFont).height();
    // Centres the block of a 20-point row, a 3-point gap and the caption. With a 48-point tile and
    // a caption 13 high, the block is 36, top is 6 and the caption starts at 29. The 23 used below
    // is the same 20 + 3, so the two must change together.
    const double top = (tile.height() - (20 + 3 + captionHeight)) / 2.0;
    p.setPen(Qt::white);
    p.setFont(captionFont);
    p.drawText(QRectF(0, top + 23, tile.width(), captionHeight), Qt::AlignHCenter | Qt::AlignVCenter, caption);
    return top;
}

} // namespace

QHBoxLayout* HUDStyle::fixedRow(QWidget* holder)
{
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The holder is held at its layout's size hint, so hiding an item makes the whole row
    // narrower. The bar's width follows its visible controls through this.
    row->setSizeConstraint(QLayout::SetFixedSize);
    return row;
}

// ---- HUDButton ----

HUDButton::HUDButton(const QString& symbol, const QString& caption, QWidget* parent)
    : QAbstractButton(parent)
    , symbol_(symbol)
    , caption_(caption)
{
    setFixedSize(58, 48);
    // Clicking a tile leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    // paintEvent() draws caption_, not the button's text; the text is kept equal to it for
    // whatever reads the standard button property.
    setText(caption);
}

void HUDButton::set(const QString& symbol, const QString& caption, const QColor& tint, bool on, bool enabled,
                    const QString& help)
{
    symbol_ = symbol;
    caption_ = caption;
    setText(caption);
    setAccessibleName(caption);
    tint_ = tint;
    on_ = on;
    setEnabled(enabled);
    setToolTip(help);
    // Tint, highlight and symbol are plain fields that Qt knows nothing about, so a change of them
    // alone would not be repainted without this.
    update();
}

void HUDButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const double top = paintTile(p, *this, shownOpacity(), on_, isDown(), caption_);
    // The symbol's 16-point box sits 2 points down in the 20-point row, which centres it there; at
    // the tile's width of 58 it starts at x = 21.
    BarSymbols::paint(p, QRectF(width() / 2.0 - 8, top + 2, 16, 16), symbol_, tint_);
}

// ---- HUDMenuButton ----

HUDMenuButton::HUDMenuButton(Look look, std::function<void(QMenu&)> populate, QWidget* parent)
    : QToolButton(parent)
    , look_(look)
    , populate_(std::move(populate))
    , menu_(new QMenu(this))
{
    setFocusPolicy(Qt::NoFocus);
    setPopupMode(QToolButton::InstantPopup);
    setMenu(menu_);
    menu_->setPalette(Theme::darkPalette());
    menu_->setToolTipsVisible(false);
    // Refilling on opening makes the items and check marks match the model at that moment, even if
    // something changed without a signal that leads to refresh(). The clear() comes first because
    // populate_ only appends, and the items would otherwise double.
    connect(menu_, &QMenu::aboutToShow, this, [this] {
        menu_->clear();
        populate_(*menu_);
    });
    // After the content is made.
    fitSectionHeadings(menu_);
    setFixedSize(width_, 48);
}

void HUDMenuButton::set(const QString& caption, const QString& symbol, const QString& value, bool on, int width,
                        bool enabled, const QString& help)
{
    caption_ = caption;
    symbol_ = symbol;
    value_ = value;
    on_ = on;
    setAccessibleName(caption);
    // The fixed size is touched only on a real change, so the frequent calls from sync() do not
    // set off needless layout work.
    if (width != width_) {
        width_ = width;
        setFixedSize(width_, 48);
    }
    setEnabled(enabled);
    setToolTip(help);
    update();
}

void HUDMenuButton::refresh()
{
    // Clearing an open menu would take the items away from under the user's pointer. Skipping it
    // loses nothing lasting, as the next opening fills the menu again.
    if (menu_->isVisible())
        return;
    menu_->clear();
    populate_(*menu_);
}

void HUDMenuButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const double top = paintTile(p, *this, shownOpacity(), on_, isDown(), caption_);
    // The upper row: the value or the symbol, then the chevron, centred together.
    const QFont valueFont = HUDStyle::font(look_.valuePoints, QFont::DemiBold);
    const QFontMetricsF vm(valueFont);
    const double chevron = look_.chevronPoints;
    // The leading part is either the 16-point symbol or the value at its natural width. It is then
    // capped so that the chevron, the spacing and 4 points of air still fit: a tile 50 wide with a
    // chevron of 8 and spacing of 2 leaves at most 36, which puts x at 2.
    double leading = value_.isEmpty() ? 16 : vm.horizontalAdvance(value_);
    leading = std::min(leading, width() - chevron - look_.spacing - 4.0);
    const double rowWidth = leading + look_.spacing + chevron;
    const double x = (width() - rowWidth) / 2;
    const QRectF row(x, top, rowWidth, 20);
    if (value_.isEmpty()) {
        BarSymbols::paint(p, QRectF(x, top + 2, 16, 16), symbol_, Qt::white);
    } else {
        p.setPen(Qt::white);
        p.setFont(valueFont);
        // The extra point given to elidedText() keeps a value that just fits from being shortened
        // through rounding; only a value that was capped above ends in an ellipsis.
        p.drawText(QRectF(x, top, leading, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   vm.elidedText(value_, Qt::ElideRight, leading + 1));
    }
    p.save();
    // Multiplies with the tile's opacity instead of replacing it, so the chevron dims with a
    // disabled tile: 0.35 × 0.7 is about 0.25. The save and restore keep this to the chevron.
    p.setOpacity(p.opacity() * look_.chevronOpacity);
    BarSymbols::paint(p, QRectF(row.right() - chevron, top + 10 - chevron / 2, chevron, chevron),
                      QStringLiteral("chevron.up"), Qt::white);
    p.restore();
}

// ---- HUDRecordButton ----

HUDRecordButton::HUDRecordButton(QWidget* parent) : QAbstractButton(parent)
{
    setText(QStringLiteral("Record"));
    setFont(HUDStyle::font(13, QFont::DemiBold));
    setFocusPolicy(Qt::NoFocus);
}

QSize HUDRecordButton::sizeHint() const
{
    // From left to right: padding 14, dot 10, gap 6, the text, padding 14. paintEvent() draws the
    // dot at 14 and the text at 30 by the same sums, so a change here has to be made there too.
    return { 14 + 10 + 6 + fontMetrics().horizontalAdvance(text()) + 14, 36 };
}

void HUDRecordButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.35);
    const QRectF r(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::red());
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    // The pressed look is a translucent white laid over the red, so it has to come after the red
    // fill and before the dot and text.
    if (isDown()) {
        p.setBrush(dimWhite(0.22));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(14, r.center().y() - 5, 10, 10));
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(QRectF(30, 0, r.width() - 30, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

bool HUDRecordButton::hitButton(const QPoint& pos) const
{
    // Only the capsule that is painted takes clicks; the corners of the widget's rectangle outside
    // the rounded ends do not.
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    return capsule.contains(pos);
}

// ---- HUDView ----

HUDView::HUDView(RecorderModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    setWindowTitle(QStringLiteral("Recording bar"));
    // The dark appearance whatever the application's palette.
    setPalette(Theme::darkPalette());
    setAutoFillBackground(false);
    // Clear around the bar: in a panel the margin holds the glow, in a picture nothing.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(margin, margin, margin, margin);
    outer->setSpacing(0);
    // The layout never resizes the window itself: that would grow it from its left edge. The
    // panel refits it around the centre the user left it at.
    outer->setSizeConstraint(QLayout::SetNoConstraint);
    // Holds both bars side by side in one row, of which sync() shows one. Its size hint, plus the
    // margins, decides the width of the view.
    content_ = new QWidget(this);
    contentLayout_ = HUDStyle::fixedRow(content_);
    contentLayout_->setContentsMargins(8, 0, 8, 0);
    outer->addWidget(content_, 0, Qt::AlignLeft | Qt::AlignTop);
    buildRecordingBar();
    buildSetupBar();
    // Sets the first state by hand, since the signals connected below report only later changes.
    sync();
    syncStatus();

    // Waits for the next turn of the event loop, so that every slot of the same signal, sync()
    // included, has run before the panel reads sizeHint(). With this as the timer's context,
    // nothing is emitted once the view is destroyed. A change that also alters the width asks a
    // second time from sync(), so a receiver must cope with repeated requests.
    auto refitLater = [this] { QTimer::singleShot(0, this, [this] { emit refitWanted(); }); };
    for (Signal signal : std::initializer_list<Signal>{ &RecorderModel::isRecordingChanged, &RecorderModel::dockOpenChanged })
        connect(&model_, signal, this, [this] { sync(); });
    connect(&model_, &RecorderModel::isRecordingChanged, this, refitLater);
    connect(&model_, &RecorderModel::modeChanged, this, refitLater);
    connect(&model_, &RecorderModel::cameraEnabledChanged, this, refitLater);
    for (Signal signal : std::initializer_list<Signal>{ &RecorderModel::modeChanged, &RecorderModel::cameraEnabledChanged,
                         &RecorderModel::canSwitchSceneChanged, &RecorderModel::screenSourceChanged,
                         &RecorderModel::isBoxZoomedChanged, &RecorderModel::zoomLevelChanged,
                         &RecorderModel::screenDisplaysChanged, &RecorderModel::screenDevicesChanged,
                         &RecorderModel::screenWindowsChanged, &RecorderModel::camerasChanged,
                         &RecorderModel::selectedCameraIDChanged, &RecorderModel::bubbleSizeChanged,
                         &RecorderModel::microphonesChanged, &RecorderModel::selectedMicIDChanged,
                         &RecorderModel::micEnabledChanged, &RecorderModel::systemAudioChanged,
                         &RecorderModel::mouseZoomChanged, &RecorderModel::isBusyChanged,
                         &RecorderModel::screenPermissionChanged })
        connect(&model_, signal, this, [this] { sync(); });
    // These go to syncStatus() alone, so a tick of the elapsed time neither rebuilds the menus nor
    // resets the other tiles.
    for (Signal signal : std::initializer_list<Signal>{ &RecorderModel::elapsedChanged, &RecorderModel::barMessageChanged,
                         &RecorderModel::isPausedChanged })
        connect(&model_, signal, this, [this] { syncStatus(); });
}

QSize HUDView::sizeHint() const
{
    // Only the width comes from the content; the height is fixed. Content 400 wide gives 436 × 94
    // with the 18-point margins.
    const QSize inner = content_->sizeHint();
    return { inner.width() + 2 * margin, barHeight + 2 * margin };
}

QRectF HUDView::barRect() const
{
    // Uses the content's wanted width, not the widget's present one, so the rectangle is already
    // right while the window still waits for its refit.
    return QRectF(margin, margin, content_->sizeHint().width(), barHeight);
}

void HUDView::setComposited(bool on)
{
    composited_ = on;
    update();
}

QWidget* HUDView::divider(QWidget* parent)
{
    return new Painted(QSize(13, 30), [](QPainter& p, const QRectF& r) {
        p.fillRect(QRectF(6, 0, 1, r.height()), dimWhite(0.15));
    }, parent);
}

QWidget* HUDView::dragHandle(QWidget* parent, bool withIcon, const QString& help)
{
    auto* handle = new QWidget(parent);
    auto* row = new QHBoxLayout(handle);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(8);
    row->addWidget(grip(handle));
    if (withIcon)
        row->addWidget(new Painted(QSize(22, 22), [](QPainter& p, const QRectF& r) {
            const double dpr = p.device()->devicePixelRatioF();
            // One cache for all views, keyed by the icon's size in device pixels: 22 at a ratio of
            // 1, 44 at 2, and 28 at 1.25, where 27.5 rounds up. A null image is stored as well, so
            // a failed load is not tried again for that size. The cache has no lock and relies on
            // painting in the main thread.
            static QHash<int, QImage> icons;
            const int pixels = int(std::lround(22 * dpr));
            if (!icons.contains(pixels))
                icons.insert(pixels, applicationIcon(pixels));
            const QImage& icon = icons[pixels];
            if (!icon.isNull())
                p.drawImage(r, icon);
        }, handle));
    handle->setFixedHeight(barHeight);
    handle->setToolTip(help);
    // The callback passes a drag on as moved(), the same signal moveEvent() emits, so listeners
    // need only the one.
    new FloatingPanel::Drag(handle, nullptr, [this] { emit moved(); });
    return handle;
}

HUDButton* HUDView::action(QWidget* parent, const char* name, const QString& symbol, const QString& caption,
                           std::function<void()> act)
{
    auto* button = new HUDButton(symbol, caption, parent);
    button->setObjectName(QLatin1String(name));
    // The tile is only created and connected here; the caller still has to add it to a row. The
    // act is moved into the connection and lives as long as that does.
    connect(button, &QAbstractButton::clicked, this, [act = std::move(act)] { act(); });
    return button;
}

HUDMenuButton* HUDView::menuButton(QWidget* parent, const char* name, HUDMenuButton::Look look,
                                   std::function<void(QMenu&)> populate)
{
    auto* button = new HUDMenuButton(look, std::move(populate), parent);
    button->setObjectName(QLatin1String(name));
    // Being in this list is what makes sync() refresh the menu. A menu button created in another
    // way would be refilled only when it opens.
    menus_.push_back(button);
    return button;
}

void HUDView::buildRecordingBar()
{
    recording_ = new QWidget(content_);
    recording_->setObjectName(QStringLiteral("recordingBar"));
    QHBoxLayout* row = HUDStyle::fixedRow(recording_);

    // The status area, which is also the bar's drag handle.
    auto* status = new QWidget(recording_);
    status->setObjectName(QStringLiteral("status"));
    // 118 points and its leading padding; wider while a message longer than the time shows, so
    // the message is read whole.
    status->setMinimumWidth(118 + 6);
    status->setFixedHeight(barHeight);
    status->setToolTip(QStringLiteral("Drag to move the bar"));
    new FloatingPanel::Drag(status, nullptr, [this] { emit moved(); });
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(6, 0, 0, 0);
    statusRow->setSpacing(8);
    statusRow->addWidget(grip(status));
    // The dot and the pause symbol take the same place in the row; syncStatus() shows exactly one
    // of them.
    statusDot_ = new Painted(QSize(10, 10), [](QPainter& p, const QRectF& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::red());
        p.drawEllipse(r);
    }, status);
    statusDot_->setObjectName(QStringLiteral("recordingDot"));
    pausedSymbol_ = new Painted(QSize(14, 14), [](QPainter& p, const QRectF& r) {
        BarSymbols::paint(p, r, QStringLiteral("pause.circle.fill"), Theme::yellow());
    }, status);
    pausedSymbol_->setObjectName(QStringLiteral("pausedSymbol"));
    statusRow->addWidget(statusDot_);
    statusRow->addWidget(pausedSymbol_);
    elapsed_ = new QLabel(status);
    elapsed_->setObjectName(QStringLiteral("elapsed"));
    elapsed_->setTextFormat(Qt::PlainText);
    elapsed_->setFont(HUDStyle::font(14, QFont::DemiBold));
    elapsed_->setStyleSheet(QStringLiteral("color: white"));
    // Lets a press on the time reach the status area, so the bar can be dragged by it. The message
    // button next to it has no such attribute, because it must receive its own clicks.
    elapsed_->setAttribute(Qt::WA_TransparentForMouseEvents);
    statusRow->addWidget(elapsed_);
    message_ = new MessageButton(status);
    message_->setObjectName(QStringLiteral("barMessage"));
    message_->setToolTip(QStringLiteral("Show in Files"));
    connect(message_, &QAbstractButton::clicked, this, [this] { model_.revealLastScreenshot(); });
    statusRow->addWidget(message_);
    // Takes up the spare width, so the dot and the time stay at the left when they need less than
    // the area's minimum of 124.
    statusRow->addStretch(1);
    row->addWidget(status);

    row->addWidget(divider(recording_));
    pause_ = action(recording_, "pause", QStringLiteral("pause.fill"), QStringLiteral("Pause"),
                    [this] { model_.togglePause(); });
    stop_ = action(recording_, "stop", QStringLiteral("stop.fill"), QStringLiteral("Stop"),
                   [this] { model_.toggleRecording(); });
    // Set once here, because neither sync() nor syncStatus() touches this tile: its look does not
    // depend on the model. The same holds for the screenshot tile below.
    stop_->set(QStringLiteral("stop.fill"), QStringLiteral("Stop"), Theme::red(), false, true,
               QStringLiteral("Stop and save the recording"));
    row->addWidget(pause_);
    row->addWidget(stop_);

    QWidget* zoomDivider = divider(recording_);
    zoomIn_ = action(recording_, "zoomIn", QStringLiteral("plus.magnifyingglass"), QStringLiteral("Zoom in"),
                     [this] { model_.zoomIn(); });
    zoomOut_ = action(recording_, "zoomOut", QStringLiteral("minus.magnifyingglass"), QStringLiteral("Zoom out"),
                      [this] { model_.zoomOut(); });
    level_ = menuButton(recording_, "levelMenu", HUDMenuButton::Look{14, 8, 1.0, 2}, [this](QMenu& menu) {
        for (double level : ZoomArea::levels) {
            QAction* item = menu.addAction(ZoomArea::label(level));
            item->setCheckable(true);
            // Compared exactly, so an item is checked only if the model holds precisely one of the
            // listed values; with a level between them no item is checked.
            item->setChecked(level == model_.zoomLevel());
            connect(item, &QAction::triggered, this, [this, level] {
                // The model stores the level unless it shows its demonstration state.
                model_.setZoomLevel(level);
                // A level of 1 or less means the whole screen, so choosing it also leaves the
                // current zoom. A higher one, such as 2, is only handed to the model as the level.
                if (level <= 1)
                    model_.zoomOut();
            });
        }
    });
    QWidget* shotDivider = divider(recording_);
    screenshot_ = action(recording_, "screenshot", QStringLiteral("camera.viewfinder"), QStringLiteral("Screenshot"),
                         [this] { model_.takeScreenshot(); });
    screenshot_->set(QStringLiteral("camera.viewfinder"), QStringLiteral("Screenshot"), Qt::white, false, true,
                     QStringLiteral("Save a full-size picture of what is being recorded (%1 › Kestrine › Screenshots)")
                         .arg(recordingsParentName()));
    scene_ = action(recording_, "scene", QStringLiteral("person.crop.square.fill"), QStringLiteral("Face"),
                    [this] { model_.toggleScene(); });
    // The list is in row order and includes the two dividers, so that hiding the group leaves no
    // stray lines behind. sync() shows or hides all of it together.
    sceneControls_ = { zoomDivider, zoomIn_, zoomOut_, level_, shotDivider, screenshot_, scene_ };
    for (QWidget* w : sceneControls_)
        row->addWidget(w);
    contentLayout_->addWidget(recording_);
}

void HUDView::sync()
{
    // A running take shows the recording controls even with the dock open, and so does a closed
    // dock without a take. Exactly one of the two bars is visible after this.
    const bool showSetup = !model_.isRecording() && model_.dockOpen();
    setup_->setVisible(showSetup);
    recording_->setVisible(!showSetup);

    // ---- The recording controls ----
    const bool screen = model_.mode() == RecordingMode::screen;
    // Zooming in needs the screen mode and a source that is not a device. Zooming out also needs a
    // zoom in effect, while the level menu below asks only for the screen mode.
    const bool zoomable = screen && !model_.screenSource().asDevice();
    zoomIn_->set(QStringLiteral("plus.magnifyingglass"), QStringLiteral("Zoom in"), Qt::white, false, zoomable,
                 QStringLiteral("Zoom in: click a spot (%1) or drag over an area").arg(ZoomArea::label(model_.zoomLevel())));
    zoomOut_->set(QStringLiteral("minus.magnifyingglass"), QStringLiteral("Zoom out"), Qt::white, false,
                  zoomable && model_.isBoxZoomed(), QStringLiteral("Back to the whole screen"));
    level_->set(QStringLiteral("Level"), QString(), ZoomArea::label(model_.zoomLevel()), false, 50, screen,
                QStringLiteral("How far Zoom in magnifies; 1× = the whole screen (also: scroll or press 1–4 while picking)"));
    // The tile names the scene a click leads to, not the present one: "Face" in the screen mode,
    // usable only with the camera on, and "Screen" otherwise, which is always enabled.
    if (screen)
        scene_->set(QStringLiteral("person.crop.square.fill"), QStringLiteral("Face"), Qt::white, false,
                    model_.cameraEnabled(),
                    model_.cameraEnabled() ? QStringLiteral("Switch to full camera; the recording continues")
                                           : QStringLiteral("The camera is off"));
    else
        scene_->set(QStringLiteral("display"), QStringLiteral("Screen"), Qt::white, false, true,
                    QStringLiteral("Back to your screen with the bubble; the recording continues"));
    for (QWidget* w : sceneControls_)
        w->setVisible(model_.canSwitchScene());

    syncSetup();
    for (HUDMenuButton* menu : menus_)
        menu->refresh();
    // The size hint is read at once (by a refit or a picture): lay out now, inside out, rather
    // than on the next turn of the event loop.
    setup_->layout()->activate();
    recording_->layout()->activate();
    contentLayout_->activate();
    layout()->activate();
    // A bar that changed width for any other reason (a source's title came, a control showed) is
    // refitted as well, so its panel never cuts it off.
    const int width = sizeHint().width();
    // The width is noted when the refit is asked for, not when it is done, so further syncs at the
    // same width stay quiet. It starts at -1, so the first sync in the constructor always asks;
    // the timer delays that until the owner has had the chance to connect.
    if (width != fittedWidth_) {
        fittedWidth_ = width;
        QTimer::singleShot(0, this, [this] { emit refitWanted(); });
    }
    update();
}

void HUDView::syncStatus()
{
    const bool paused = model_.isPaused();
    pause_->set(paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"),
                paused ? QStringLiteral("Resume") : QStringLiteral("Pause"), Qt::white, false, true,
                paused ? QStringLiteral("Resume recording") : QStringLiteral("Pause recording"));
    statusDot_->setVisible(!paused);
    pausedSymbol_->setVisible(paused);
    const auto& message = model_.barMessage();
    // The message takes the place of the time whenever there is one, even an empty one, as only
    // its presence is tested.
    message_->setVisible(message.has_value());
    elapsed_->setVisible(!message.has_value());
    if (message) {
        message_->setText(*message);
        message_->updateGeometry();
    } else {
        const double seconds = model_.elapsed();
        // A NaN or infinite time is shown as zero, so formatDuration() gets finite values only.
        elapsed_->setText(formatDuration(std::isfinite(seconds) ? seconds : 0));
    }
    // A message wider than the status area widens the bar: lay out now and refit.
    recording_->layout()->activate();
    contentLayout_->activate();
    const int width = sizeHint().width();
    if (width != fittedWidth_) {
        fittedWidth_ = width;
        QTimer::singleShot(0, this, [this] { emit refitWanted(); });
    }
}

void HUDView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Reports a placement by code or by the window system; drags by the user are reported by the
    // callbacks given to FloatingPanel::Drag.
    emit moved();
}

void HUDView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = barRect();
    QPainterPath shape;
    shape.addRoundedRect(bar, 16, 16);
    if (composited_) {
        // The glow and the drop shadow, made once per size and pixel ratio.
        const double dpr = devicePixelRatioF();
        const QSize pixels(int(std::lround(width() * dpr)), int(std::lround(height() * dpr)));
        static QHash<QString, QImage> halos;
        // A view of 436 × 94 at a ratio of 2 with a bar 400 wide gets the key "872x188@2|400". The
        // bar's width is part of it because it can differ from the view's until a refit, and a
        // halo made for another bar would then not line up.
        const QString key = QStringLiteral("%1x%2@%3|%4").arg(pixels.width()).arg(pixels.height()).arg(dpr).arg(bar.width());
        if (!halos.contains(key)) {
            QImage halo(pixels, QImage::Format_ARGB32_Premultiplied);
            halo.fill(Qt::transparent);
            auto layer = [&](const QColor& colour, double radius, QPointF offset) {
                QImage one(pixels, QImage::Format_ARGB32_Premultiplied);
                one.fill(Qt::transparent);
                QPainter lp(&one);
                lp.setRenderHint(QPainter::Antialiasing);
                // Scaling comes before the shift, so the shape and the offset are both in points
                // while the image is in device pixels: the shadow's 3 points become 6 pixels at a
                // ratio of 2.
                lp.scale(dpr, dpr);
                lp.translate(offset);
                lp.fillPath(shape, colour);
                // The painter has to be finished before blurImage() works on the pixels of the
                // same image.
                lp.end();
                // Half the radius, in device pixels: the glow's 12 becomes 6 at a ratio of 1 and
                // 12 at a ratio of 2.
                blurImage(one, radius * dpr / 2);
                QPainter hp(&halo);
                hp.drawImage(0, 0, one);
            };
            QColor glow = HUDStyle::purple();
            glow.setAlphaF(0.75f);
            layer(glow, 12, QPointF(0, 0));
            layer(QColor(0, 0, 0, int(0.35 * 255)), 6, QPointF(0, 3));
            // Drops everything once 17 halos are held, which bounds the memory used while the bar
            // changes width. It must come before the insert, or the halo just made would be lost
            // and the lookup below would find an empty image.
            if (halos.size() > 16)
                halos.clear();
            // Set only after the layers are drawn: they are copied pixel for pixel, and a ratio
            // set earlier would have scaled them up. With it the finished halo covers the view in
            // points.
            halo.setDevicePixelRatio(dpr);
            halos.insert(key, halo);
        }
        p.drawImage(QPointF(0, 0), halos[key]);
    }
    QColor fill = QColor::fromRgbF(0.07f, 0.05f, 0.11f);
    // Slightly see-through only where a compositor can blend it; otherwise the fill stays opaque.
    if (composited_)
        fill.setAlphaF(0.94f);
    p.fillPath(shape, fill);
    // The border stroked inside the edge.
    QLinearGradient gradient(bar.topLeft(), bar.topRight());
    gradient.setColorAt(0, HUDStyle::purple());
    gradient.setColorAt(1, QColor::fromRgbF(0.85f, 0.45f, 1.0f));
    const double line = 2.5;
    p.setPen(QPen(QBrush(gradient), line));
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the path is moved in by half the line, 1.25 points, to keep
    // the border inside the bar. The radius shrinks by the same amount, to 14.75, so the curves
    // stay parallel.
    p.drawRoundedRect(bar.adjusted(line / 2, line / 2, -line / 2, -line / 2), 16 - line / 2, 16 - line / 2);
}

} // namespace kestrine
