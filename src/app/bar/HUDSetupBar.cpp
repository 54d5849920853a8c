// The recording bar's setup controls: what to record, with which camera, microphone and sound,
// how zooms behave, and the record and close buttons.
#include "app/bar/HUDView.h"

#include "app/bar/BubbleSize.h"
#include "app/recorder/RecorderModel.h"
#include "app/kit/Kit.h"
#include "app/kit/Theme.h"
#include "core/capture/Devices.h"
#include "core/project/MouseZoom.h"
#include "core/project/ZoomArea.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QTimer>

namespace kestrine {

namespace {

// A menu item: checked while on; the title shown literally.
void pick(QMenu& menu, QObject* context, const QString& title, bool on, std::function<void()> act)
{
    QAction* item = menu.addAction(HUDStyle::menuItemText(title));
    item->setCheckable(true);
    item->setChecked(on);
    // `context` is the receiver, so the connection ends when it is destroyed and `act` cannot run
    // on a view that is gone. The action owns its copy of `act`, which may outlive the caller's
    // arguments.
    QObject::connect(item, &QAction::triggered, context, [act = std::move(act)] { act(); });
}

// The placeholder line of an empty list.
void note(QMenu& menu, const QString& text)
{
    QAction* item = menu.addAction(HUDStyle::menuItemText(text));
    // Disabled, so the line can be read but not chosen.
    item->setEnabled(false);
}

// The current source's option in `options`: its shortened title, none when the source is not
// listed.
std::optional<QString> currentValue(const std::vector<ScreenSourceOption>& options, const ScreenSource& source)
{
    // The first match wins. The title is looked up by source at each call, so a source that has
    // dropped out of the list gives no value even though it is still the model's choice.
    for (const auto& option : options)
        if (option.source == source)
            return HUDStyle::shortenedTitle(option.title);
    return std::nullopt;
}

} // namespace

// Creates the controls and wires them to the model; labels, highlights and visibility that depend
// on the model come from `syncSetup`. It has to run before `syncSetup`, which uses the pointers
// set here without checking them. Clicks only call the model and do not restyle a button
// themselves.
void HUDView::buildSetupBar()
{
    setup_ = new QWidget(content_);
    setup_->setObjectName(QStringLiteral("setupBar"));
    QHBoxLayout* row = HUDStyle::fixedRow(setup_);

    QWidget* handle = dragHandle(setup_, true, QStringLiteral("Drag to move the dock"));
    handle->setObjectName(QStringLiteral("dragHandle"));
    row->addWidget(handle);
    row->addWidget(divider(setup_));
    modeScreen_ = action(setup_, "modeScreen", QStringLiteral("display"), QStringLiteral("Screen"),
                         [this] { model_.setMode(RecordingMode::screen); });
    modeCamera_ = action(setup_, "modeCamera", QStringLiteral("video.fill"), QStringLiteral("Camera"),
                         [this] { model_.setMode(RecordingMode::camera); });
    row->addWidget(modeScreen_);
    row->addWidget(modeCamera_);

    // This helper and `sourceItem` are locals, so the menu callbacks below capture them by value;
    // a reference would dangle once this function returns.
    auto refreshList = [this](QMenu& menu) {
        menu.addSeparator();
        // The delayed call is tied to the model and captures only the model, so it still runs if
        // this view is destroyed in the meantime and is dropped if the model is.
        QAction* refresh = menu.addAction(QStringLiteral("Refresh list"));
        connect(refresh, &QAction::triggered, this, [this] {
            // Later on the main loop, never inside the menu's own handling.
            QTimer::singleShot(0, &model_, [model = &model_] { model->refreshScreenSources(); });
        });
    };
    // The source is copied into the callback because `option` refers to an element of the model's
    // list, which may have been replaced by the time the item is chosen.
    auto sourceItem = [this](QMenu& menu, const ScreenSourceOption& option) {
        pick(menu, this, option.title, option.source == model_.screenSource(),
             [this, source = option.source] { model_.assignScreenSource(source); });
    };

    QWidget* sourceDivider = divider(setup_);
    // The callback reads the model when it runs, not when the bar is built, so the items and ticks
    // match the lists of that moment.
    displayMenu_ = menuButton(setup_, "displayMenu", {}, [this, refreshList, sourceItem](QMenu& menu) {
        menu.addSection(QStringLiteral("Record a whole screen"));
        for (const auto& option : model_.screenDisplays())
            sourceItem(menu, option);
        // The whole device section, its placeholder included, depends on this check: where devices
        // are not offered there is no heading and no hint to connect one.
        if (AttachedDevices::offered()) {
            // Section headings show their text as it stands ("&" is no shortcut mark there).
            menu.addSection(QStringLiteral("iPhone & iPad (by cable)"));
            if (model_.screenDevices().empty())
                note(menu, QStringLiteral("Connect one with a cable and unlock it"));
            for (const auto& option : model_.screenDevices())
                sourceItem(menu, option);
        }
        refreshList(menu);
    });
    windowMenu_ = menuButton(setup_, "windowMenu", {}, [this, refreshList, sourceItem](QMenu& menu) {
        menu.addSection(QStringLiteral("Record one window"));
        if (model_.screenWindows().empty())
            note(menu, QStringLiteral("No app windows open"));
        for (const auto& option : model_.screenWindows())
            sourceItem(menu, option);
        refreshList(menu);
    });
    row->addWidget(sourceDivider);
    row->addWidget(displayMenu_);
    row->addWidget(windowMenu_);

    row->addWidget(divider(setup_));
    cameraMenu_ = menuButton(setup_, "cameraMenu", {}, [this](QMenu& menu) {
        QAction* toggle = menu.addAction(model_.cameraEnabled() ? QStringLiteral("Turn camera off")
                                                                : QStringLiteral("Turn camera on"));
        // The new state is worked out from the model at the click, while the item's text was fixed
        // when the menu was filled.
        connect(toggle, &QAction::triggered, this, [this] { model_.setCameraEnabled(!model_.cameraEnabled()); });
        menu.addSection(QStringLiteral("Camera"));
        // A camera is ticked only while the camera is on and its id is the selected one; with the
        // camera off no entry is ticked, even if a selection is kept. The optional id is tested
        // before it is dereferenced.
        for (const CameraInfo& camera : DeviceRules::available(model_.cameras()))
            pick(menu, this, camera.name,
                 model_.cameraEnabled() && model_.selectedCameraID() && *model_.selectedCameraID() == camera.id,
                 [this, camera] { model_.select(camera); });
        // The bubble belongs to screen recording with the camera on. In camera mode the camera is
        // recorded full frame, so a bubble size would have nothing to act on.
        if (model_.mode() == RecordingMode::screen && model_.cameraEnabled()) {
            menu.addSection(QStringLiteral("Bubble size"));
            for (BubbleSize size : allBubbleSizes)
                pick(menu, this, label(size), model_.bubbleSize() == size, [this, size] { model_.setBubbleSize(size); });
        }
    });
    micMenu_ = menuButton(setup_, "micMenu", {}, [this](QMenu& menu) {
        QAction* toggle = menu.addAction(model_.micEnabled() ? QStringLiteral("Turn microphone off")
                                                             : QStringLiteral("Turn microphone on"));
        connect(toggle, &QAction::triggered, this, [this] { model_.setMicrophoneEnabled(!model_.micEnabled()); });
        menu.addSection(QStringLiteral("Microphone"));
        // The tick follows the selected id alone, so unlike the camera list it still marks the
        // chosen microphone while the microphone is off.
        for (const MicrophoneInfo& microphone : model_.microphones())
            pick(menu, this, microphone.name, model_.selectedMicID() && *model_.selectedMicID() == microphone.id,
                 [this, id = microphone.id] { model_.selectMicrophone(id); });
    });
    audio_ = action(setup_, "audio", QStringLiteral("speaker.slash"), QStringLiteral("Audio"),
                    [this] { model_.setSystemAudio(!model_.systemAudio()); });
    row->addWidget(cameraMenu_);
    row->addWidget(micMenu_);
    row->addWidget(audio_);

    QWidget* zoomDivider = divider(setup_);
    zoomMenu_ = menuButton(setup_, "zoomMenu", {}, [this](QMenu& menu) {
        menu.addSection(QStringLiteral("Zoom where you click"));
        for (MouseZoom zoom : allMouseZooms)
            pick(menu, this, label(zoom), model_.mouseZoom() == zoom, [this, zoom] { model_.setMouseZoom(zoom); });
        menu.addSection(QStringLiteral("Zoom in from the bar"));
        // Exact comparison of doubles works here because choosing an item hands the model the very
        // value from `levels`. A level that is not in the list leaves every item unticked.
        for (double level : ZoomArea::levels)
            pick(menu, this, ZoomArea::label(level), model_.zoomLevel() == level,
                 [this, level] { model_.setZoomLevel(level); });
    });
    row->addWidget(zoomDivider);
    row->addWidget(zoomMenu_);
    // The two dividers are listed along with their menus. Left visible in camera mode, each would
    // stand directly beside the next group's divider.
    screenOnly_ = { sourceDivider, displayMenu_, windowMenu_, zoomDivider, zoomMenu_ };

    row->addWidget(divider(setup_));
    // The holder exists for its margins: 6 on the left and right of the record button alone,
    // without changing the spacing of the rest of the row.
    auto* recordHolder = new QWidget(setup_);
    auto* recordRow = new QHBoxLayout(recordHolder);
    recordRow->setContentsMargins(6, 0, 6, 0);
    record_ = new HUDRecordButton(recordHolder);
    record_->setObjectName(QStringLiteral("record"));
    connect(record_, &QAbstractButton::clicked, this, [this] { model_.toggleRecording(); });
    recordRow->addWidget(record_);
    row->addWidget(recordHolder);
    close_ = action(setup_, "close", QStringLiteral("xmark"), QStringLiteral("Close"), [this] { model_.closeDock(); });
    // Set once here, because the close button depends on nothing in the model and `syncSetup`
    // leaves it alone.
    close_->set(QStringLiteral("xmark"), QStringLiteral("Close"), Qt::white, false, true,
                QStringLiteral("Back to the Kestrine window"));
    row->addWidget(close_);
    contentLayout_->addWidget(setup_);
}

// Brings the controls built by `buildSetupBar` in line with the model. It recomputes everything
// from the model's current values and keeps nothing between calls, so repeating it is harmless and
// a model change shows in the bar only after it has run.
void HUDView::syncSetup()
{
    const bool screen = model_.mode() == RecordingMode::screen;
    const ScreenSource& source = model_.screenSource();
    modeScreen_->set(QStringLiteral("display"), QStringLiteral("Screen"), Qt::white, screen, true,
                     QStringLiteral("Record your screen, with your camera in a bubble"));
    modeCamera_->set(QStringLiteral("video.fill"), QStringLiteral("Camera"), Qt::white, !screen, true,
                     QStringLiteral("Record your camera full frame"));
    for (QWidget* w : screenOnly_)
        w->setVisible(screen);

    // The display menu searches the displays, then the attached devices.
    std::vector<ScreenSourceOption> wholeScreens = model_.screenDisplays();
    // Works on a copy, so adding the devices leaves the model's display list untouched. The begin
    // and end come from two separate calls, which is valid only as long as `screenDevices` returns
    // a reference to one container.
    wholeScreens.insert(wholeScreens.end(), model_.screenDevices().begin(), model_.screenDevices().end());
    const bool device = source.asDevice() != nullptr;
    const auto displayValue = currentValue(wholeScreens, source);
    // An attached device counts as a whole screen: anything that is not a window highlights this
    // menu, and a device only swaps the label and icon. With a window as the source, no title is
    // found in these lists, so the value is empty and 62 is passed instead of 112.
    displayMenu_->set(device ? QStringLiteral("iPhone") : QStringLiteral("Display"),
                      device ? QStringLiteral("iphone") : QStringLiteral("display"), displayValue.value_or(QString()),
                      source.asWindow() == nullptr, displayValue ? 112 : 62, true,
                      QStringLiteral("Record a whole screen"));
    // Highlight and title are decided separately. If the chosen window is no longer in the list,
    // this menu stays highlighted, since the source is still a window, but it has no value and
    // gets 62.
    const auto windowValue = currentValue(model_.screenWindows(), source);
    windowMenu_->set(QStringLiteral("Window"), QStringLiteral("macwindow"), windowValue.value_or(QString()),
                     source.asWindow() != nullptr, windowValue ? 112 : 62, true,
                     QStringLiteral("Record just one app window"));

    const bool cameraOn = model_.cameraEnabled();
    const auto selected = model_.selectedCamera();
    // The camera can be on with nothing selected; the tooltip then reads "Camera: none".
    cameraMenu_->set(QStringLiteral("Camera"), cameraOn ? QStringLiteral("video.fill") : QStringLiteral("video.slash"),
                     QString(), cameraOn, 58, true,
                     cameraOn ? QStringLiteral("Camera: ") + (selected ? selected->name : QStringLiteral("none"))
                              : QStringLiteral("The camera is off"));
    const bool micOn = model_.micEnabled();
    micMenu_->set(QStringLiteral("Mic"), micOn ? QStringLiteral("mic.fill") : QStringLiteral("mic.slash"), QString(),
                  micOn, 58, true,
                  micOn ? QStringLiteral("Microphone: ") + model_.selectedMicName()
                        : QStringLiteral("The microphone is off"));
    const bool sound = model_.systemAudio();
    audio_->set(sound ? QStringLiteral("speaker.wave.2.fill") : QStringLiteral("speaker.slash"),
                QStringLiteral("Audio"), Qt::white, sound, true,
                sound ? QStringLiteral("Computer audio is recorded with your mic. Click to turn off.")
                      : QStringLiteral("Also record what your computer plays"));
    // When zoom on clicks is off, the value is left empty instead of showing the label for off,
    // and the highlight goes with it.
    const MouseZoom zoom = model_.mouseZoom();
    zoomMenu_->set(QStringLiteral("Zoom"), QStringLiteral("plus.magnifyingglass"),
                   zoom == MouseZoom::off ? QString() : label(zoom), zoom != MouseZoom::off, 58, true,
                   QStringLiteral("Zoom on clicks, and how far Zoom in magnifies"));

    // Stays false while the model is busy, whatever the mode. Screen mode then needs only the
    // screen permission, so a missing camera does not block it. Camera mode needs the camera on
    // and an id selected: switched on with no selection, the button stays disabled.
    bool canRecord = false;
    if (!model_.isBusy())
        canRecord = screen ? model_.screenPermission() : (cameraOn && model_.selectedCameraID().has_value());
    record_->setEnabled(canRecord);
    // Set whether or not the button is enabled, so a disabled button still names what it would
    // record.
    record_->setToolTip(screen ? QStringLiteral("Start recording ") + model_.screenSourceTitle()
                               : QStringLiteral("Start recording your camera"));
}

} // namespace kestrine
