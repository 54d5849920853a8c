/*
 * Lays out the record page: a header with the mode switch, a 16:9 stage, the recording dock and a
 * line about the last recording. Model signals lead to refresh(), which picks what the stage shows
 * by permission and mode, creates the live views when first needed, and ends in layoutStage(). The
 * stage's children are in no layout, so layoutStage() positions them by hand, also after each
 * resize of the stage and each step of the banner's animation. Both functions use the child
 * widgets directly, so the constructor builds those before connecting the signals that reach them.
 */
#include "app/window/RecordPage.h"

#include "app/recorder/RecorderModel.h"
#include "app/kit/Kit.h"
#include "app/window/RecordControls.h"
#include "app/window/RecordDock.h"
#include "app/window/ScreenStage.h"
#include "app/kit/Symbols.h"
#include "app/kit/Theme.h"
#include "core/project/RecordingLibrary.h"
#include "platform/foundation/Workspace.h"
#include "platform/log/AppLog.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTimeZone>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace kestrine {

namespace {

// The demonstration picture, scaled to fill and clipped to the stage's rounded rectangle.
class DemoPicture : public QWidget {
public:
    DemoPicture(const QImage& image, QWidget* parent) : QWidget(parent), image_(image)
    {
        // Mouse events pass through the picture to whatever lies beneath, as it is there only to
        // be looked at.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 14, 14);
        p.setClipPath(clip);
        // Expanding keeps the aspect ratio and covers the whole widget, so one dimension may
        // overshoot. A 1600x1200 image in a 1600x900 widget stays 1600x1200 and is drawn at y =
        // (900 - 1200) / 2 = -150; the clip removes 150 at the top and at the bottom.
        const QSizeF fill = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF((width() - fill.width()) / 2, (height() - fill.height()) / 2, fill.width(), fill.height()),
                    image_);
    }

private:
    QImage image_;
};

// A red filled circle `side` points across.
class Dot : public QWidget {
public:
    Dot(double side, QWidget* parent) : QWidget(parent) { setFixedSize(int(side), int(side)); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::red());
        p.drawEllipse(QRectF(rect()));
    }
};

QWidget* centredColumn(QWidget* parent, QVBoxLayout*& column)
{
    // Returns the panel and hands its layout back through `column`, so the caller can add to it.
    // The panel owns the layout.
    auto* panel = new QWidget(parent);
    column = new QVBoxLayout(panel);
    column->setSpacing(12);
    column->setAlignment(Qt::AlignCenter);
    return panel;
}

FilledButton* smallButton(const QString& text, const QString& symbol, QWidget* parent)
{
    auto* button = new FilledButton(text, FilledButton::Look::bordered, parent);
    button->setSymbol(symbol);
    button->setTextStyle(TextStyle::callout, QFont::Normal);
    button->setPadding(8, 3);
    return button;
}


} // namespace

// ---- StageFrame ----

StageFrame::StageFrame(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QRect StageFrame::stageRect() const
{
    // 16:9, as wide as the room allows, centred.
    const double w = std::min<double>(width(), height() * 16.0 / 9.0);
    const double h = w * 9.0 / 16.0;
    return QRectF((width() - w) / 2, (height() - h) / 2, w, h).toAlignedRect();
}

void StageFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(stageRect()), 14, 14);
}

void StageFrame::resizeEvent(QResizeEvent* event)
{
    // laidOut is what makes RecordPage place the stage's children again; without it they would
    // keep their old geometry after a resize.
    QWidget::resizeEvent(event);
    emit laidOut();
}

// ---- RecordPage ----

