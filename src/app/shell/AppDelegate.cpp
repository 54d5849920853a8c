/*
 * Answers the application's quit questions from the recorder's state and, while a take records,
 * holds the quit back until the take is saved. Control goes from applicationShouldTerminate to
 * saveThenReply, which may wait and start again, and ends in reply, which emits the answer.
 * saving_ is set for that whole span, so a second quit request meanwhile gets terminateLater and
 * starts no second save.
 */
#include "app/shell/AppDelegate.h"

#include "app/kit/Theme.h"
#include "core/capture/Devices.h"
#include "platform/log/AppLog.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace kestrine {

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

void AppDelegate::setModel(RecorderControl* model) { model_ = model; }

void AppDelegate::applicationWillFinishLaunching(QApplication& app) { applyLook(app); }

void AppDelegate::applyLook(QApplication& app)
{
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setPalette(Theme::darkPalette());
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() const
{
    if (!model_)
        return true;
    return AppRules::quitsWhenLastWindowCloses(model_->isRecording(), model_->isBusy(), model_->dockOpen());
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate()
{
    if (saving_)
        return TerminateReply::terminateLater;
    // Busy without a take (starting, switching the camera) ends at once: nothing is written yet.
    if (!model_ || !model_->isRecording())
        return TerminateReply::terminateNow;
    AppLog::write(QStringLiteral("quit requested while recording: saving the take first"));
    saving_ = true;
    saveThenReply();
    return TerminateReply::terminateLater;
}

void AppDelegate::saveThenReply()
{
    RecorderControl* model = model_;
    if (!model) {
        reply();
        return;
    }
    // An operation already runs (switching to the screen, or the stop itself): a stop now would be
    // refused, so wait for it and look again.
    if (model->isBusy()) {
        // The signal tells only of a change, so the handler leaves while the model is still busy.
        // It disconnects before it calls saveThenReply, which may connect anew.
        waiting_ = connect(model, &RecorderControl::isBusyChanged, this, [this] {
            if (model_ && model_->isBusy())
                return;
            disconnect(waiting_);
            saveThenReply();
        });
        // Connected once, though saveThenReply can pass here repeatedly. A model destroyed during
        // the wait still leads to a reply.
        if (!modelGone_)
            modelGone_ = connect(model, &QObject::destroyed, this, &AppDelegate::reply, Qt::QueuedConnection);
        return;
    }
    if (!model->isRecording()) {
        reply();
        return;
    }
    const QPointer<AppDelegate> self(this);
    model->stopRecording([self] {
        if (self)
            self->reply();
    });
}

void AppDelegate::reply()
{
    // The finished save and the model's destruction can both lead here; the first one answers and
    // the later one finds saving_ false.
    if (!saving_)
        return;
    disconnect(waiting_);
    disconnect(modelGone_);
    waiting_ = {};
    modelGone_ = {};
    saving_ = false;
    emit replyToApplicationShouldTerminate(true);
}

} // namespace kestrine
