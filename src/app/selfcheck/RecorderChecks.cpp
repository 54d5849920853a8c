/*
 * Runs a real recorder model, with the event loop turned by hand, through two checks. One counts
 * change signals to show that meter ticks hardly disturb the main model; the other records an
 * attached device's screen and judges the live view. The model starts only once the loop turns, so
 * each check waits before it looks at anything. Both print or note what they measured, leave a
 * text file in the temporary folder and return the verdict.
 */
#include "app/selfcheck/RecorderChecks.h"

#include "app/recorder/RecorderModel.h"
#include "app/recorder/RecorderServices.h"
#include "app/selfcheck/RunLoop.h"
#include "app/selfcheck/SmokeTest.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaProperty>
#include <QSaveFile>
#include <QTimer>

#include <chrono>
#include <functional>

namespace kestrine {

// Connects the notify signal of every property, inherited ones included, to the changed() slot. A
// signal shared by two properties is connected twice, so emitting it once calls the slot twice.
// The slot is looked up by its text, so renaming it would break the connections without a compile
// error.
ChangeCounter::ChangeCounter(QObject* watched) : watched_(watched)
{
    const QMetaObject* meta = watched->metaObject();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("changed()"));
    for (int k = 0; k < meta->propertyCount(); ++k) {
        const QMetaProperty property = meta->property(k);
        if (property.hasNotifySignal())
            connect(watched, property.notifySignal(), this, slot);
    }
}

// Cuts only the connections from the watched object to this counter. The count can still be read
// afterwards, and a second call does nothing.
void ChangeCounter::detach()
{
    if (watched_)
        disconnect(watched_, nullptr, this, nullptr);
    watched_ = nullptr;
}

namespace Entry {

namespace {

using RunLoop::runFor;

// Turns it in 0.2 s slices until `done` holds (tested before each slice) or `seconds` passed.
void runUntil(const std::function<bool()>& done, double seconds) { RunLoop::runUntil(done, seconds, 0.2); }

// QSaveFile puts the file in place only at commit(), so a reader never meets half a text. A file
// that cannot be opened is skipped, and the check's verdict does not depend on it.
void writeTemporary(const QString& name, const QString& text)
{
    QSaveFile file(QDir::temp().filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(text.toUtf8());
    file.commit();
}

// A started model: the model's own start-up runs in the slices its check turns.
RecorderModel& startedModel()
{
    auto* model = new RecorderModel(RecorderServices::system());
    // Queued, not called: start() runs when the caller first turns the event loop. With the model
    // as context, the call is dropped should the model be gone by then.
    QTimer::singleShot(0, model, [model] { model->start(); });
    return *model;
}

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

bool checkQuietModel()
{
    RecorderModel& model = startedModel();
    // Lets the signals of starting up pass, so they are not counted as idle ones.
    runFor(6);

    auto mainIdle = std::make_unique<ChangeCounter>(&model);
    auto liveIdle = std::make_unique<ChangeCounter>(&model.live());
    runFor(4);
    QString text = QStringLiteral("idle 4 s: main %1, live %2").arg(mainIdle->count()).arg(liveIdle->count());
    // The idle counters stop here, so the ticks below reach only the new pair.
    mainIdle->detach();
    liveIdle->detach();

    ChangeCounter mainTicking(&model);
    ChangeCounter liveTicking(&model.live());
    for (int i = 0; i < 40; ++i) {
        // The level walks through 0.0, 0.1 up to 0.9 four times, so each tick differs from the one
        // before and a setter that ignores equal values still has something to announce.
        model.live().setMicLevel(double(i % 10) / 10);
        model.updateMeter();
    }
    mainTicking.detach();
    liveTicking.detach();

    text += QStringLiteral("; 40 meter ticks: main %1, live %2").arg(mainTicking.count()).arg(liveTicking.count());
    SmokeTest::printLine(text);
    writeTemporary(QStringLiteral("kestrine-quiet.txt"), text);
    // Only the main model's count during the ticks decides: one signal per tick would give 40 and
    // fail. The idle counts and those of the live part are just reported.
    return mainTicking.count() < 3;
}

bool checkDeviceRecord()
{
    RecorderModel& model = startedModel();
    SmokeTest::Report report;
    // Running out of time is no verdict yet; the source chosen by the next step decides.
    runUntil([&] { return !model.screenDevices().empty(); }, 20);

    model.recordDevice();
    runFor(2);
    const bool device = model.screenSource().asDevice() != nullptr;
    report.note(QStringLiteral("source: %1 device=%2 mode=%3")
                    .arg(model.screenSourceTitle(), flag(device), rawValue(model.mode())));
    if (!device) {
        report.note(QStringLiteral("DEVICE RECORD FAIL: no device"));
        return false;
    }

    // The same call starts and stops, and the recording may begin later than the call returns,
    // hence the wait for isRecording().
    model.toggleRecording();
    runUntil([&] { return model.isRecording(); }, 15);
    runFor(5);
    // These values are read while the recording is still running, because the stop below changes
    // them.
    const int pictures = model.liveFramesShown();
    const bool recording = model.isRecording();
    const bool barShown = model.hud().hasPanel() && model.hud().isVisible();
    const auto size = model.sourceSize();
    report.note(QStringLiteral("recording=%1 bar shown=%2 live view: %3 pictures in 5 s size=%4")
                    .arg(flag(recording), flag(barShown))
                    .arg(pictures)
                    .arg(size ? QStringLiteral("%1x%2").arg(qint64(size->width())).arg(qint64(size->height()))
                              : QStringLiteral("-")));
    // The bar must stay hidden while a device is recorded, and 50 pictures over 5 s ask for about
    // 10 a second. The verdict is fixed here, so the saved file named below does not affect it.
    const bool passed = recording && !barShown && pictures >= 50;

    model.toggleRecording();
    runUntil([&] { return !model.isRecording(); }, 20);
    runFor(2);
    const QStringList& recent = model.recent();
    report.note(QStringLiteral("saved: ") + (recent.isEmpty() ? QStringLiteral("none") : QFileInfo(recent.first()).fileName()));
    report.note(passed ? QStringLiteral("DEVICE RECORD OK") : QStringLiteral("DEVICE RECORD FAIL"));
    writeTemporary(QStringLiteral("kestrine-device-record.txt"), report.lines().join(QLatin1Char('\n')));
    return passed;
}

} // namespace Entry

} // namespace kestrine