RecordPage::RecordPage(RecorderModel& model, ShowLibrary showLibrary, OpenEditor openEditor, QWidget* parent)
    : QWidget(parent), model_(model), showLibrary_(std::move(showLibrary)), openEditor_(std::move(openEditor))
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(24, 14, 24, 18);
    page->setSpacing(16);

    // Header.
    auto* header = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new PlainLabel(QString(), TextStyle::title2, this, QFont::Bold);
    subtitle_ = new PlainLabel(QString(), TextStyle::callout, this);
    subtitle_->setColor(Theme::secondaryText());
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    header->addLayout(texts);
    header->addStretch();
    lock_ = new SymbolView(QStringLiteral("lock.fill"), 10, Theme::secondaryText(), this);
    modeSwitch_ = new ModeSwitch(this);
    header->addWidget(lock_);
    header->addSpacing(6);
    header->addWidget(modeSwitch_);
    connect(modeSwitch_, &ModeSwitch::chosen, this, [this](RecordingMode mode) { model_.setMode(mode); });
    page->addLayout(header);

    // Stage.
    stage_ = new StageFrame(this);
    // The stage alone has a stretch factor, so it takes the height the header, dock and last line
    // leave over.
    page->addWidget(stage_, 1);
    spinner_ = new Spinner(32, stage_);

    QVBoxLayout* column = nullptr;
    permissionPanel_ = centredColumn(stage_, column);
    column->setContentsMargins(30, 30, 30, 30);
    column->addWidget(new SymbolView(QStringLiteral("video.slash"), 36, Qt::white, permissionPanel_), 0, Qt::AlignHCenter);
    auto* needs = new PlainLabel(QStringLiteral("Kestrine needs camera access"), TextStyle::title3, permissionPanel_, QFont::Bold);
    needs->setAlignment(Qt::AlignHCenter);
    column->addWidget(needs);
    auto* how = new PlainLabel(
        QStringLiteral("Turn on Kestrine in Settings → Privacy & Security → Camera, then reopen the app."),
        TextStyle::body, permissionPanel_);
    how->setColor(QColor::fromRgbF(1, 1, 1, 0.7f));
    how->setAlignment(Qt::AlignHCenter);
    how->setWordWrap(true);
    column->addWidget(how);
    auto* openSettings = new FilledButton(QStringLiteral("Open Camera Settings"), FilledButton::Look::bordered, permissionPanel_);
    // Camera access is always granted on this system: there is no pane to open.
    connect(openSettings, &QAbstractButton::clicked, this,
            [] { AppLog::write(QStringLiteral("window: no camera privacy settings on this system")); });
    column->addWidget(openSettings, 0, Qt::AlignHCenter);

    // Holds everything that belongs to camera mode, so refresh() can show or hide the whole group
    // with one call.
    cameraStage_ = new QWidget(stage_);
    // With a demonstration picture present, refresh() creates no live preview: the two are
    // alternatives in the same place.
    if (model_.demoPreview())
        demoPicture_ = new DemoPicture(*model_.demoPreview(), cameraStage_);

    // A black card that hides the last camera picture under its column.
    cameraOff_ = new Panel(Qt::black, 14, cameraStage_);
    {
        auto* offColumn = new QVBoxLayout(cameraOff_);
        offColumn->setSpacing(12);
        offColumn->setAlignment(Qt::AlignCenter);
        offColumn->addWidget(new SymbolView(QStringLiteral("video.slash.fill"), 34, Qt::white, cameraOff_), 0,
                             Qt::AlignHCenter);
        auto* off = new PlainLabel(QStringLiteral("Camera is off"), TextStyle::title3, cameraOff_, QFont::Bold);
        off->setAlignment(Qt::AlignHCenter);
        offColumn->addWidget(off);
        auto* why = new PlainLabel(QStringLiteral("Kestrine isn't using your camera. Switch to Screen + Camera to "
                                                  "record your screen without it."),
                                   TextStyle::body, cameraOff_);
        why->setColor(QColor::fromRgbF(1, 1, 1, 0.7f));
        why->setAlignment(Qt::AlignHCenter);
        why->setWordWrap(true);
        why->setMaximumWidth(360);
        offColumn->addWidget(why, 0, Qt::AlignHCenter);
        auto* on = new FilledButton(QStringLiteral("Turn Camera On"), FilledButton::Look::prominent, cameraOff_);
        // Only the model is told. The card disappears when cameraEnabledChanged brings refresh()
        // round.
        connect(on, &QAbstractButton::clicked, this, [this] { model_.setCameraEnabled(true); });
        turnOn_ = on;
        offColumn->addWidget(on, 0, Qt::AlignHCenter);
    }
    noCamera_ = new PlainLabel(QStringLiteral("No camera found. Connect a camera or bring your iPhone close."),
                               TextStyle::body, cameraStage_);
    noCamera_->setColor(QColor::fromRgbF(1, 1, 1, 0.7f));
    noCamera_->setAlignment(Qt::AlignCenter);
    noCamera_->setWordWrap(true);

    // The badge over the stage's top-leading corner.
    badge_ = new Panel(QColor::fromRgbF(0, 0, 0, 0.6f), 0, stage_);
    badge_->setCapsule(true);
    {
        auto* row = new QHBoxLayout(badge_);
        row->setContentsMargins(12, 6, 12, 6);
        row->setSpacing(8);
        badgeSymbol_ = new SymbolView(QStringLiteral("pause.fill"), 12, Theme::yellow(), badge_);
        badgePaused_ = new PlainLabel(QStringLiteral("PAUSED"), TextStyle::callout, badge_, QFont::Bold);
        badgePaused_->setColor(Theme::yellow());
        badgeDot_ = new Dot(10, badge_);
        badgeTime_ = new PlainLabel(QString(), TextStyle::callout, badge_, QFont::DemiBold);
        badgeCamera_ = new PlainLabel(QString(), TextStyle::callout, badge_);
        badgeCamera_->setColor(QColor::fromRgbF(1, 1, 1, 0.75f));
        badgeCamera_->setElideMiddle(true);
        badgeCamera_->setMaximumWidth(320);
        row->addWidget(badgeSymbol_);
        row->addWidget(badgePaused_);
        row->addWidget(badgeDot_);
        row->addWidget(badgeTime_);
        row->addWidget(badgeCamera_);
    }

    banner_ = new NoticeBanner(stage_);
    banner_->hide();
    // Dismissing clears the notice in the model and does not touch the banner. The change signal
    // then leads to refresh(), which starts the fade out, so a notice removed elsewhere leaves in
    // the same way.
    connect(banner_, &NoticeBanner::dismiss, this, [this] { model_.setNotice(std::nullopt); });
    bannerIn_ = fadeTween(banner_, 0.2);
    // The banner's position is computed from the tween's value, so every step needs a new layout
    // to make it slide.
    connect(bannerIn_, &Tween::moved, this, &RecordPage::layoutStage);

    // Dock.
    dock_ = new RecordDock(model_, this);
    page->addWidget(dock_);

    // Last recording.
    last_ = new QWidget(this);
    auto* lastLayout = new QHBoxLayout(last_);
    lastLayout->setContentsMargins(0, 0, 0, 0);
    lastHint_ = new PlainLabel(QStringLiteral("Recordings are saved to %1 → Kestrine and listed in the Library.")
                                   .arg(recordingsParentName()),
                               TextStyle::callout, last_);
    lastHint_->setColor(Theme::secondaryText());
    lastRow_ = new QWidget(last_);
    auto* row = new QHBoxLayout(lastRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new SymbolView(QStringLiteral("checkmark.circle.fill"), 14, Theme::green(), lastRow_));
    auto* lastLabel = new PlainLabel(QStringLiteral("Last recording"), TextStyle::callout, lastRow_);
    lastLabel->setColor(Theme::secondaryText());
    row->addWidget(lastLabel);
    lastTitle_ = new PlainLabel(QString(), TextStyle::callout, lastRow_, QFont::Medium);
    lastTitle_->setElideMiddle(true);
    lastTitle_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(lastTitle_, 1);
    play_ = smallButton(QStringLiteral("Play"), QStringLiteral("play.fill"), lastRow_);
    edit_ = smallButton(QStringLiteral("Edit"), QStringLiteral("scissors"), lastRow_);
    reveal_ = smallButton(QStringLiteral("Show in Files"), QStringLiteral("folder"), lastRow_);
    row->addWidget(play_);
    row->addWidget(edit_);
    row->addWidget(reveal_);
    connect(play_, &QAbstractButton::clicked, this, &RecordPage::play);
    connect(edit_, &QAbstractButton::clicked, this, [this] {
        // The list is checked at the click, because first() must not be called on an empty list,
        // and the callback is checked because the page may be built without one.
        if (!model_.recent().isEmpty() && openEditor_)
            openEditor_(model_.recent().first());
    });
    connect(reveal_, &QAbstractButton::clicked, this, [this] {
        if (!model_.recent().isEmpty())
            platform::workspace()->reveal({ QUrl::fromLocalFile(model_.recent().first()) });
    });
    lastLayout->addWidget(lastHint_);
    lastLayout->addWidget(lastRow_, 1);
    page->addWidget(last_);

    // Connected this late because layoutStage() uses the badge, banner and panels without null
    // checks.
    connect(stage_, &StageFrame::laidOut, this, &RecordPage::layoutStage);
    const auto again = [this] { refresh(); };
    // elapsedChanged is among these, so refresh() runs repeatedly during a take. Anything added to
    // it must be cheap and must give the same result when repeated.
    for (auto signal : { &RecorderModel::modeChanged, &RecorderModel::screenSourceChanged,
                         &RecorderModel::canSwitchSceneChanged, &RecorderModel::permissionChanged,
                         &RecorderModel::cameraEnabledChanged, &RecorderModel::camerasChanged,
                         &RecorderModel::selectedCameraIDChanged, &RecorderModel::noticeChanged,
                         &RecorderModel::recentChanged, &RecorderModel::isPausedChanged,
                         &RecorderModel::elapsedChanged })
        connect(&model_, signal, this, again);
    // This signal is named through RecorderControl, which gives it another member-pointer type
    // than the list above.
    connect(&model_, &RecorderControl::isRecordingChanged, this, again);
    refresh();
}

