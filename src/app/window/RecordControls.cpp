/*
 * Paints the recorder's small controls from state that their owner hands in through setters.
 * Choosing a mode, recording and dismissing a notice go out as signals and change no such state
 * here, so the owner must answer by calling the setters again. The camera picture works the other
 * way round: while shown, it polls an output attached to the capture engine and keeps the newest
 * frame. The level bar paints an animated value that trails the level it was given.
 */
#include "app/window/RecordControls.h"

#include "app/recorder/RecorderModel.h"
#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"
#include "platform/capture/CaptureOutput.h"
#include "app/capture/CaptureEngine.h"
#include "platform/image/PixelBuffer.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace kestrine {

namespace {

// One mode button: a symbol and a title, white when selected, secondary otherwise; the pill
// behind it is the switch's to paint.
class ModeButton : public QAbstractButton {
public:
    ModeButton(const QString& symbol, QWidget* parent) : QAbstractButton(parent), symbol_(symbol)
    {
        setFixedSize(ModeSwitch::buttonWidth, ModeSwitch::buttonHeight);
        setCursor(Qt::PointingHandCursor);
    }
    bool selected = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            p.setOpacity(0.5);
        const QColor color = selected ? QColor(Qt::white) : Theme::secondaryText();
        const QFont font = TextStyles::font(TextStyle::callout, QFont::DemiBold);
        const QFontMetrics fm(font);
        // The symbol takes 13, the gap 7, and 8 stay free, so a button 156 wide leaves at most 128
        // for the title. A title 60 wide makes a content of 80, which starts at 38 with its text
        // at 58.
        const int textWidth = std::min(fm.horizontalAdvance(text()), width() - 13 - 7 - 8);
        const double content = 13 + 7 + textWidth;
        double x = (width() - content) / 2;
        Symbols::paint(p, QRectF(x, (height() - 13) / 2.0, 13, 13), symbol_, color);
        x += 13 + 7;
        p.setFont(font);
        p.setPen(color);
        p.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::AlignAbsolute | Qt::TextSingleLine,
                   fm.elidedText(text(), Qt::ElideRight, textWidth + 1));
    }

private:
    QString symbol_;
};

} // namespace

// ---- ModeSwitch ----

ModeSwitch::ModeSwitch(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(0);
    camera_ = new ModeButton(QStringLiteral("video.fill"), this);
    camera_->setText(QStringLiteral("Camera"));
    screen_ = new ModeButton(QStringLiteral("rectangle.inset.bottomleading.filled"), this);
    row->addWidget(camera_);
    row->addWidget(screen_);
    // A click only emits the choice. The selection and the pill change when the owner calls
    // setSelection, so an unanswered click leaves both as they were.
    connect(camera_, &QAbstractButton::clicked, this, [this] { emit chosen(RecordingMode::camera); });
    connect(screen_, &QAbstractButton::clicked, this, [this] { emit chosen(RecordingMode::screen); });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refresh();
}

QSize ModeSwitch::sizeHint() const { return { 2 * buttonWidth + 6, buttonHeight + 6 }; }

QAbstractButton* ModeSwitch::button(RecordingMode mode) const
{
    return mode == RecordingMode::camera ? camera_ : screen_;
}

QString ModeSwitch::screenTitle() const
{
    return cameraOn_ ? QStringLiteral("Screen + Camera") : QStringLiteral("Screen");
}

void ModeSwitch::setSelection(RecordingMode mode)
{
    if (mode == selection_)
        return;
    // Read before refresh(), which puts pillX_ straight at the new place. From camera to screen,
    // from is 0 and to is 156, so t = 0.5 paints the pill at 78.
    const double from = pillX_;
    selection_ = mode;
    const double to = mode == RecordingMode::camera ? 0 : buttonWidth;
    refresh();
    // The pill slides from one button to the other.
    Animations::run(this, 0.18, [this, from, to](double t) {
        pillX_ = from + (to - from) * t;
        update();
    });
}

void ModeSwitch::setCameraOn(bool on)
{
    cameraOn_ = on;
    refresh();
}

void ModeSwitch::setLocked(bool locked)
{
    locked_ = locked;
    refresh();
}

