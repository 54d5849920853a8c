#pragma once
// What the application shell needs of the recorder: whether a take records, whether an operation
// (starting, switching, stopping) runs, whether the recording bar is open, and a way to finish and
// save the take. The recorder model provides it; tests give a fake. Main thread only.
#include <QObject>

#include <functional>

namespace kestrine {

class RecorderControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isRecording() const = 0;
    virtual bool isBusy() const = 0;
    virtual bool dockOpen() const = 0;
    // Finishes and saves the take; `done` runs on the main thread afterwards, whatever became of
    // it (a failure is the recorder's to show). Does nothing but call `done` when no take records
    // or another operation runs.
    virtual void stopRecording(std::function<void()> done) = 0;

signals:
    void isRecordingChanged();
    void isBusyChanged();
    void dockOpenChanged();
};

} // namespace kestrine
