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
#include "platform/media/QuickTimeBoxes.h"
#include "support/MainLoop.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>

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
    // recording. Judged every half second from the growing file's boxes, read up to its last
    // whole fragment as the next start would find it; nothing of it is copied.
    QDeadlineTimer nextProbe(0);
    // Each picture track of `file` (at least `tracks` of them) holds a picture in its whole
    // fragments, and those reach the timeline's checkpoint.
    const auto reached = [&](const QString& file, std::size_t tracks) {
        namespace qt = platform::media::qt;
        const qt::MovieBoxes boxes = qt::readMovieBoxes(file);
        if (!boxes.hasMovie || !boxes.fragmented || boxes.timescale == 0)
            return false;
        std::size_t pictures = 0;
        for (const qt::TrackBoxes& track : boxes.tracks) {
            if (track.width <= 0 || track.height <= 0)
                continue; // sound has no picture size
            ++pictures;
            if (!track.hasFragments || track.fragmentedSamples == 0 || track.mediaTimescale == 0)
                return false;
            const double end = double(track.leadingEmptyEdit) / boxes.timescale
                + double(track.fragmentedEnd) / track.mediaTimescale;
            if (end < fragmentAt)
                return false;
        }
        return pictures >= tracks;
    };
    // The movie's picture and the source's screen and camera.
    const auto picturesOnDisk = [&] {
        if (!nextProbe.hasExpired())
            return false;
        nextProbe.setRemainingTime(500);
        return reached(movie, 1) && reached(RecordingProject::sourceURL(movie), 2);
    };
    if (!test::runMainLoop(60, picturesOnDisk))
        return 1;
    test::runMainLoop(1.0);
    std::printf("movie: %s\n", movie.toUtf8().constData());
    std::fflush(stdout);
    ::kill(::getpid(), SIGKILL);
    return 1;
}
