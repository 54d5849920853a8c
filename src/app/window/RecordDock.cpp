/*
 * Builds the band of recording controls and keeps it in step with the recorder model. User actions
 * travel one way, from a widget's signal to a call on the model; the model's change signals come
 * back into refresh(), which derives texts, switches, picker rows and enabled states afresh. That
 * makes refresh() repeatable at any time, provided it does not set off the user-action handlers
 * itself. The constructor therefore creates the widgets first, then connects the model, and calls
 * refresh() last, since refresh() uses nearly all of them without a null check.
 */
#include "app/window/RecordDock.h"

#include "app/recorder/RecorderModel.h"
#include "app/window/ConnectIPhone.h"
#include "app/kit/Kit.h"
#include "app/window/RecordControls.h"
#include "app/kit/Theme.h"
#include "core/audio/AudioGain.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace kestrine {

namespace {

QComboBox* picker(QWidget* parent)
{
    // The size hint follows a fixed minimum of 8 characters instead of the longest row, so a long
    // device name cannot widen one tile at the expense of the others. The expanding policy then
    // lets the box fill the width its tile really has.
    auto* box = new QComboBox(parent);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(8);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    box->setFont(TextStyles::font(TextStyle::callout));
    return box;
}

// Replaces a picker's rows with `rows` (text, identity) and selects `selected` (none when absent),
// only when something differs, so an open list is not disturbed.
void fill(QComboBox* box, const std::vector<std::pair<QString, QString>>& rows, const std::optional<QString>& selected)
{
    // Counts are compared first, which also keeps the index into `rows` in range during the loop.
    // Both text and identity must match, so a renamed device and a replaced device with the same
    // name each cause a rebuild.
    bool same = box->count() == int(rows.size());
    for (int i = 0; same && i < box->count(); ++i)
        same = box->itemText(i) == rows[size_t(i)].first && box->itemData(i).toString() == rows[size_t(i)].second;
    if (!same) {
        box->clear();
        for (const auto& [text, id] : rows) {
            // Shown on one line, as given.
            QString one = text;
            one.replace(QLatin1Char('\n'), QLatin1Char(' '));
            box->addItem(one, id);
        }
    }
    // This runs even when the rows were left alone, because the selection can change by itself.
    // findData gives -1 for an identity that is not listed, which clears the selection just as an
    // empty `selected` does.
    box->setCurrentIndex(selected ? box->findData(*selected) : -1);
}

} // namespace

// ---- DockTile ----

DockTile::DockTile(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(7);
    symbol_ = new SymbolView(QString(), 16, Theme::secondaryText(), this);
    auto* frame = new QWidget(this);
    // The symbol sits centred in a fixed 18-wide frame, so titles start at the same x in each tile
    // and do not shift when refresh() swaps a symbol for a wider or narrower one.
    frame->setFixedWidth(18);
    auto* frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(symbol_, 0, Qt::AlignCenter);
    title_ = new PlainLabel(QString(), TextStyle::subheadline, this, QFont::DemiBold);
    title_->setElideMiddle(true);
    switch_ = new Switch(this);
    header->addWidget(frame);
    header->addWidget(title_, 1);
    header->addSpacing(4);
    header->addWidget(switch_);
    column->addLayout(header);
    // The trailing stretch must stay the column's last item: it pushes the content up under the
    // header, and addContent() counts on its position.
    column->addStretch();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void DockTile::setHeader(const QString& title, const QString& symbol, bool on)
{
    title_->setText(title);
    symbol_->setSymbol(symbol);
    // The symbol's tint is the only thing `on` changes here; the switch itself is set separately
    // through accessory().
    symbol_->setColor(on ? Theme::accent() : Theme::secondaryText());
}

QString DockTile::title() const { return title_->text(); }
QString DockTile::symbol() const { return symbol_->symbol(); }

void DockTile::addContent(QWidget* content)
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    // Inserts just before the trailing stretch, so widgets appear in the order they are added.
    // With the header and the stretch the count is 2 and the first widget goes to index 1; the
    // count is then 3 and the second goes to index 2.
    column->insertWidget(column->count() - 1, content);
}

QColor DockTile::fill()
{
    // Theme::field at 70 % over Theme::card.
    const QColor a = Theme::field(), b = Theme::card();
    // Mixes each channel as 0.7 of the field plus 0.3 of the card: 0.2 over 0.1 gives 0.14 + 0.03
    // = 0.17. The alpha of both inputs is ignored and the result is opaque, so it can be handed to
    // a child that needs to know the colour behind it.
    return QColor::fromRgbF(float(a.redF() * 0.7 + b.redF() * 0.3), float(a.greenF() * 0.7 + b.greenF() * 0.3),
                            float(a.blueF() * 0.7 + b.blueF() * 0.3));
}

void DockTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill());
    p.drawRoundedRect(QRectF(rect()), 10, 10);
}

// ---- RecordDock ----

RecordDock::RecordDock(RecorderModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // Camera tile.
    cameraTile_ = new DockTile(this);
    cameraPicker_ = picker(cameraTile_);
    cameraTile_->addContent(cameraPicker_);
    auto* statusRow = new QWidget(cameraTile_);
    auto* statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    cameraStatus_ = new PlainLabel(QString(), TextStyle::caption, statusRow);
    cameraStatus_->setColor(Theme::secondaryText());
    statusLayout->addWidget(cameraStatus_);
    statusLayout->addStretch();
    // No camera is of the iPhone kind here unless attached devices can appear at all.
    if (AttachedDevices::offered()) {
        // Created only where attached devices are offered; otherwise connect_ keeps its null
        // initial value, which refresh() checks for.
        connect_ = new ConnectIPhoneButton(model, true, statusRow);
        statusLayout->addWidget(connect_);
    }
    cameraTile_->addContent(statusRow);
    // clicked is emitted for a user's click but not for setChecked(), so refresh() can set the
    // switch without calling back into the model. The other two tiles' switches rely on the same
    // thing.
    connect(cameraTile_->accessory(), &QAbstractButton::clicked, this,
            [this](bool on) { model_.setCameraEnabled(on); });
    // activated fires only when the user picks a row, not when fill() changes the index. The
    // identity is looked up again in the current camera list because select() takes the whole
    // camera; if that camera has gone in the meantime, nothing happens.
    connect(cameraPicker_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        const QString id = cameraPicker_->itemData(index).toString();
        for (const auto& camera : DeviceRules::available(model_.cameras()))
            if (camera.id == id) {
                model_.select(camera);
                return;
            }
    });
    // The hidden camera shortcuts: Ctrl+1 … Ctrl+9 pick the first nine available cameras.
    for (int i = 0; i < 9; ++i) {
        // The digit key codes are consecutive, so i = 0 gives Ctrl+1 and i = 8 gives Ctrl+9.
        shortcuts_[size_t(i)] = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)), this);
        shortcuts_[size_t(i)]->setContext(Qt::WindowShortcut);
        connect(shortcuts_[size_t(i)], &QShortcut::activated, this, [this, i] {
            // The list is read at the moment of the key press and the index checked against it, so
            // a shortcut without a matching camera does nothing.
            const auto available = DeviceRules::available(model_.cameras());
            if (i < int(available.size()))
                model_.select(available[size_t(i)]);
        });
    }

    // Microphone tile.
    micTile_ = new DockTile(this);
    micPicker_ = picker(micTile_);
    micTile_->addContent(micPicker_);
    levelRow_ = new QWidget(micTile_);
    auto* levelLayout = new QHBoxLayout(levelRow_);
    levelLayout->setContentsMargins(0, 0, 0, 0);
    levelLayout->setSpacing(8);
    meter_ = new LiveLevelMeter(model.live(), levelRow_);
    // The meter gets the same blended colour the tile paints behind it.
    meter_->setUnderColor(DockTile::fill());
    auto* boost = new TextButton(Qt::white, levelRow_);
    boost->setToolTip(QStringLiteral(
        "Make a quiet mic louder (e.g. the iPhone mic from a distance). Speak: the bar should reach yellow, not red."));
    // The button is the menu's parent, so the menu is destroyed along with it.
    auto* boostMenu = new QMenu(boost);
    // `db` is captured by value, giving every menu entry its own preset after the loop variable
    // has moved on.
    for (float db : AudioGain::presetsDB)
        connect(boostMenu->addAction(boostItem(db)), &QAction::triggered, this, [this, db] { model_.setMicBoost(db); });
    boost->setMenu(boostMenu);
    boost_ = boost;
    levelLayout->addWidget(meter_, 1);
    levelLayout->addWidget(boost_);
    micTile_->addContent(levelRow_);
    connect(micTile_->accessory(), &QAbstractButton::clicked, this,
            [this](bool on) { model_.setMicrophoneEnabled(on); });
    connect(micPicker_, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { model_.selectMicrophone(micPicker_->itemData(index).toString()); });

    // Computer-audio tile.
    audioTile_ = new DockTile(this);
    audioLine_ = new PlainLabel(QString(), TextStyle::callout, audioTile_, QFont::Medium);
    audioNote_ = new PlainLabel(QString(), TextStyle::caption, audioTile_);
    audioNote_->setColor(Theme::secondaryText());
    audioNote_->setWordWrap(true);
    audioTile_->addContent(audioLine_);
    audioTile_->addContent(audioNote_);
    connect(audioTile_->accessory(), &QAbstractButton::clicked, this, [this](bool on) { model_.setSystemAudio(on); });

    // Record column.
    auto* recordColumn = new QWidget(this);
    recordColumn->setFixedWidth(200);
    auto* column = new QVBoxLayout(recordColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    record_ = new RecordButton(recordColumn);
    pause_ = new FilledButton(QString(), FilledButton::Look::bordered, recordColumn);
    pause_->setStretched(true);
    pause_->setPadding(12, 8);
    dock_ = new FilledButton(QStringLiteral("Record from dock"), FilledButton::Look::bordered, recordColumn);
    dock_->setSymbol(QStringLiteral("dock.rectangle"));
    dock_->setStretched(true);
    dock_->setPadding(12, 8);
    dock_->setToolTip(QStringLiteral("Hide this window and set up and record from a bar at the bottom of the screen: "
                                     "screen or window, camera, mic, audio, zoom"));
    column->addWidget(record_, 0, Qt::AlignHCenter);
    column->addWidget(pause_);
    column->addWidget(dock_);
    column->addStretch();
    connect(record_, &QAbstractButton::clicked, this, [this] { model_.toggleRecording(); });
    connect(pause_, &QAbstractButton::clicked, this, [this] { model_.togglePause(); });
    connect(dock_, &QAbstractButton::clicked, this, [this] { model_.openDock(); });

    // The three tiles share the width equally through their stretch of 1, while the record column
    // has stretch 0 and keeps its fixed 200.
    row->addWidget(cameraTile_, 1);
    row->addWidget(micTile_, 1);
    row->addWidget(audioTile_, 1);
    row->addWidget(recordColumn, 0, Qt::AlignTop);

    // One handler serves all the signals below, because refresh() reads the whole state and does
    // not need to know what changed. With `this` as context, the connections end when the dock is
    // destroyed.
    const auto again = [this] { refresh(); };
    for (auto signal : { &RecorderModel::camerasChanged, &RecorderModel::selectedCameraIDChanged,
                         &RecorderModel::cameraEnabledChanged, &RecorderModel::microphonesChanged,
                         &RecorderModel::selectedMicIDChanged, &RecorderModel::micEnabledChanged,
                         &RecorderModel::micBoostDBChanged, &RecorderModel::systemAudioChanged,
                         &RecorderModel::screenPermissionChanged, &RecorderModel::permissionChanged,
                         &RecorderModel::modeChanged, &RecorderModel::isPausedChanged })
        connect(&model_, signal, this, again);
    // These two signals are named through RecorderControl, so their member-pointer type differs
    // from that of the list above, which must hold a single type. They need their own connect
    // calls.
    connect(&model_, &RecorderControl::isRecordingChanged, this, again);
    connect(&model_, &RecorderControl::isBusyChanged, this, again);
    refresh();
}

