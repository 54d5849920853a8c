#include "app/shell/AppDelegate.h"

#include "app/window/Theme.h"
#include "core/capture/Devices.h"
#include "platform/log/AppLog.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace kestrine {

namespace {

// The dark appearance over the Theme's colours, with the desktop's usual accent for selections.
QPalette darkPalette()
{
    const QColor text(Qt::white);
    const QColor secondary = QColor::fromRgbF(1, 1, 1, 0.55f);
    const QColor accent(10, 132, 255);
    QPalette p;
    p.setColor(QPalette::Window, Theme::canvas());
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, Theme::card());
    p.setColor(QPalette::AlternateBase, Theme::field());
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, secondary);
    p.setColor(QPalette::Button, Theme::field());
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, text);
    p.setColor(QPalette::ToolTipBase, Theme::card());
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, text);
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::Light, Theme::field().lighter(140));
    p.setColor(QPalette::Midlight, Theme::field().lighter(120));
    p.setColor(QPalette::Mid, Theme::card());
    p.setColor(QPalette::Dark, Theme::sidebar());
    p.setColor(QPalette::Shadow, Qt::black);
    for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(QPalette::Disabled, role, QColor::fromRgbF(1, 1, 1, 0.3f));
    return p;
}

} // namespace

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

void AppDelegate::setModel(RecorderControl* model) { model_ = model; }

void AppDelegate::applicationWillFinishLaunching(QApplication& app)
{
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setPalette(darkPalette());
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
        waiting_ = connect(model, &RecorderControl::isBusyChanged, this, [this] {
            if (model_ && model_->isBusy())
                return;
            disconnect(waiting_);
            saveThenReply();
        });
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
