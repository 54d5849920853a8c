#pragma once
// The application's three decisions: the dark appearance before any window, whether closing the
// last window ends the program, and whether a quit may end it now or only once the running take
// is saved. It sees the recorder through RecorderControl, weakly: the application owns the model.
// Main thread only.
#include "app/shell/RecorderControl.h"

#include <QObject>
#include <QPointer>

class QApplication;

namespace kestrine {

class AppDelegate : public QObject {
    Q_OBJECT
public:
    enum class TerminateReply { terminateNow, terminateLater };

    explicit AppDelegate(QObject* parent = nullptr);

    // Set when the main window is shown; none before, and again none once the model is gone.
    void setModel(RecorderControl* model);
    RecorderControl* model() const { return model_; }

    // Fusion style and the dark palette of the Theme, whatever the desktop's setting
    // (applyLook).
    void applicationWillFinishLaunching(QApplication& app);
    // The look every window of the program is drawn with, the real ones and their pictures
    // made by the command-line options alike.
    static void applyLook(QApplication& app);
    // True unless a take records, an operation runs or the recording bar is open (then the
    // program goes on with the bar).
    bool applicationShouldTerminateAfterLastWindowClosed() const;
    // Now unless a take records. While one records: logs it, waits for a running operation,
    // stops and saves the take if it still records, then emits replyToApplicationShouldTerminate.
    TerminateReply applicationShouldTerminate();
    // Between a terminateLater and its reply.
    bool isSavingBeforeQuit() const { return saving_; }

signals:
    // The answer to a terminateLater: the program may end now.
    void replyToApplicationShouldTerminate(bool shouldTerminate);

private:
    void saveThenReply();
    void reply();

    QPointer<RecorderControl> model_;
    bool saving_ = false;
    QMetaObject::Connection waiting_;
    QMetaObject::Connection modelGone_;
};

} // namespace kestrine
