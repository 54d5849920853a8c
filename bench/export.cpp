// Exporting a 60 s 1080p30 edit (three pieces of an 80 s take, one cut and one stretch at double
// speed) with a compositor that draws the picture as a card over a gradient, on all cores, as the
// real export does it (the gradient flattened once, each frame drawn straight into the encoder's
// NV12), against the ffmpeg command line doing the same cuts, speed change, scale and overlay
// with the same encoder settings, in the same run. The peer, as lean as ffmpeg allows, makes its
// gradient once too (one frame, converted once and looped):
//
//   ffmpeg -i take.mov -f lavfi -i gradients=s=1920x1080:r=30:c0=0x5c33d9:c1=0xd959cc:n=2:d=0.03
//     -filter_complex "[0:v]split=3[a][b][c];
//       [a]trim=0:20,setpts=PTS-STARTPTS[v1];[b]trim=25:45,setpts=(PTS-STARTPTS)/2[v2];
//       [c]trim=45:75,setpts=PTS-STARTPTS[v3];[v1][v2][v3]concat=n=3:v=1:a=0,fps=30,scale=1536:864[card];
//       [1:v]format=yuv420p,loop=-1:1:0[bg];[bg][card]overlay=192:108:shortest=1[v];
//       [0:a]asplit=3[x][y][z];[x]atrim=0:20,asetpts=PTS-STARTPTS[a1];
//       [y]atrim=25:45,asetpts=PTS-STARTPTS,atempo=2[a2];[z]atrim=45:75,asetpts=PTS-STARTPTS[a3];
//       [a1][a2][a3]concat=n=3:v=0:a=1[s]" -map [v] -map [s] -t 60 <encoder settings> theirs.mp4
//
// A third run encodes our output's picture again with the same settings and nothing else (its
// decoding included): the bound an export cannot beat. Each side reports its wall time, its
// processor time and its peak resident memory (ours in a child process of its own, so the
// figure is the export's alone); the machine's load is printed beside them.
#include "BenchChild.h"
#include "BenchCores.h"
#include "BenchFfmpeg.h"
#include "BenchMain.h"
#include "platform/foundation/Processors.h"
#include "platform/image/Filter.h"
#include "platform/image/RenderContext.h"
#include "platform/media/Composition.h"
#include "platform/media/ExportSession.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <thread>

#include <sys/resource.h>

using namespace kestrine::platform;
using namespace kestrine::platform::media;