void ModeSwitch::refresh()
{
    static_cast<ModeButton*>(camera_)->selected = selection_ == RecordingMode::camera;
    static_cast<ModeButton*>(screen_)->selected = selection_ == RecordingMode::screen;
    screen_->setText(screenTitle());
    const QString lockedHelp = QStringLiteral("This take can't switch: allow Screen Recording to switch mid-take");
    camera_->setToolTip(locked_ ? lockedHelp : QStringLiteral("Just you, full frame"));
    screen_->setToolTip(locked_ ? lockedHelp : QStringLiteral("Your screen, with you in a bubble"));
    // While locked the selected mode stays pressable and the other is not.
    camera_->setEnabled(!locked_ || selection_ == RecordingMode::camera);
    screen_->setEnabled(!locked_ || selection_ == RecordingMode::screen);
    if (!Animations::enabled() || pillX_ != 0 || selection_ == RecordingMode::screen)
        pillX_ = selection_ == RecordingMode::camera ? 0 : buttonWidth;
    camera_->update();
    screen_->update();
    update();
}

void ModeSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::chip());
    p.drawRoundedRect(QRectF(rect()), 11, 11);
    p.setBrush(Theme::accent());
    // The 3 is the layout's margin, and as the layout has no spacing, a pillX_ of 0 or buttonWidth
    // lies exactly behind a button. New margins or spacing mean changing this and sizeHint too.
    p.drawRoundedRect(QRectF(3 + pillX_, 3, buttonWidth, buttonHeight), 8, 8);
}

// ---- RecordButton ----

RecordButton::RecordButton(QWidget* parent) : QAbstractButton(parent), spinner_(new Spinner(14, this))
{
    spinner_->hide();
    setCursor(Qt::PointingHandCursor);
    // Titles are kept in title_ and painted by hand; passing them to setText would replace this
    // shortcut.
    setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setState(false, false, QStringLiteral("Record"), true);
}

QString RecordButton::shownText() const
{
    if (busy_)
        return QStringLiteral("Saving…");
    if (recording_)
        return QStringLiteral("Stop");
    return title_;
}

void RecordButton::setState(bool isRecording, bool isBusy, const QString& title, bool enabled)
{
    recording_ = isRecording;
    busy_ = isBusy;
    title_ = title;
    enabledByOwner_ = enabled;
    // Being busy disables the button too, so neither a click nor the shortcut acts while a take is
    // saved. enabledByOwner_ keeps the owner's wish apart for paintEvent.
    setEnabled(enabled && !isBusy);
    setToolTip(isRecording ? QStringLiteral("Stop recording (Ctrl+R)") : QStringLiteral("Start recording (Ctrl+R)"));
    // Before the button is shown isVisible() is false; showEvent catches up, so a busy state set
    // early still gets its spinner.
    spinner_->setVisible(isBusy && isVisible());
    updateGeometry();
    update();
}

void RecordButton::showEvent(QShowEvent* event)
{
    QAbstractButton::showEvent(event);
    spinner_->setVisible(busy_);
}

QSize RecordButton::sizeHint() const
{
    const QFontMetrics fm(TextStyles::font(TextStyle::body, QFont::DemiBold));
    // Padding 18, mark 14, gap 8, text and padding 18: a text 50 wide gives 108. The height
    // follows the font but is at least 34.
    return { 18 + 14 + 8 + fm.horizontalAdvance(shownText()) + 18, 10 + std::max(14, fm.height()) + 10 };
}

void RecordButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Fades only when the owner disabled the button. A busy button is disabled as well but keeps
    // its full strength.
    p.setOpacity(enabledByOwner_ ? 1.0 : 0.5);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = recording_ ? Theme::gray() : Theme::red();
    if (isDown())
        fill = fill.darker(115);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const QFont font = TextStyles::font(TextStyle::body, QFont::DemiBold);
    const QFontMetrics fm(font);
    const QString text = shownText();
    const double content = 14 + 8 + fm.horizontalAdvance(text);
    const double x = r.center().x() - content / 2;
    const QRectF mark(x, r.center().y() - 7, 14, 14);
    if (busy_) {
        spinner_->move(int(mark.x()), int(mark.y()));
    } else {
        p.setBrush(Qt::white);
        const double radius = recording_ ? 3 : 7;
        p.drawRoundedRect(mark, radius, radius);
    }
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(x + 22, r.top(), content, r.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::AlignAbsolute | Qt::TextSingleLine,
               text);
}

// ---- NoticeBanner ----

NoticeBanner::NoticeBanner(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    symbol_ = new SymbolView(QStringLiteral("checkmark.circle.fill"), 15, Theme::green(), this);
    text_ = new PlainLabel(QString(), TextStyle::callout, this);
    text_->setWordWrap(true);
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* close = new FilledButton(QString(), FilledButton::Look::plain, this);
    close->setSymbol(QStringLiteral("xmark"));
    close->setPadding(2, 1);
    close->setToolTip(QStringLiteral("Dismiss"));
    close_ = close;
    row->addWidget(symbol_, 0, Qt::AlignTop);
    row->addWidget(text_, 1, Qt::AlignTop);
    row->addSpacing(4);
    row->addWidget(close_, 0, Qt::AlignTop);
    setMaximumWidth(maximumWidth);
    connect(close_, &QAbstractButton::clicked, this, &NoticeBanner::dismiss);
}

