// Screen sources, the source preview and the camera bubble.
#include "app/recorder/RecorderModel.h"

#include "platform/log/AppLog.h"

namespace kestrine {

namespace {

// Keeps the lists of recordable sources, the chosen source, its still and the camera bubble in
// step. A refresh fills the three lists and falls back to the main display when the chosen source
// is in none of them. Assigning a different source clears the old still, updates the bubble and
// posts a request for a new one. Listings and stills arrive later through callbacks, which hold a
// QPointer and do nothing once the model is gone.
bool listed(const std::vector<ScreenSourceOption>& options, const ScreenSource& source)
{
    return std::any_of(options.begin(), options.end(), [&](const auto& option) { return option.source == source; });
}

} // namespace

void RecorderModel::refreshScreenSources(std::function<void()> done)
{
    // 1.
    if (inDemoState() || !screenPermission_ || isRecording_) {
        // `done` runs on this early way out too, because the start-up chain ends in it.
        if (done)
            done();
        return;
    }
    // 2.
    QPointer<RecorderModel> self(this);
    services_.screens->availableSources([self, done = std::move(done)](RecorderScreens::ListingResult result) {
        if (!self)
            return;
        RecorderModel& model = *self;
        if (const auto* error = std::get_if<QString>(&result)) {
            // A failed listing leaves the lists and the chosen source as they were.
            AppLog::write(QStringLiteral("screen sources unavailable: ") + *error);
        } else {
            auto& listing = std::get<RecorderScreens::Listing>(result);
            // 3.
            model.setScreenDisplays(std::move(listing.displays));
            model.setScreenWindows(std::move(listing.windows));
            model.setScreenDevices(model.services_.screens->deviceSources());
            // 4.
            if (model.wantsDevice_ && !model.screenDevices_.empty()) {
                // The wish is used up by the first device found, so later refreshes leave the
                // user's choice alone.
                model.wantsDevice_ = false;
                const ScreenSourceOption first = model.screenDevices_.front();
                model.assignScreenSource(first.source);
                model.show(Notice::Kind::info, QStringLiteral("%1 is ready to record.").arg(first.title));
            }
            // 5.
            const ScreenSource& source = model.screenSource_;
            // `source` refers to the member itself, so a device assigned in step 4 is already what
            // is looked up here.
            if (!listed(model.screenDisplays_, source) && !listed(model.screenWindows_, source)
                && !listed(model.screenDevices_, source))
                model.assignScreenSource(ScreenSource::display(model.services_.screens->mainDisplayID()));
        }
        if (done)
            done();
    });
}

QString RecorderModel::screenSourceTitle() const
{
    const QString entireScreen = QStringLiteral("Entire screen");
    // With one display listed the main one is just "Entire screen"; with two, the lookup below
    // gives its own title.
    if (screenSource_ == ScreenSource::display(services_.screens->mainDisplayID()) && screenDisplays_.size() < 2)
        return entireScreen;
    for (const auto* options : {&screenDisplays_, &screenWindows_, &screenDevices_})
        for (const auto& option : *options)
            if (option.source == screenSource_)
                return option.title;
    return entireScreen;
}

void RecorderModel::assignScreenSource(ScreenSource source)
{
    // Compared before the move overwrites the old source; the same source again emits the signal
    // but keeps its still.
    const bool changed = !(source == screenSource_);
    screenSource_ = std::move(source);
    emit screenSourceChanged();
    if (!changed)
        return;
    setSourcePreview(std::nullopt);
    updateBubble();
    post([this] { refreshSourcePreview(); });
}

void RecorderModel::setSourcePreview(std::optional<QImage> picture)
{
    // The size is read before the picture is moved away. A new still of the same size, say 1280 by
    // 720 after 1280 by 720, emits no size change.
    std::optional<QSizeF> size;
    if (picture)
        size = QSizeF(picture->size());
    live_->setSourcePreview(std::move(picture));
    if (size != sourceSize_) {
        sourceSize_ = size;
        emit sourceSizeChanged();
    }
}

void RecorderModel::refreshSourcePreview(std::function<void()> done)
{
    // 1.
    const bool windowHidden = mainWindow_ && !mainWindow_->isVisible();
    if (inDemoState() || mode_ != RecordingMode::screen || !screenPermission_ || isRecording_ || previewInFlight_
        || !services_.app->isActive() || windowHidden) {
        if (done)
            done();
        return;
    }
    // 2.
    previewInFlight_ = true;
    // A copy, to tell on arrival whether the choice has changed: a still of display A that comes
    // after a switch to window B is dropped.
    const ScreenSource remembered = screenSource_;
    // 3.
    std::set<int> keep;
    if (bubble_ && bubble_->hasPanel())
        if (auto number = bubble_->windowNumber())
            keep.insert(*number);
    // 4.
    QPointer<RecorderModel> self(this);
    services_.screens->snapshot(remembered, keep, 1280, [self, remembered, done = std::move(done)](std::optional<QImage> picture) {
        if (!self)
            return;
        // 5.-6.
        if (!picture)
            self->setSourcePreview(std::nullopt);
        else if (self->screenSource_ == remembered)
            self->setSourcePreview(std::move(picture));
        // 7.
        self->previewInFlight_ = false;
        if (done)
            done();
    });
}

void RecorderModel::startSourcePreview()
{
    previewTick_ = services_.clock->every(1.5, [this] { post([this] { refreshSourcePreview(); }); });
    post([this] { refreshSourcePreview(); });
}

void RecorderModel::updateBubble()
{
    // 1.
    setScreenPermission(services_.permissions->screenPreflight());
    // 2.
    if (inDemoState())
        return;
    // 3.
    if (!bubble_) {
        // Made once and kept, even while the bubble stays hidden.
        bubble_ = services_.panels.makeBubble();
        QPointer<RecorderModel> self(this);
        bubble_->onMove = [self](QPointF center) {
            if (!self)
                return;
            self->setBubbleCenter(center);
            self->services_.engine->setBubbleFrame(self->bubble_->globalFrame());
        };
    }
    // 4.-5.
    if (mode_ == RecordingMode::screen && permission_ == PermissionState::granted && cameraEnabled_
        && !screenSource_.asDevice())
        bubble_->show(bubbleSize_);
    else if (bubble_->hasPanel())
        bubble_->hide();
}

} // namespace kestrine
