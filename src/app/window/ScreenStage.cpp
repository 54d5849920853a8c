/*
 * Shows what a screen recording will look like before and while it is made: a still of the chosen
 * source, either filling the stage or lying as a card on a background, with the camera bubble, the
 * menus and a hint or permission card over it. Changes in the model lead to refresh(), which
 * rebuilds labels and menus and ends in layoutParts(), where the children are placed. Choices made
 * here call the model and come back through its signals. The stage and the still are both opaque
 * widgets, so both draw their surroundings through paintBackdrop(). Showing the stage starts the
 * source preview; hiding or destroying it stops the preview.
 */
#include "app/window/ScreenStage.h"

#include "app/looks/BackgroundFill.h"
#include "app/recorder/RecorderModel.h"
#include "app/window/RecordControls.h"
#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"
#include "core/project/ZoomArea.h"
#include "core/render/Geometry.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace kestrine {

namespace {

QColor black(double opacity) { return QColor::fromRgbF(0, 0, 0, float(opacity)); }

void addSection(QMenu* menu, const QString& title)
{
    QAction* section = menu->addSection(menuText(title));
    // A disabled heading cannot be chosen like an entry.
    section->setEnabled(false);
}

// The tick is a snapshot taken when the menu is built, so a menu has to be rebuilt after the model
// changes; refresh() does that.
QAction* addEntry(QMenu* menu, const QString& title, bool on, std::function<void()> choose)
{
    QAction* action = menu->addAction(menuText(title));
    action->setCheckable(true);
    action->setChecked(on);
    QObject::connect(action, &QAction::triggered, menu, [choose = std::move(choose)] { choose(); });
    return action;
}

// The bubble preview: the content in a circle with a white ring and a soft shadow around it.
class BubbleView : public QWidget {
public:
    // Margin on each side for the shadow, which reaches 6 beyond the circle. layoutParts() adds
    // the same margin to the diameter, so circle() comes back to the intended size.
    static constexpr double shadowRoom = 8;
    explicit BubbleView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    std::optional<QImage> demo;
    // Null until refresh() needs a live camera. Once set, this child fills the circle and
    // paintEvent() draws just the shadow.
    CameraPreviewView* camera = nullptr;

    QRectF circle() const { return QRectF(rect()).adjusted(shadowRoom, shadowRoom, -shadowRoom, -shadowRoom); }
    // A sixtieth of the diameter but at least 2: a circle of 180 gets a ring of 3, one of 90 gets
    // 2 instead of 1.5.
    double ring() const { return std::max(circle().width() / 60, 2.0); }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // The camera view is in no layout, so it has to follow the bubble's size by hand; the
        // ring's width depends on that size too.
        if (camera) {
            camera->setGeometry(circle().toAlignedRect());
            camera->setRing(ring());
        }
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF c = circle();
        // Black at 33 %, blur 6, no offset: rings of falling strength.
        p.setPen(Qt::NoPen);
        // Six discs, each larger than the circle by 1 to 6, are laid over each other at 0.055
        // opacity. Beside the circle all six overlap and add up to about 0.29; at the outer edge a
        // single one leaves 0.055.
        for (int i = 6; i >= 1; --i) {
            p.setBrush(black(0.33 / 6));
            p.drawEllipse(c.adjusted(-i, -i, i, i));
        }
        if (camera)
            return;
        QPainterPath clip;
        clip.addEllipse(c);
        p.save();
        p.setClipPath(clip);
        // Black stays visible when there is no demonstration picture.
        p.fillRect(c, Qt::black);
        if (demo && !demo->isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // Fills the circle and cuts the excess evenly: a 1600 × 900 picture in a circle of 100
            // becomes about 178 × 100, losing some 39 on the left and on the right.
            const QSizeF fill = QSizeF(demo->size()).scaled(c.size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(c.center().x() - fill.width() / 2, c.center().y() - fill.height() / 2, fill.width(),
                               fill.height()),
                        *demo);
        }
        p.restore();
        const double w = ring();
        p.setPen(QPen(Qt::white, w));
        p.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so moving the path in by half the width keeps the whole
        // ring within the circle.
        p.drawEllipse(c.adjusted(w / 2, w / 2, -w / 2, -w / 2));
    }
};

} // namespace