const QString& NoticeBanner::text() const
{
    // One string per thread backs the returned reference, shared by all banners. The next call
    // overwrites it, so a caller that keeps the text must copy it.
    static thread_local QString t;
    t = text_->text();
    return t;
}

QString NoticeBanner::symbol() const { return symbol_->symbol(); }

void NoticeBanner::setNotice(const Notice& notice)
{
    switch (notice.kind) {
    case Notice::Kind::info:
        symbol_->setSymbol(QStringLiteral("checkmark.circle.fill"));
        symbol_->setColor(Theme::green());
        break;
    case Notice::Kind::warning:
        symbol_->setSymbol(QStringLiteral("exclamationmark.triangle.fill"));
        symbol_->setColor(Theme::orange());
        break;
    case Notice::Kind::error:
        symbol_->setSymbol(QStringLiteral("xmark.octagon.fill"));
        symbol_->setColor(Theme::red());
        break;
    }
    text_->setText(notice.text);
    adjustSize();
}

void NoticeBanner::paintEvent(QPaintEvent*)
{
    // The regular material: a card fill with a hairline border.
    QPainter p(this);
    paintPanel(p, rect(), Theme::card(), 10, Theme::hairline());
}

// ---- CameraPreviewView ----

CameraPreviewView::CameraPreviewView(std::shared_ptr<CaptureEngine> engine, Gravity gravity, Clip clip, QWidget* parent)
    : QWidget(parent)
    , engine_(std::move(engine))
    , gravity_(gravity)
    , clip_(clip)
    , timer_(new QTimer(this))
{
    // The rounded picture paints its corners itself; the circle shows what lies beneath.
    setAttribute(Qt::WA_OpaquePaintEvent, clip == Clip::rounded14);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (engine_) {
        output_ = std::make_shared<platform::capture::PreviewOutput>();
        // The destructor takes the output off again, and the shared engine_ keeps the engine alive
        // until then. Without an engine output_ stays null, the timer never starts and the picture
        // stays black.
        engine_->addPreviewOutput(output_);
    }
    timer_->setInterval(1000 / 30);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &CameraPreviewView::poll);
}

CameraPreviewView::~CameraPreviewView()
{
    if (engine_ && output_)
        engine_->removePreviewOutput(output_);
}

// The view is the timer's context, so the callback is dropped if the view is destroyed first.
void CameraPreviewView::setOnLayer(std::function<void(CameraPreview*)> onLayer)
{
    // On a later turn of the main loop, never from inside the creation.
    QTimer::singleShot(0, this, [this, onLayer = std::move(onLayer)] {
        if (onLayer)
            onLayer(this);
    });
}

void CameraPreviewView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (output_)
        timer_->start();
}

void CameraPreviewView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_->stop();
}

void CameraPreviewView::poll()
{
    if (!output_)
        return;
    auto sample = output_->latest();
    // The buffer's address tells a new frame from the one shown. As frame_ keeps the shown buffer
    // alive, no new buffer can take over its address.
    if (!sample || !sample->pixelBuffer || sample->pixelBuffer == frame_)
        return;
    const auto& buffer = *sample->pixelBuffer;
    if (buffer.format() != platform::image::PixelFormat::BGRA)
        return;
    // The QImage below borrows the pixels without copying, so frame_ must hold the buffer as long
    // as picture_ is used. Change the two together.
    frame_ = sample->pixelBuffer;
    // BGRA in memory is Qt's ARGB32 on this little-endian machine; the buffer is kept while drawn.
    picture_ = QImage(buffer.data(), buffer.width(), buffer.height(), qsizetype(buffer.bytesPerRow()),
                      QImage::Format_RGB32);
    update();
}

