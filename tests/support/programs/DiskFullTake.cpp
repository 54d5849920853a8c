// A screen take on the synthetic devices into a recordings folder whose volume fills up while the
// take runs: run it with KESTRINE_SYNTHETIC_DEVICES=1 inside a private mount namespace with a
// small tmpfs mounted at the folder. 7.5 s into the take it notes how much of the movie is on
// the disk (the length its complete fragments hold) and fills the volume to the last byte; it
// then waits for the recorder to go idle and prints what became of the take, one "name: value"
// line each: written (seconds on the disk when it filled), recording, notice, movie (the length
// ffprobe reads, "unreadable", or "none"), marker, alive. Exits 1 when the take never started
// or never ended.
#include "app/recorder/RecorderModel.h"
#include "core/project/RecordingLibrary.h"
#include "core/project/RecordingRecovery.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Asset.h"
#include "support/MainLoop.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdio>

using namespace kestrine;

namespace {

bool runFor(double seconds, const std::function<bool()>& done = {}) { return test::runMainLoop(seconds, done); }

void print(const char* name, const QString& value)
{
    std::printf("%s: %s\n", name, value.toUtf8().constData());
    std::fflush(stdout);
}

// Writes to a new file in `folder` until the volume is full.
void fill(const QString& folder)
{
    QFile filler(QDir(folder).filePath(QStringLiteral(".filler")));
    if (!filler.open(QIODevice::WriteOnly))
        return;
    const QByteArray block(64 * 1024, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
}

QString movieLength(const QString& movie)
{
    if (!QFile::exists(movie))
        return QStringLiteral("none");
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", movie});
    probe.waitForFinished(30000);
    const QString out = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    return probe.exitCode() == 0 && !out.isEmpty() ? out : QStringLiteral("unreadable");
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s RECORDINGS-FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // The volume is small by design: its free space is not what this take is about.
    RecordingLibrary::setFreeSpaceProbe([](const QString&) { return std::nullopt; });
    RecorderServices services = RecorderServices::system();
    services.recordingsFolder = folder;
    services.presetsURL = QDir::home().filePath(QStringLiteral("disk-full-presets.json"));
    platform::UserDefaults defaults(QDir::home().filePath(QStringLiteral("disk-full.conf")));
    defaults.setString(QStringLiteral("mode"), QStringLiteral("screen"));
    RecorderModel model(services, &defaults);
    bool started = false;
    model.start([&] { started = true; });
    if (!runFor(30, [&] { return started; }))
        return 1;
    model.toggleRecording();
    if (!runFor(30, [&] { return model.isRecording(); }))
        return 1;
    const QString movie = *model.currentRecordingURL();
    // Past the movie's second fragment (at 1 s and 6 s), so seconds of it are on the disk.
    runFor(7.5);
    QString written = QStringLiteral("unreadable");
    try {
        written = QString::number(platform::media::Asset::make(movie)->duration().seconds());
    } catch (const std::exception&) {
    }
    fill(folder);
    if (!runFor(60, [&] { return !model.isRecording() && !model.isBusy(); }))
        return 1;
    runFor(0.5);
    print("written", written);
    print("recording", model.isRecording() ? QStringLiteral("true") : QStringLiteral("false"));
    print("notice", model.notice() ? model.notice()->text : QStringLiteral("none"));
    print("movie", movieLength(movie));
    print("marker", QFile::exists(RecordingRecovery::markerURL(movie)) ? QStringLiteral("present") : QStringLiteral("absent"));
    print("alive", QStringLiteral("yes"));
    return 0;
}