// ---- PreviewStill ----

PreviewStill::PreviewStill(LiveState& live, Painter placeholder, QWidget* parent)
    : QWidget(parent), live_(live), placeholder_(std::move(placeholder))
{
    // Qt no longer paints the parent beneath this widget, so paintEvent() must cover every pixel,
    // including the corners outside the rounded clip.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A new still repaints this widget alone; being opaque, it does not make the stage behind it
    // draw its background again.
    connect(&live, &LiveState::sourcePreviewChanged, this, qOverload<>(&QWidget::update));
}

void PreviewStill::paintEvent(QPaintEvent*)
{
    ++paints_;
    QPainter p(this);
    const QRectF r(rect());
    // Drawn before the clip is set, so that it shows in the corners the rounded picture leaves
    // free.
    if (underlay_)
        underlay_(p, r);
    else
        p.fillRect(r, Theme::canvas());
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(r, radius_, radius_);
    p.setClipPath(clip);
    const auto& still = live_.sourcePreview();
    if (still && !still->isNull()) {
        // Black shows wherever the fitted still does not reach, when its shape differs from the
        // widget's.
        p.fillRect(r, Qt::black);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(Geometry::aspectFit(QSizeF(still->size()), r.size()).translated(r.topLeft()), *still);
    } else if (placeholder_) {
        placeholder_(p, r);
    }
}

// ---- MenuLabel ----