void CameraPreviewView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The view is declared opaque for this clip, so Qt paints nothing behind it and the corners
    // must be filled here.
    if (clip_ == Clip::rounded14)
        p.fillRect(rect(), under_);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    if (clip_ == Clip::circle)
        clip.addEllipse(QRectF(rect()));
    else
        clip.addRoundedRect(QRectF(rect()), 14, 14);
    p.save();
    p.setClipPath(clip);
    p.fillRect(rect(), Qt::black);
    if (!picture_.isNull()) {
        QSizeF size = picture_.size();
        // Angles of 90, 270 and -90 count as turned, 0 and 180 don't. The swapped size serves only
        // the scale: a 1920 × 1080 picture turned in a 540 × 960 view gives s = 0.5, is drawn 960
        // × 540, and the rotation makes that fill the view.
        const bool turned = std::fmod(std::abs(rotation_), 180.0) == 90.0;
        if (turned)
            size.transpose();
        const double sx = width() / size.width();
        const double sy = height() / size.height();
        // The smaller ratio shows the whole picture between black bars, the larger fills the view
        // and cuts the rest. For 1920 × 1080 in 300 × 300 that is 300 × 169 against 533 × 300.
        const double s = gravity_ == Gravity::resizeAspect ? std::min(sx, sy) : std::max(sx, sy);
        p.translate(width() / 2.0, height() / 2.0);
        // The transform set last acts on the picture first, so it is rotated and then flipped left
        // to right as seen in the view. In the other order a picture turned by 90 would be flipped
        // top to bottom.
        if (mirrored_)
            p.scale(-1, 1);
        p.rotate(rotation_);
        const QSizeF drawn(picture_.width() * s, picture_.height() * s);
        p.drawImage(QRectF(-drawn.width() / 2, -drawn.height() / 2, drawn.width(), drawn.height()), picture_);
        ++drawn_;
    }
    p.restore();
    if (ring_ > 0 && clip_ == Clip::circle) {
        p.setPen(QPen(Qt::white, ring_));
        p.setBrush(Qt::NoBrush);
        // A pen paints half its width on each side of the path. For a ring of 4 the ellipse is
        // inset by 2, so the stroke stays inside the edge.
        p.drawEllipse(QRectF(rect()).adjusted(ring_ / 2, ring_ / 2, -ring_ / 2, -ring_ / 2));
    }
}

// ---- LevelMeter ----

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent), shown_(new Tween(0, 0.08, QEasingCurve::Linear, this))
{
    connect(shown_, &Tween::moved, this, qOverload<>(&QWidget::update));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Microphone level"));
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleDescription(accessibleValue(0));
}

QString LevelMeter::accessibleValue(double level)
{
    // The clamp keeps the cast to qint64 in range, where it would otherwise be undefined. It is no
    // limit to 100: a level of 1.5 reads 150 percent.
    const double percent = std::isfinite(level) ? std::clamp(level * 100, -1e6, 1e6) : 0;
    return QStringLiteral("%1 percent").arg(qint64(std::trunc(percent)));
}

double LevelMeter::barWidth(double width, double level)
{
    if (!std::isfinite(level))
        return 0;
    // There is no upper limit: width 120 and level 1.5 give 180, which paintEvent cuts to the
    // track's shape.
    return std::max(width * level, 0.0);
}

void LevelMeter::setLevel(double level)
{
    // Must come before the comparison: NaN is not equal even to itself, so it would pass as a new
    // level every time.
    if (!std::isfinite(level))
        level = 0;
    if (level == level_)
        return;
    level_ = level;
    setAccessibleDescription(accessibleValue(level));
    shown_->setTarget(level);
}

void LevelMeter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), under_);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const double radius = r.height() / 2;
    QColor track = Theme::gray();
    track.setAlphaF(0.25f);
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRoundedRect(r, radius, radius);
    const double w = barWidth(r.width(), shown_->value());
    if (w <= 0)
        return;
    // The colour depends on the position: the gradient spans the full width, the level masks it.
    QLinearGradient g(r.topLeft(), r.topRight());
    // Green holds for the first third, then blends to yellow at two thirds and to red at the end.
    // A bar at 0.5 ends halfway between green and yellow.
    g.setColorAt(0, QColor(0, 255, 0));
    g.setColorAt(1.0 / 3, QColor(0, 255, 0));
    g.setColorAt(2.0 / 3, QColor(255, 214, 10));
    g.setColorAt(1, QColor(255, 59, 48));
    QPainterPath mask;
    mask.addRoundedRect(QRectF(r.left(), r.top(), w, r.height()), radius, radius);
    QPainterPath bar;
    bar.addRoundedRect(r, radius, radius);
    p.setBrush(g);
    p.drawPath(bar.intersected(mask));
}

LiveLevelMeter::LiveLevelMeter(LiveState& live, QWidget* parent) : LevelMeter(parent)
{
    setLevel(live.micLevel());
    // The meter is the context object, so the connection ends with it. The captured live is the
    // sender and so exists whenever this runs.
    connect(&live, &LiveState::micLevelChanged, this, [this, &live] { setLevel(live.micLevel()); });
}

} // namespace kestrine