namespace {

using kestrine::bench::runFfmpeg;

constexpr int width = 1920, height = 1080;
constexpr double outputSeconds = 60;
// The edit: source seconds [from, to) at a rate.
struct Piece {
    double from, to, rate;
};
constexpr Piece pieces[] = { { 0, 20, 1 }, { 25, 45, 2 }, { 45, 75, 1 } };

// The encoder settings the export uses for 1080p30, given to ffmpeg too.
const QStringList encoderSettings { "-c:v", "libx264", "-preset", "faster", "-profile:v", "high", "-bf", "0", "-b:v", "12441600",
    "-g", "60", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2", "-movflags", "+faststart" };

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// An 80 s 1080p30 take with moving pictures and a tone, encoded like a recording.
QString take()
{
    static const QString path = [] {
        const QString p = folder().filePath("take.mov");
        runFfmpeg({ "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30", "-f", "lavfi", "-i", "sine=f=440:r=48000", "-t", "80", "-c:v",
            "libx264", "-preset", "veryfast", "-bf", "0", "-b:v", "10M", "-g", "60", "-pix_fmt", "yuv420p", "-c:a", "aac", p });
        return p;
    }();
    return path;
}

// The card: the picture at 80 % over a diagonal gradient, centred. The gradient depends on
// nothing but the size, so it is flattened once; frames go straight into the consumer's format.
class CardCompositor : public VideoCompositor {
public:
    void renderContextChanged(VideoCompositionRenderContext&) override
    {
        const QRectF whole(0, 0, width, height);
        background_ = render_.createBitmap(image::Filter::linearGradient(QPointF(0, 0), { 0.36, 0.2, 0.85, 1 },
                                               QPointF(width, height), { 0.85, 0.35, 0.8, 1 })
                                               .cropped(whole),
            whole);
    }

    void startRequest(const std::shared_ptr<VideoCompositionRequest>& request) override
    {
        const image::Image background = image::Image::fromBitmap(background_);
        image::Image picture = background;
        if (auto source = request->sourceFrame(request->sourceTrackIDs().front())) {
            const double s = 0.8;
            const image::Image card = image::Image::fromPixelBuffer(source).transformed(
                QTransform::fromScale(s, s) * QTransform::fromTranslate(width * (1 - s) / 2, height * (1 - s) / 2));
            picture = card.composited(background);
        }
        auto out = request->renderContext().newConsumerPixelBuffer();
        render_.render(picture.cropped(QRectF(0, 0, width, height)), *out);
        request->finish(std::move(out));
    }

private:
    image::RenderContext render_ { image::RenderContext::Options { 1, 0 } };
    image::Bitmap background_;
};

double cpuSecondsOfThisProcess()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

kestrine::bench::ProcessCost exportOursHere()
{
    auto file = Asset::make(take());
    auto edit = Composition::make();
    for (const Track& t : file->tracks()) {
        CompositionTrack* track = edit->addMutableTrack(t.mediaType);
        double out = 0;
        for (const Piece& p : pieces) {
            const MediaTime at = MediaTime::fromSeconds(out, editTimescale);
            const MediaTime length = MediaTime::fromSeconds(p.to - p.from, editTimescale);
            track->insertTimeRange(MediaTimeRange(MediaTime::fromSeconds(p.from, editTimescale), length), *file, t, at);
            if (p.rate != 1)
                track->scaleTimeRange(MediaTimeRange(at, length), MediaTime::fromSeconds((p.to - p.from) / p.rate, editTimescale));
            out += (p.to - p.from) / p.rate;
        }
    }
    auto vc = std::make_shared<VideoComposition>();
    vc->renderSize = QSize(width, height);
    auto instruction = std::make_shared<VideoCompositionInstruction>();
    instruction->timeRange = MediaTimeRange(MediaTime::zero(), edit->duration());
    instruction->requiredSourceTrackIDs = { edit->tracks(MediaType::video).at(0).trackID };
    vc->instructions = { instruction };
    vc->customVideoCompositor = [] { return std::make_shared<CardCompositor>(); };

    const QString output = folder().filePath("ours.mp4");
    kestrine::bench::ProcessCost cost;
    const double cpu0 = cpuSecondsOfThisProcess();
    QElapsedTimer clock;
    clock.start();
    ExportSession session(edit, ExportPreset::highestQuality);
    session.setOutputPath(output);
    session.setVideoComposition(vc);
    session.exportAsynchronously();
    if (session.waitUntilFinished() != ExportSession::Status::completed) {
        std::fprintf(stderr, "export failed: %s\n", session.error() ? session.error()->what() : "");
        return cost;
    }
    cost.seconds = clock.nsecsElapsed() / 1e9;
    cost.cpuSeconds = cpuSecondsOfThisProcess() - cpu0;
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    cost.peakMiB = double(usage.ru_maxrss) / 1024;
    cost.ok = true;
    return cost;
}

// In a child process, so its peak memory is the export's alone.
kestrine::bench::ProcessCost exportOurs()
{
    return kestrine::bench::inChild<kestrine::bench::ProcessCost>([] { return exportOursHere(); });
}

kestrine::bench::ProcessCost exportFfmpeg()
{
    const QString graph = "[0:v]split=3[a][b][c];"
                          "[a]trim=0:20,setpts=PTS-STARTPTS[v1];[b]trim=25:45,setpts=(PTS-STARTPTS)/2[v2];"
                          "[c]trim=45:75,setpts=PTS-STARTPTS[v3];[v1][v2][v3]concat=n=3:v=1:a=0,fps=30,scale=1536:864[card];"
                          "[1:v]format=yuv420p,loop=-1:1:0[bg];[bg][card]overlay=192:108:shortest=1[v];"
                          "[0:a]asplit=3[x][y][z];"
                          "[x]atrim=0:20,asetpts=PTS-STARTPTS[a1];[y]atrim=25:45,asetpts=PTS-STARTPTS,atempo=2[a2];"
                          "[z]atrim=45:75,asetpts=PTS-STARTPTS[a3];[a1][a2][a3]concat=n=3:v=0:a=1[s]";
    return kestrine::bench::measureFfmpeg(QStringList { "-i", take(), "-f", "lavfi", "-i",
                                              "gradients=s=1920x1080:r=30:c0=0x5c33d9:c1=0xd959cc:n=2:d=0.03", "-filter_complex",
                                              graph, "-map", "[v]", "-map", "[s]", "-t", "60" }
        + encoderSettings + QStringList { folder().filePath("theirs.mp4") });
}

// The encoder alone: our output's picture encoded again with the same settings.
kestrine::bench::ProcessCost encodeOnly()
{
    QStringList video;
    for (int i = 0; i < encoderSettings.size(); i += 2)
        if (!encoderSettings[i].contains(":a") && encoderSettings[i] != "-ar" && encoderSettings[i] != "-ac")
            video << encoderSettings[i] << encoderSettings[i + 1];
    return kestrine::bench::measureFfmpeg(QStringList { "-i", folder().filePath("ours.mp4"), "-map", "0:v" } + video
        + QStringList { folder().filePath("encoded.mp4") });
}

kestrine::bench::ProcessCost ours, theirs, encoder;

void report(benchmark::State& state, const kestrine::bench::ProcessCost& c)
{
    if (!c.ok) {
        state.SkipWithError("the export failed");
        return;
    }
    state.counters["x_realtime"] = outputSeconds / c.seconds;
    state.counters["cpu_s"] = c.cpuSeconds;
    state.counters["peak_MiB"] = c.peakMiB;
    state.counters["load"] = kestrine::bench::loadAverage();
}

void BM_Export1080pCardEdit(benchmark::State& state)
{
    take();
    for (auto _ : state)
        ours = exportOurs();
    report(state, ours);
}

void BM_FfmpegExport1080pCardEdit(benchmark::State& state)
{
    take();
    for (auto _ : state)
        theirs = exportFfmpeg();
    report(state, theirs);
}

void BM_FfmpegEncodeOurOutputOnly(benchmark::State& state)
{
    if (!ours.ok) {
        state.SkipWithError("no export of ours to encode");
        return;
    }
    for (auto _ : state)
        encoder = encodeOnly();
    report(state, encoder);
}

BENCHMARK(BM_Export1080pCardEdit)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FfmpegExport1080pCardEdit)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FfmpegEncodeOurOutputOnly)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const int status = kestrine::bench::runBenchmarks();
    benchmark::Shutdown();
    if (ours.ok && theirs.ok)
        std::printf("export 60 s 1080p30 card edit, %u processors (load average %.1f):\n"
                    "  ours %.1f s, %.1f s of CPU, peak %.0f MiB\n"
                    "  lean ffmpeg %.1f s, %.1f s of CPU, peak %.0f MiB\n"
                    "  ratio (ffmpeg / ours): wall %.2f, CPU %.2f, peak memory %.2f\n",
            kestrine::platform::usableProcessors(), kestrine::bench::loadAverage(), ours.seconds, ours.cpuSeconds, ours.peakMiB,
            theirs.seconds, theirs.cpuSeconds, theirs.peakMiB, theirs.seconds / ours.seconds, theirs.cpuSeconds / ours.cpuSeconds,
            theirs.peakMiB / ours.peakMiB);
    if (ours.ok && encoder.ok)
        std::printf("  the encoder alone on our output %.1f s, %.1f s of CPU: ours takes %.2f times its wall time\n",
            encoder.seconds, encoder.cpuSeconds, ours.seconds / encoder.seconds);
    return status;
}