QString RecordPage::title() const
{
    return model_.isRecording() ? QStringLiteral("Recording…") : QStringLiteral("New Recording");
}

QString RecordPage::subtitle() const
{
    // The device case has to come before the general screen case, which would otherwise catch it
    // as well.
    if (model_.mode() == RecordingMode::screen && model_.screenSource().asDevice())
        return QStringLiteral("Your iPhone or iPad in a device frame, with you in the corner");
    if (model_.mode() == RecordingMode::screen)
        return QStringLiteral("Your screen, with you in a bubble");
    return QStringLiteral("Just you, full frame");
}

QString RecordPage::modeSwitchTip() const
{
    // Outside a recording the switch is free to use, so the tip about switching scenes matters
    // only after this test.
    if (!model_.isRecording())
        return QStringLiteral("Choose what to record");
    if (model_.canSwitchScene())
        return QStringLiteral("Switch what the video shows; the recording continues");
    return QStringLiteral("Allow Screen Recording to switch to your screen during a take");
}

QString RecordPage::badgeText() const
{
    // Gives the badge's content as one string, joined by spaces: "PAUSED" if paused, then the
    // duration, then the camera text with its leading dot. The camera part is taken from the
    // label, so it is as recent as the last refresh(), while the others are read from the model.
    QStringList parts;
    if (model_.isPaused())
        parts << QStringLiteral("PAUSED");
    // A NaN or infinite time is replaced by 0 before formatting.
    parts << formatDuration(std::isfinite(model_.elapsed()) ? model_.elapsed() : 0);
    if (!badgeCamera_->text().isEmpty())
        parts << badgeCamera_->text();
    return parts.join(QLatin1Char(' '));
}