QString RecordDock::boostTitle(float decibels)
{
    // The checks come before the cast because converting a NaN, or a number too large for long, is
    // undefined. Values in range are truncated, not rounded: 12.7 reads "Boost +12 dB".
    if (decibels == 0 || !std::isfinite(decibels) || std::abs(decibels) >= 1e6f)
        return QStringLiteral("Boost off");
    return QStringLiteral("Boost +%1 dB").arg(long(std::trunc(decibels)));
}

QString RecordDock::boostItem(float decibels)
{
    // No range check as in boostTitle() is made here: the constructor passes the entries of
    // AudioGain::presetsDB.
    if (decibels == 0)
        return QStringLiteral("Off");
    return QStringLiteral("+%1 dB").arg(long(std::trunc(decibels)));
}

bool RecordDock::recordEnabled() const
{
    // The permission is required in both modes, so it is tested first. Screen mode then depends on
    // the screen permission alone and can record with the camera off; camera mode needs the camera
    // switched on and a camera selected.
    if (model_.permission() != PermissionState::granted)
        return false;
    if (model_.mode() == RecordingMode::screen)
        return model_.screenPermission();
    return model_.cameraEnabled() && model_.selectedCameraID().has_value();
}

void RecordDock::refresh()
{
    const bool recording = model_.isRecording();
    const bool busy = model_.isBusy();

    // Camera tile.
    const bool cameraOn = model_.cameraEnabled();
    cameraTile_->setHeader(model_.mode() == RecordingMode::screen ? QStringLiteral("Camera bubble")
                                                                   : QStringLiteral("Camera"),
                           cameraOn ? QStringLiteral("video.fill") : QStringLiteral("video.slash"), cameraOn);
    Switch* cameraSwitch = cameraTile_->accessory();
    cameraSwitch->setChecked(cameraOn);
    // All three source switches are locked during a recording, so a source cannot be turned on or
    // off from here in the middle of a take.
    cameraSwitch->setEnabled(!recording);
    cameraSwitch->setToolTip(cameraOn ? QStringLiteral("Turn the camera off (its light goes off)")
                                      : QStringLiteral("Turn the camera on"));
    const auto available = DeviceRules::available(model_.cameras());
    std::vector<std::pair<QString, QString>> cameraRows;
    for (const auto& camera : available)
        cameraRows.emplace_back(camera.name, camera.id);
    fill(cameraPicker_, cameraRows, model_.selectedCameraID());
    // Unlike the microphone picker below, this one stays usable during a recording and while the
    // camera is off; it is disabled only when there is no camera to choose.
    cameraPicker_->setEnabled(!available.empty());
    const auto selected = model_.selectedCamera();
    cameraStatus_->setText(!cameraOn ? QStringLiteral("Off")
                           : selected && selected->kind == CameraKind::iPhone ? QStringLiteral("iPhone (Continuity)")
                                                                               : QStringLiteral("Computer camera"));
    if (connect_)
        connect_->setVisible(!model_.hasReadyIPhone());
    // Matches the shortcuts to the list: with two cameras, Ctrl+1 and Ctrl+2 are enabled and the
    // other seven are not.
    for (int i = 0; i < 9; ++i)
        shortcuts_[size_t(i)]->setEnabled(i < int(available.size()));

    // Microphone tile.
    const bool micOn = model_.micEnabled();
    micTile_->setHeader(QStringLiteral("Microphone"), micOn ? QStringLiteral("mic.fill") : QStringLiteral("mic.slash"),
                        micOn);
    micTile_->accessory()->setChecked(micOn);
    micTile_->accessory()->setEnabled(!recording);
    std::vector<std::pair<QString, QString>> micRows;
    for (const auto& microphone : model_.microphones())
        micRows.emplace_back(microphone.name, microphone.id);
    fill(micPicker_, micRows, model_.selectedMicID());
    micPicker_->setEnabled(micOn && !recording);
    meter_->setToolTip(QStringLiteral("Live level of %1. Speak: the bar should reach the yellow part.")
                           .arg(model_.selectedMicName()));
    boost_->setText(boostTitle(model_.micBoostDB()));
    boost_->updateGeometry();
    // Dimmed, but its menu still works.
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(levelRow_->graphicsEffect());
    if (!micOn && !dim) {
        dim = new QGraphicsOpacityEffect(levelRow_);
        dim->setOpacity(0.45);
        levelRow_->setGraphicsEffect(dim);
    } else if (micOn && dim) {
        // The widget owns its effect, and setting null deletes it; `dim` must not be used after
        // this.
        levelRow_->setGraphicsEffect(nullptr);
    }

    // Computer-audio tile.
    const bool audio = model_.systemAudio();
    audioTile_->setHeader(QStringLiteral("Computer audio"),
                          audio ? QStringLiteral("speaker.wave.2.fill") : QStringLiteral("speaker.slash"), audio);
    audioTile_->accessory()->setChecked(audio);
    audioTile_->accessory()->setEnabled(!recording);
    audioTile_->accessory()->setToolTip(
        audio ? QStringLiteral("Stop recording the sound your computer plays")
              : QStringLiteral("Also record the sound your computer plays: apps, videos, the browser"));
    audioLine_->setText(audio ? QStringLiteral("Apps & browser sound") : QStringLiteral("Off"));
    audioNote_->setText(!model_.screenPermission() ? QStringLiteral("Needs Screen Recording permission")
                        : audio                    ? QStringLiteral("Mixed with your mic")
                                                   : QStringLiteral("Only your mic is recorded"));

    // Record column.
    record_->setState(recording, busy,
                      model_.mode() == RecordingMode::screen ? QStringLiteral("Record Screen") : QStringLiteral("Record"),
                      recordEnabled());
    // Pause and "Record from dock" take turns in the column: exactly one of them is shown,
    // depending on whether a recording runs.
    pause_->setVisible(recording);
    dock_->setVisible(!recording);
    const bool paused = model_.isPaused();
    pause_->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    // setText takes a mnemonic shortcut from the text: the key stays Ctrl+P.
    pause_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    pause_->setSymbol(paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"));
    pause_->setToolTip(paused ? QStringLiteral("Resume (Ctrl+P)")
                              : QStringLiteral("Pause (Ctrl+P) — the paused part is left out of the file"));
    pause_->setEnabled(!busy);
    // Opening the bar needs the same permission as recording, but not a ready source, since the
    // sources can be set up there.
    dock_->setEnabled(!busy && model_.permission() == PermissionState::granted);
}

void RecordDock::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintPanel(p, rect(), Theme::card(), 14, Theme::hairline());
}

} // namespace kestrine