MenuLabel::MenuLabel(TextStyle style, QWidget* parent) : QToolButton(parent), textStyle_(style)
{
    // The menu opens on the press itself; the button has no action of its own.
    setPopupMode(QToolButton::InstantPopup);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void MenuLabel::setLabel(const QString& symbol, const QString& text)
{
    // refresh() calls this on every model change, so an unchanged label must not cost a new layout
    // and repaint.
    if (symbol == symbol_ && text == text_)
        return;
    symbol_ = symbol;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void MenuLabel::setCapsule(bool on, double maxWidth)
{
    capsule_ = on;
    maxWidth_ = maxWidth;
    updateGeometry();
}

// The sum of the parts that paintEvent() draws, so the paddings, gaps and chevron size in both
// must stay equal. For a capsule with a font height of 16 and a text 100 wide: 10 + 16 + 6 + 100 +
// 6 + 9 + 10 = 157.
QSize MenuLabel::sizeHint() const
{
    const QFontMetrics fm(TextStyles::font(textStyle_, QFont::DemiBold));
    const int pad = capsule_ ? 10 : 0;
    const int symbol = fm.height();
    QString one = text_;
    // The label is a single line, so a line break in a title is measured, and later drawn, as a
    // space.
    one.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const int spacing = capsule_ ? 6 : 5;
    int w = pad + symbol + spacing + fm.horizontalAdvance(one) + spacing + 9 + pad;
    // The cap covers the whole label, padding included; a title that no longer fits is shortened
    // when painted.
    w = std::min(w, int(maxWidth_));
    return { w, fm.height() + (capsule_ ? 10 : 2) };
}

void MenuLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The label is painted by hand without the style, so the disabled look has to be made here.
    if (!isEnabled())
        p.setOpacity(0.45);
    const QRectF r(rect());
    if (capsule_) {
        p.setPen(Qt::NoPen);
        p.setBrush(black(0.55));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
    const QFont font = TextStyles::font(textStyle_, capsule_ ? QFont::DemiBold : QFont::Normal);
    const QFontMetrics fm(font);
    const int pad = capsule_ ? 10 : 0;
    const int spacing = capsule_ ? 6 : 5;
    const double side = fm.height();
    double x = pad;
    Symbols::paint(p, QRectF(x, (r.height() - side) / 2, side, side), symbol_, Qt::white);
    x += side + spacing;
    const double chevron = 9;
    // What is left for the text. In a capsule 157 wide with a symbol of 16, the text starts at 32
    // and gets 157 − 32 − 6 − 9 − 10 = 100, just what sizeHint() measured.
    const double room = r.width() - x - spacing - chevron - pad;
    QString one = text_;
    one.replace(QLatin1Char('\n'), QLatin1Char(' '));
    p.setFont(font);
    p.setPen(Qt::white);
    // Shortening in the middle keeps both the start and the end of a title readable.
    const QString shown = fm.elidedText(one, Qt::ElideMiddle, int(room));
    // AlignAbsolute keeps the text beside the symbol in right-to-left layouts too, where AlignLeft
    // alone would be mirrored.
    p.drawText(QRectF(x, 0, room, r.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::AlignAbsolute | Qt::TextSingleLine, shown);
    // The chevron follows the text as shown, not the widget's right edge.
    x += fm.horizontalAdvance(shown) + spacing;
    Symbols::paint(p, QRectF(x, (r.height() - chevron) / 2, chevron, chevron), QStringLiteral("chevron.down"),
                   Qt::white);
}

// ---- ScreenStage ----

ScreenStage::ScreenStage(RecorderModel& model, QWidget* parent)
    : QWidget(parent), model_(model), background_(new BackgroundPreview(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Both need a repaint, because the still paints its own copy of the background in its corners.
    connect(background_, &BackgroundPreview::changed, this, [this] {
        update();
        still_->update();
    });

    // 1. The picture.
    still_ = new PreviewStill(model.live(), [this](QPainter& p, const QRectF& r) { paintPlaceholder(p, r); }, this);

    // 2. The bubble preview: the demonstration picture, or the live camera.
    bubble_ = new BubbleView(this);
    // Siblings stack in the order they are made, so the menus, hint and card created below lie
    // over the bubble. refresh() decides when it is shown.
    bubble_->hide();

    // 3. The source menu.
    sourceMenu_ = new MenuLabel(TextStyle::callout, this);
    sourceMenu_->setCapsule(true, 360);
    sourceMenu_->setToolTip(QStringLiteral("Choose what to record: a whole screen or one window"));
    sourceMenu_->setMenu(new QMenu(sourceMenu_));
    fitSectionHeadings(sourceMenu_->menu());

    // 4. The screen options bar.
    options_ = new Panel(black(0.55), 0, this);
    options_->setCapsule(true);
    auto* row = new QHBoxLayout(options_);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(14);
    bubbleGroup_ = new QWidget(options_);
    auto* bubbleRow = new QHBoxLayout(bubbleGroup_);
    bubbleRow->setContentsMargins(0, 0, 0, 0);
    bubbleRow->setSpacing(6);
    auto* person = new SymbolView(QStringLiteral("person.crop.circle"), 14, Qt::white, bubbleGroup_);
    // With this attribute on, Qt would look past the symbol for the pointer and its tooltip would
    // not appear.
    person->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    person->setToolTip(QStringLiteral("Camera bubble size"));
    QStringList sizes;
    for (BubbleSize s : allBubbleSizes)
        sizes << label(s);
    bubbleSizes_ = new SegmentButtons(sizes, 1, bubbleGroup_);
    // The buttons are made in the order of allBubbleSizes, so an index leads straight back to its
    // size. refresh() selects by the enum's number, so enum order and array order must agree.
    connect(bubbleSizes_, &SegmentButtons::chosen, this,
            [this](int i) { model_.setBubbleSize(allBubbleSizes[size_t(i)]); });
    bubbleRow->addWidget(person);
    bubbleRow->addWidget(bubbleSizes_);
    zoomMenu_ = new MenuLabel(TextStyle::callout, options_);
    zoomMenu_->setToolTip(QStringLiteral("Zoom on clicks, and how far the recording bar's zoom-in magnifies"));
    zoomMenu_->setMenu(new QMenu(zoomMenu_));
    fitSectionHeadings(zoomMenu_->menu());
    backgroundMenu_ = new MenuLabel(TextStyle::callout, options_);
    backgroundMenu_->setToolTip(QStringLiteral(
        "Show your screen as a card on a background: your wallpaper, a gradient, a colour or a picture (Looks page)"));
    backgroundMenu_->setMenu(new QMenu(backgroundMenu_));
    fitSectionHeadings(backgroundMenu_->menu());
    row->addWidget(bubbleGroup_);
    row->addWidget(zoomMenu_);
    row->addWidget(backgroundMenu_);

    // 5. The hint, or the permission card.
    hint_ = new Panel(black(0.55), 14, this);
    hint_->setCapsule(true);
    auto* hintRow = new QHBoxLayout(hint_);
    hintRow->setContentsMargins(12, 6, 12, 6);
    hintText_ = new PlainLabel(QString(), TextStyle::callout, hint_);
    // Wrapping makes the panel's height depend on its width, which layoutParts() relies on to size
    // the hint.
    hintText_->setWordWrap(true);
    hintText_->setAlignment(Qt::AlignCenter);
    hintRow->addWidget(hintText_);

    auto* card = new Panel(black(0.75), 14, this);
    permissionCard_ = card;
    card->setMaximumWidth(420);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    column->addWidget(new SymbolView(QStringLiteral("rectangle.dashed.badge.record"), 30, Qt::white, card), 0,
                      Qt::AlignHCenter);
    auto* title = new PlainLabel(QStringLiteral("Allow Kestrine to record your screen"), TextStyle::headline, card);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto* steps = new PlainLabel(
        QStringLiteral("1. Click Allow, then switch on Kestrine in the list the system shows.\n"
                       "2. Click Reopen Kestrine (the system needs a restart to apply it).\n"
                       "Still blocked with Kestrine already switched on? Select it in that list, click −, then "
                       "start again from step 1."),
        TextStyle::callout, card);
    steps->setWordWrap(true);
    steps->setAlignment(Qt::AlignLeft);
    column->addWidget(steps);
    auto* buttons = new QHBoxLayout;
    auto* allow = new FilledButton(QStringLiteral("Allow Screen Recording"), FilledButton::Look::prominent, card);
    auto* reopen = new FilledButton(QStringLiteral("Reopen Kestrine"), FilledButton::Look::bordered, card);
    connect(allow, &QAbstractButton::clicked, this, [this] { model_.requestScreenPermission(); });
    connect(reopen, &QAbstractButton::clicked, this, [this] { model_.relaunch(); });
    buttons->addStretch();
    buttons->addWidget(allow);
    buttons->addWidget(reopen);
    buttons->addStretch();
    column->addLayout(buttons);

    // The stage follows the model.
    const auto again = [this] { refresh(); };
    // The braced list needs pointers of one type. isRecordingChanged is named through
    // RecorderControl, hence its separate connection below.
    for (auto signal : { &RecorderModel::screenSourceChanged, &RecorderModel::screenDisplaysChanged,
                         &RecorderModel::screenWindowsChanged, &RecorderModel::screenDevicesChanged,
                         &RecorderModel::sourceSizeChanged, &RecorderModel::screenBackdropChanged,
                         &RecorderModel::looksChanged, &RecorderModel::screenPermissionChanged,
                         &RecorderModel::cameraEnabledChanged, &RecorderModel::bubbleSizeChanged,
                         &RecorderModel::bubbleCenterChanged, &RecorderModel::mouseZoomChanged,
                         &RecorderModel::zoomLevelChanged })
        connect(&model_, signal, this, again);
    connect(&model_, &RecorderControl::isRecordingChanged, this, again);
    refresh();
}

// A base class destructor cannot reach this class's hideEvent(), so the preview is stopped here as
// well. The call may come a second time, after hideEvent() has already made it.
ScreenStage::~ScreenStage() { model_.stopSourcePreview(); }

// A connected device is shown as a card even when the backdrop is switched off.
bool ScreenStage::cardMode() const { return model_.screenBackdrop() || model_.screenSource().asDevice(); }

// Where the picture lies within a stage of the given size: all of it, or the card with the padding
// of the look for new recordings. Until the source's size is known, the stage's own shape stands
// in for it.
QRectF ScreenStage::screenCard(QSizeF stage) const
{
    if (!cardMode())
        return { 0, 0, stage.width(), stage.height() };
    const QSizeF content = model_.sourceSize().value_or(stage);
    return Geometry::backdropCard(content, stage, model_.looks().newRecordings().look.card.padding);
}

std::optional<double> ScreenStage::mainScreenWidth()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    // In device-independent pixels, not the physical ones of a high-density screen.
    return screen->geometry().width();
}

// Scales the bubble as the desktop is scaled down to the card, so the preview keeps its proportion
// to the screen. 1512 is used when the main screen's width is missing, 0 or not finite.
double ScreenStage::bubbleDiameter(BubbleSize size, double cardWidth, std::optional<double> screenWidth)
{
    // A width of 0 is Qt's placeholder screen when no monitor is connected: no main screen.
    const double w = screenWidth && *screenWidth > 0 && std::isfinite(*screenWidth) ? *screenWidth : 1512;
    // For a size of 200 points and a screen 1512 wide, a card of 756 gives 100; a card of 300
    // would give 39.7 and is raised to 44.
    return std::max(points(size) * cardWidth / w, 44.0);
}

// Picks the text by the first case that fits, so the order matters; an empty result makes
// refresh() hide the panel.
QString ScreenStage::hint() const
{
    // The permission card is shown in this case and says what to do.
    if (!model_.screenPermission())
        return {};
    const QString title = model_.screenSourceTitle();
    const ScreenSource& source = model_.screenSource();
    if (source.asDevice())
        return model_.isRecording()
                   ? QStringLiteral("Recording %1. Use the phone as normal; it shows here live.").arg(title)
                   : QStringLiteral("Use your %1 as normal: everything on it is recorded, with its sound if Computer "
                                    "audio is on. This window stays open and shows it live.")
                         .arg(title);
    if (model_.isRecording())
        return {};
    // Must come before the plain camera test, which would also match a window and give the advice
    // meant for a whole screen.
    if (model_.cameraEnabled() && source.asWindow())
        return QStringLiteral("Only this window's area is recorded. Drag the round bubble over it to include your camera.");
    if (model_.cameraEnabled())
        return QStringLiteral("Drag the bubble on your desktop to place it. While recording, the bar at the bottom "
                              "zooms, takes screenshots and switches to your face.");
    return QStringLiteral("Camera is off: only your screen is recorded. This window hides while you record.");
}

// Choosing a background also turns the backdrop on, so one click is enough from the "Off" state.
// The function passed on holds a reference to kind, so it has to run before this method returns.
void ScreenStage::pickBackground(const BackgroundKind& kind)
{
    // 1.-4. The look for new recordings gets the background; the presets file is saved.
    model_.updateNewRecordingLook([&kind](LookPreset& look) { look.look.background = kind; });
    // 5.
    model_.setScreenBackdrop(true);
}

// Lists the devices when one is the current source, otherwise the screens and windows.
void ScreenStage::buildSourceMenu()
{
    QMenu* menu = sourceMenu_->menu();
    menu->clear();
    const ScreenSource current = model_.screenSource();
    auto entry = [&](const ScreenSourceOption& option) {
        // The entry keeps its own copy of the source, since the model's lists can change before it
        // is clicked.
        addEntry(menu, option.title, option.source == current, [this, source = option.source] {
            model_.assignScreenSource(source);
        });
    };
    if (current.asDevice()) {
        addSection(menu, QStringLiteral("iPhone & iPad (by cable)"));
        for (const auto& option : model_.screenDevices())
            entry(option);
    } else {
        addSection(menu, QStringLiteral("Screens"));
        for (const auto& option : model_.screenDisplays())
            entry(option);
        addSection(menu, QStringLiteral("Windows"));
        if (model_.screenWindows().empty())
            menu->addAction(QStringLiteral("No app windows open"))->setEnabled(false);
        for (const auto& option : model_.screenWindows())
            entry(option);
    }
    menu->addSeparator();
    // This local hides the method of the same name for the rest of the function.
    QAction* refresh = menu->addAction(QStringLiteral("Refresh list"));
    connect(refresh, &QAction::triggered, this, [this] { model_.refreshScreenSources(); });
}

void ScreenStage::buildZoomMenu()
{
    QMenu* menu = zoomMenu_->menu();
    menu->clear();
    addSection(menu, QStringLiteral("Zoom where you click"));
    for (MouseZoom zoom : allMouseZooms)
        addEntry(menu, zoom == MouseZoom::off ? QStringLiteral("Off") : label(zoom), zoom == model_.mouseZoom(),
                 [this, zoom] { model_.setMouseZoom(zoom); });
    addSection(menu, QStringLiteral("Zoom in from the recording bar"));
    // The doubles are compared exactly, so a level is ticked when the model holds the very value
    // from ZoomArea::levels.
    for (double level : ZoomArea::levels)
        addEntry(menu, ZoomArea::label(level), level == model_.zoomLevel(), [this, level] { model_.setZoomLevel(level); });
}

void ScreenStage::buildBackgroundMenu()
{
    QMenu* menu = backgroundMenu_->menu();
    menu->clear();
    const bool on = model_.screenBackdrop();
    const BackgroundKind current = model_.looks().newRecordings().look.background;
    // The three kinds that share the "Blurred wallpaper" tick; choosing that entry sets the
    // wallpaper kind.
    const bool wallpaperLike = current.is<BackgroundKind::Wallpaper>() || current.is<BackgroundKind::Recorded>()
                               || current.is<BackgroundKind::None>();
    // Switches the backdrop alone and leaves the look's background untouched. The other ticks also
    // ask for "on", so with the backdrop off this is the one ticked entry.
    addEntry(menu, QStringLiteral("Off: the screen fills the video"), !on, [this] { model_.setScreenBackdrop(false); });
    addSection(menu, QStringLiteral("Screen on a background"));
    addEntry(menu, QStringLiteral("Blurred wallpaper"), on && wallpaperLike,
             [this] { pickBackground(BackgroundKind::wallpaper()); });
    const auto& gradients = GradientPreset::all();
    // A gradient is identified by its position in GradientPreset::all(), which serves both for the
    // tick and for the choice.
    for (size_t i = 0; i < gradients.size(); ++i)
        addEntry(menu, gradients[i].name + QStringLiteral(" gradient"),
                 on && current == BackgroundKind::gradient(std::int64_t(i)),
                 [this, i] { pickBackground(BackgroundKind::gradient(std::int64_t(i))); });
    // These kinds have no fixed entry in the menu. The current one is added so that it can be
    // seen, and be chosen again after the backdrop was switched off.
    if (current.is<BackgroundKind::CustomGradient>() || current.is<BackgroundKind::Color>()
        || current.is<BackgroundKind::Image>())
        addEntry(menu, current.label(), on, [this, current] { pickBackground(current); });
    addSection(menu, QStringLiteral("Photos"));
    for (const auto& photo : PhotoBackground::all())
        addEntry(menu, photo.title, on && current == BackgroundKind::photo(photo.name),
                 [this, name = photo.name] { pickBackground(BackgroundKind::photo(name)); });
    menu->addSeparator();
    connect(menu->addAction(menuText(QStringLiteral("Colours, pictures, padding and shadow… (Looks)"))),
            &QAction::triggered, this, [this] { model_.setShowLooksPage(true); });
}

// Brings the whole stage in line with the model, whichever signal called it, so it needs no
// knowledge of what changed.
void ScreenStage::refresh()
{
    const ScreenSource& source = model_.screenSource();
    const QString symbol = source.asDevice() ? QStringLiteral("iphone")
                           : source.asWindow() ? QStringLiteral("macwindow")
                                               : QStringLiteral("display");
    sourceMenu_->setLabel(symbol, model_.screenSourceTitle());
    // The source cannot be changed during a recording or without the permission.
    sourceMenu_->setEnabled(!model_.isRecording() && model_.screenPermission());
    buildSourceMenu();

    bubbleGroup_->setVisible(model_.cameraEnabled());
    bubbleSizes_->setSelected(int(model_.bubbleSize()));
    const MouseZoom zoom = model_.mouseZoom();
    zoomMenu_->setLabel(QStringLiteral("plus.magnifyingglass"),
                        zoom == MouseZoom::off ? QStringLiteral("Zoom") : QStringLiteral("Zoom ") + label(zoom));
    zoomMenu_->setEnabled(!model_.isRecording());
    buildZoomMenu();
    const bool on = model_.screenBackdrop();
    backgroundMenu_->setLabel(on ? QStringLiteral("photo.fill") : QStringLiteral("photo"),
                              on ? model_.looks().newRecordings().look.background.menuName()
                                 : QStringLiteral("No background"));
    backgroundMenu_->setEnabled(!model_.isRecording());
    buildBackgroundMenu();

    // In proportion to the longer side, so the background looks equally soft at each size: 1280 ×
    // 720 gives 7.68.
    const double blur = 0.006 * std::max(width(), height());
    background_->set(model_.looks().newRecordings().look.background, model_.desktopPicture(), blur);

    const QString text = hint();
    hintText_->setText(text);
    hint_->setVisible(!text.isEmpty());
    permissionCard_->setVisible(!model_.screenPermission());

    // The bubble preview only until the first still.
    const bool showBubble = !model_.sourceSize() && model_.cameraEnabled();
    auto* bubble = static_cast<BubbleView*>(bubble_);
    bubble->demo = model_.demoPreview();
    // The live view is made when first needed and then kept; later calls just show or hide the
    // bubble around it.
    if (showBubble && !model_.inDemoState() && !bubble->camera) {
        bubble->camera = new CameraPreviewView(model_.engine().captureEngine(),
                                               CameraPreviewView::Gravity::resizeAspectFill,
                                               CameraPreviewView::Clip::circle, bubble);
        bubble->camera->setOnLayer([this](CameraPreview* preview) { model_.attachPreviewLayer(preview); });
        // The model is the context, because the view is deleted while the stage is being torn
        // down. The pointer is converted now, while the view is whole: when destroyed is sent, its
        // derived parts are gone, and the pointer can do no more than identify the preview.
        connect(bubble->camera, &QObject::destroyed, &model_,
                [model = &model_, preview = static_cast<CameraPreview*>(bubble->camera)] {
                    model->detachPreviewLayer(preview);
                });
        // A child added to a parent that is already visible stays hidden until it is shown.
        bubble->camera->show();
    }
    bubble_->setVisible(showBubble);
    // Comes after the texts and visibilities, from which the sizes of the menus, bar and hint
    // follow.
    layoutParts();
    update();
}

void ScreenStage::layoutParts()
{
    const QSizeF stage = size();
    const QRectF card = screenCard(stage);
    if (cardMode()) {
        still_->setGeometry(card.toAlignedRect());
        // The look gives the radius as a share of the card's shorter side: 0.04 on a card of 400 ×
        // 250 makes 10.
        still_->setRadius(std::min(card.width(), card.height()) * model_.looks().newRecordings().look.card.radius);
    } else {
        still_->setGeometry(rect());
        // The same radius as the frame in paintBackdrop(), so the corners of the picture and the
        // stage coincide.
        still_->setRadius(14);
    }
    const QPoint origin = still_->pos();
    // Lets the still paint the stage's backdrop in stage coordinates. With the still at (40, 30),
    // the painter moves by (−40, −30) and the region starts at (40, 30), so the two join without a
    // seam. The origin is a copy, so the underlay must be set anew after each move.
    still_->setUnderlay([this, origin](QPainter& p, const QRectF& r) {
        p.save();
        p.translate(-origin);
        paintBackdrop(p, r.translated(origin));
        p.restore();
    });

    // The bubble: centred at the normalised centre of the card (origin bottom left).
    const double d = bubbleDiameter(model_.bubbleSize(), card.width(), mainScreenWidth());
    const QPointF c = model_.bubbleCenter();
    // The model counts y from the bottom, Qt from the top. On a card at y 30 with height 200, a
    // centre of 0.25 lands at 30 + 200 × 0.75 = 180.
    const QPointF centre(card.x() + card.width() * c.x(), card.y() + card.height() * (1 - c.y()));
    const double room = BubbleView::shadowRoom;
    bubble_->setGeometry(QRectF(centre.x() - d / 2 - room, centre.y() - d / 2 - room, d + 2 * room, d + 2 * room)
                             .toAlignedRect());

    // The source menu at the leading top corner, the options at the trailing one (swapped right to left).
    sourceMenu_->adjustSize();
    // Mirrored for right-to-left layouts: in a stage 800 wide, a menu 200 wide moves from x 12 to
    // x 588.
    sourceMenu_->setGeometry(QStyle::visualRect(layoutDirection(), rect(), QRect(QPoint(12, 12), sourceMenu_->size())));
    // The bar's width changes with the bubble group's visibility, so it is measured before it is
    // placed from the right edge.
    options_->adjustSize();
    options_->setGeometry(QStyle::visualRect(layoutDirection(), rect(),
                                             QRect(QPoint(width() - 12 - options_->width(), 12), options_->size())));

    // One line when the stage is wide enough, else wrapped within it.
    const int hintRoom = std::max(100, width() - 48);
    // The text on one line plus the panel's side margins of 12 each and 2 to spare. On a stage 640
    // wide the room is 592: a text of 500 needs 526 and stays on one line, one of 700 needs 726
    // and wraps at 592.
    const int natural = hintText_->fontMetrics().horizontalAdvance(hintText_->text()) + 24 + 2;
    const int hintWidth = std::min(natural, hintRoom);
    hint_->setFixedWidth(hintWidth);
    hint_->setFixedHeight(hint_->layout()->hasHeightForWidth() ? hint_->layout()->heightForWidth(hintWidth)
                                                               : hint_->sizeHint().height());
    // The capsule shape is kept for a hint on one line.
    hint_->setCapsule(natural <= hintRoom);
    hint_->move((width() - hint_->width()) / 2, height() - 12 - hint_->height());
    // The width is fixed first, so that adjustSize() finds the height of the wrapped steps. A
    // stage 400 wide gives 376, one of 700 gives 420.
    permissionCard_->setFixedWidth(std::min(420, std::max(200, width() - 24)));
    permissionCard_->adjustSize();
    permissionCard_->move((width() - permissionCard_->width()) / 2, (height() - permissionCard_->height()) / 2);
    still_->lower();
}

// Paints in stage coordinates, for the stage and for the still's underlay. The clips intersect
// with what the painter already has, so nothing is drawn outside the region asked for.
void ScreenStage::paintBackdrop(QPainter& p, const QRectF& region)
{
    p.save();
    p.setClipRect(region, Qt::IntersectClip);
    // The canvas colour stays visible in the corners outside the rounded frame.
    p.fillRect(region, Theme::canvas());
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()), 14, 14);
    p.setClipPath(frame, Qt::IntersectClip);
    p.fillRect(rect(), Qt::black);
    if (cardMode()) {
        // Painted for the whole stage even if the region is small; otherwise a gradient or picture
        // would shift with the part being repainted.
        background_->paint(p, QRectF(rect()), devicePixelRatioF());
        const QRectF card = screenCard(size());
        // The shadow falls outside the card, where the still cannot paint it.
        paintCardShadow(p, card, model_.looks().newRecordings().look.card, devicePixelRatioF());
    }
    p.restore();
}

// Stands in for the still until one arrives: the desktop picture, slightly darkened, or a plain
// gradient when there is none.
void ScreenStage::paintPlaceholder(QPainter& p, const QRectF& r)
{
    const auto& desktop = model_.desktopPicture();
    if (!desktop || desktop->isNull()) {
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, QColor::fromRgbF(0.16f, 0.20f, 0.38f));
        g.setColorAt(1, QColor::fromRgbF(0.45f, 0.30f, 0.45f));
        p.fillRect(r, g);
        return;
    }
    const double dpr = devicePixelRatioF();
    // Physical pixels, rounded up so that the picture covers the area: 333 at a ratio of 1.5
    // becomes 500.
    const QSize pixels(int(std::ceil(r.width() * dpr)), int(std::ceil(r.height() * dpr)));
    // Smooth scaling is costly, so the result is kept for repaints at the same pixel size.
    if (wallpaperScaled_.size() != pixels) {
        // Covers the area, then cuts the middle out: a 1920 × 1200 picture for 1600 × 900 becomes
        // 1600 × 1000 and loses 50 at the top and 50 at the bottom.
        const QImage scaled = desktop->scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        wallpaperScaled_ = scaled.copy((scaled.width() - pixels.width()) / 2, (scaled.height() - pixels.height()) / 2,
                                       pixels.width(), pixels.height());
    }
    p.drawImage(r, wallpaperScaled_);
    p.fillRect(r, black(0.15));
}

void ScreenStage::paintEvent(QPaintEvent* event)
{
    ++paints_;
    QPainter p(this);
    paintBackdrop(p, QRectF(event->rect()));
}

void ScreenStage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Placing the parts again would not be enough, as the background's blur depends on the stage's
    // size.
    refresh();
}

void ScreenStage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Windows and screens may have come or gone while the stage was hidden.
    model_.refreshScreenSources();
    model_.startSourcePreview();
}

void ScreenStage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The counterpart of showEvent(): no stills are needed while nobody can see them.
    model_.stopSourcePreview();
}

} // namespace kestrine