QString RecordPage::lastRecordingText() const
{
    // Chooses by the same test refresh() uses to show either the hint or the row, so the text
    // matches what is visible even if the page itself is hidden.
    return model_.recent().isEmpty() ? lastHint_->text() : lastTitle_->text();
}

void RecordPage::refresh()
{
    const bool recording = model_.isRecording();
    title_->setText(title());
    subtitle_->setText(subtitle());
    modeSwitch_->setSelection(model_.mode());
    modeSwitch_->setCameraOn(model_.cameraEnabled());
    // The mode can be changed freely before a take; during one it is locked unless the model can
    // switch scenes. The lock symbol and the switch follow this one value.
    const bool locked = recording && !model_.canSwitchScene();
    modeSwitch_->setLocked(locked);
    modeSwitch_->setToolTip(modeSwitchTip());
    lock_->setVisible(locked);

    // The stage's content by permission and mode.
    const PermissionState permission = model_.permission();
    // Spinner, permission panel and live content each belong to a different permission state, so
    // at most one of them shows.
    spinner_->setVisible(permission == PermissionState::checking);
    permissionPanel_->setVisible(permission == PermissionState::cameraDenied);
    const bool granted = permission == PermissionState::granted;
    const bool screen = granted && model_.mode() == RecordingMode::screen;
    // Created the first time screen mode is shown with permission granted, then kept and merely
    // hidden, so changing modes does not rebuild it. lower() puts it behind the badge and banner,
    // which were created earlier and would otherwise be covered.
    if (screen && !screenStage_) {
        screenStage_ = new ScreenStage(model_, stage_);
        screenStage_->lower();
    }
    if (screenStage_)
        screenStage_->setVisible(screen);
    const bool camera = granted && model_.mode() == RecordingMode::camera;
    if (camera && !demoPicture_ && !cameraPreview_) {
        cameraPreview_ = new CameraPreviewView(model_.engine().captureEngine(), CameraPreviewView::Gravity::resizeAspect,
                                               CameraPreviewView::Clip::rounded14, cameraStage_);
        cameraPreview_->setUnderColor(Theme::canvas());
        // The preview reports its layer to the model through this callback; the connection below
        // is the counterpart that detaches it again.
        cameraPreview_->setOnLayer([this](CameraPreview* preview) { model_.attachPreviewLayer(preview); });
        // destroyed is emitted from QObject's destructor, when the preview's derived parts are
        // already gone. The CameraPreview pointer is therefore computed now, while the object is
        // whole, and at that point serves as an identity, not as an object to call. With the model
        // as context, the connection ends if the model goes first.
        connect(cameraPreview_, &QObject::destroyed, &model_,
                [model = &model_, preview = static_cast<CameraPreview*>(cameraPreview_)] {
                    model->detachPreviewLayer(preview);
                });
        // Goes behind the "Camera is off" card and the "No camera" text, which are older siblings.
        cameraPreview_->lower();
        // A child created under a parent that is already visible stays hidden until it is shown
        // explicitly.
        cameraPreview_->show();
    }
    cameraStage_->setVisible(camera);
    // This card and the text below exclude each other: one needs the camera off, the other needs
    // it on with no camera available.
    cameraOff_->setVisible(!model_.cameraEnabled());
    noCamera_->setVisible(model_.cameraEnabled() && DeviceRules::available(model_.cameras()).empty());

    // The badge while a take records.
    badge_->setVisible(recording);
    const bool paused = model_.isPaused();
    badgeSymbol_->setVisible(paused);
    badgePaused_->setVisible(paused);
    badgeDot_->setVisible(!paused);
    badgeTime_->setText(formatDuration(std::isfinite(model_.elapsed()) ? model_.elapsed() : 0));
    const auto selected = model_.selectedCamera();
    // The name appears only when the camera is on and one is selected. Otherwise the label is
    // emptied as well as hidden, because badgeText() goes by its text.
    const bool named = model_.cameraEnabled() && selected;
    badgeCamera_->setText(named ? QStringLiteral("· ") + selected->name : QString());
    badgeCamera_->setVisible(named);

    // The notice.
    // The banner moves in from the stage's bottom edge while fading in, and out the same way,
    // showing the last notice until it has gone.
    if (const auto& notice = model_.notice()) {
        banner_->setNotice(*notice);
        banner_->show();
        bannerIn_->setTarget(1);
    } else {
        // The banner is neither hidden nor emptied here, since that would cut off the animation;
        // only the target changes.
        bannerIn_->setTarget(0);
    }

    // The last recording.
    const bool any = !model_.recent().isEmpty();
    lastHint_->setVisible(!any);
    lastRow_->setVisible(any);
    // The newest recording is the first entry. The temporary MediaItem exists just to derive the
    // displayed title from it.
    if (any)
        lastTitle_->setText(MediaItem(model_.recent().first(), QDateTime::currentDateTime(), 0)
                                .title(QTimeZone::systemTimeZone()));
    // The row stays visible during a take, but its Play, Edit and Show in Files buttons are
    // disabled with it.
    lastRow_->setEnabled(!recording);
    // Needed even when the stage kept its size: a view may have just been created, and new texts
    // change the size of the badge and banner.
    layoutStage();
}

