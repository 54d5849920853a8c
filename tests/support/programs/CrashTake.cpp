// A screen take on the synthetic devices that dies mid-take: run it with
// KESTRINE_SYNTHETIC_DEVICES=1 and a recordings folder. Once the take's timeline has been saved
// with its FRAGMENTS-th movie fragment (the first after 1 s, then every 5 s) and a second more
// has been recorded and the movie on the disk holds its pictures that far, it prints "movie: PATH"
// and kills itself with SIGKILL, leaving what a crash leaves. Exits 1 when the take never started
// or the timeline or the pictures never got that far.
#include "app/recorder/RecorderModel.h"
#include "core/project/RecordingLibrary.h"
#include "core/project/RecordingProject.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Asset.h"
#include "platform/media/AssetReader.h"
#include "support/MainLoop.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>

#include <unistd.h>

using namespace kestrine;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s RECORDINGS-FOLDER FRAGMENTS\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int fragments = std::max(1, std::atoi(argv[2]));
    RecordingLibrary::setFreeSpaceProbe([](const QString&) { return std::nullopt; });
    RecorderServices services = RecorderServices::system();
    services.recordingsFolder = folder;
    services.presetsURL = QDir(folder).filePath(QStringLiteral("../crash-presets.json"));
    platform::UserDefaults defaults(QDir(folder).filePath(QStringLiteral("../crash.conf")));
    defaults.setString(QStringLiteral("mode"), QStringLiteral("screen"));
    RecorderModel model(services, &defaults);
    bool started = false;
    model.start([&] { started = true; });
    if (!test::runMainLoop(30, [&] { return started; }))
        return 1;
    model.toggleRecording();
    if (!test::runMainLoop(30, [&] { return model.isRecording(); }))
        return 1;
    const QString movie = *model.currentRecordingURL();

    // The checkpoint of the fragment at 1 s, 6 s, 11 s, ... has saved the timeline that far.
    const double fragmentAt = 1 + 5.0 * (fragments - 1);
    const auto saved = [&] {
        try {
            return RecordingProject::loadTimeline(movie).duration >= fragmentAt;
        } catch (const std::exception&) {
            return false;
        }
    };
    if (!test::runMainLoop(60, saved))
        return 1;
    // And the movie's pictures have reached the disk that far: on a busy machine the encoder may
    // lag the timeline by seconds, and a take killed before its first picture lands is no
    // recording. Judged every half second on a copy, as the next start would find the file.
    const QString probe = QDir(folder).filePath(QStringLiteral("../crash-probe.mov"));
    QDeadlineTimer nextProbe(0);
    // Each picture track of `file` (at least `tracks` of them) holds a picture and reaches the
    // timeline's checkpoint.
    const auto reached = [&](const QString& file, std::size_t tracks) {
        QFile::remove(probe);
        if (!QFile::copy(file, probe))
            return false;
        try {
            const auto asset = platform::media::Asset::make(probe);
            const auto video = asset->tracks(platform::media::MediaType::video);
            if (video.size() < tracks)
                return false;
            for (const platform::media::Track& track : video) {
                if (track.timeRange.end().seconds() < fragmentAt)
                    return false;
                platform::media::AssetReader reader(asset);
                auto& output = reader.addPassthroughOutput(track);
                if (!reader.startReading() || !output.copyNext())
                    return false;
            }
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    // The movie's picture and the source's screen and camera.
    const auto picturesOnDisk = [&] {
        if (!nextProbe.hasExpired())
            return false;
        nextProbe.setRemainingTime(500);
        return reached(movie, 1) && reached(RecordingProject::sourceURL(movie), 2);
    };
    const bool landed = test::runMainLoop(60, picturesOnDisk);
    QFile::remove(probe);
    if (!landed)
        return 1;
    test::runMainLoop(1.0);
    std::printf("movie: %s\n", movie.toUtf8().constData());
    std::fflush(stdout);
    ::kill(::getpid(), SIGKILL);
    return 1;
}