void RecordPage::layoutStage()
{
    const QRect r = stage_->stageRect();
    if (screenStage_)
        screenStage_->setGeometry(r);
    cameraStage_->setGeometry(r);
    // Children of cameraStage_ are placed in its own coordinates, starting at 0,0, whereas
    // children of stage_ use `r` directly.
    const QRect inner(QPoint(0, 0), r.size());
    if (demoPicture_)
        demoPicture_->setGeometry(inner);
    if (cameraPreview_)
        cameraPreview_->setGeometry(inner);
    cameraOff_->setGeometry(inner);
    cameraOff_->raise();
    noCamera_->setGeometry(inner.adjusted(24, 0, -24, 0));
    permissionPanel_->setGeometry(r);
    spinner_->move(r.center() - QPoint(spinner_->width() / 2, spinner_->height() / 2));
    // The badge takes the size of its current content first, as the next line reads that size.
    badge_->adjustSize();
    // visualRect() mirrors the position for right-to-left layouts. In a stage 800 wide starting at
    // x = 0, a badge 200 wide sits at x = 12, or at 800 - 12 - 200 = 588 when mirrored.
    badge_->setGeometry(QStyle::visualRect(layoutDirection(), r, QRect(r.topLeft() + QPoint(12, 12), badge_->size())));
    badge_->raise();
    // Leaves 12 on each side, but stays at 120 or more and at or under the banner's maximum. A
    // stage 100 wide would give 76, so 120 is used.
    banner_->setFixedWidth(std::min(NoticeBanner::maximumWidth, std::max(120, r.width() - 24)));
    banner_->adjustSize();
    // The width must be set before this, since wrapped text decides the height. heightForWidth()
    // is not positive when the widget's height does not depend on its width, and then the size
    // hint is used.
    banner_->setFixedHeight(banner_->heightForWidth(banner_->width()) > 0 ? banner_->heightForWidth(banner_->width())
                                                                          : banner_->sizeHint().height());
    // `rest` is the final top edge and `below` the start just under the stage; the tween's value
    // blends them. With r.bottom() = 499 and a height of 40 they are 447 and 500, so a value of
    // 0.5 gives 473.5, rounded to 474.
    const double rest = r.bottom() - 12 - banner_->height();
    const double below = r.bottom() + 1;
    banner_->move(r.center().x() - banner_->width() / 2, int(std::lround(below + (rest - below) * bannerIn_->value())));
    // Raised after the badge, so the banner is on top where the two overlap.
    banner_->raise();
}

void RecordPage::play()
{
    if (model_.recent().isEmpty() || !showLibrary_)
        return;
    const QString url = model_.recent().first();
    // The library is scanned so that showLibrary_ receives the listed item with the details found
    // there, not one built from the path alone.
    const auto listed = MediaLibrary::scan(RecordingLibrary::defaultDirectory(), MediaLibrary::videoExtensions());
    for (const auto& item : listed)
        if (item.url == url) {
            showLibrary_(item);
            return;
        }
    // Reached when the scan does not list the recording, for example because it lies outside the
    // default directory. The item is then made from the path, so Play still opens something.
    showLibrary_(MediaItem(url, QDateTime::currentDateTime(), 0));
}

} // namespace kestrine
