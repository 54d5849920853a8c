// Exporting a 60 s 1080p30 edit (three pieces of an 80 s take, one cut and one stretch at double
// speed) with a compositor that draws the picture as a card over a gradient, as the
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
// The two do the same work but for two details, both small: the peer decodes the 5 s that the cut
// leaves out (its trim drops them after decoding), where ours moves to the key frame before the
// next piece; and it hands x264 planar pictures, which x264 interleaves, where ours draws NV12.
//
// A third run encodes our output's picture again with the same settings and nothing else (its
// decoding included): the bound an export cannot beat. Each of the three runs on the same
// chosen number of processors (--cores=N, in a child bound to them) and reports its wall time,
// its processor time and its peak resident memory; the machine's load is printed beside them.
//
// Last, a dozen frames of the take are drawn as ours draws them and wholly through float pixels
// (the road every pixel took before codes were written straight from codes), and ffmpeg's SSIM
// of the two is printed: below 0.999 fails the program, as a picture a person could tell apart.
#include "BenchChild.h"
#include "BenchCores.h"
#include "BenchFfmpeg.h"
#include "BenchMain.h"
#include "BenchOptions.h"
#include "platform/image/Filter.h"
#include "platform/image/RenderContext.h"
#include "platform/media/Composition.h"
#include "platform/media/ExportSession.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// An 80 s 1080p30 take with moving pictures and a tone, encoded like a recording: the pictures
// drawn in RGB and converted as a recording's are (BT.709, video range, tagged so), so that every
// code in the movie stands for a colour a screen can show.
QString take()
{
    static const QString path = [] {
        const QString p = folder().filePath("take.mov");
        runFfmpeg({ "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30,format=rgb24", "-f", "lavfi", "-i", "sine=f=440:r=48000",
            "-t", "80", "-vf", "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p", "-color_primaries", "bt709",
            "-color_trc", "bt709", "-colorspace", "bt709", "-color_range", "tv", "-c:v", "libx264", "-preset", "veryfast", "-bf",
            "0", "-b:v", "10M", "-g", "60", "-c:a", "aac", p });
        return p;
    }();
    return path;
}

// The gradient behind the card, flattened once: it depends on nothing but the size.
image::Bitmap cardBackground(const image::RenderContext& render)
{
    const QRectF whole(0, 0, width, height);
    return render.createBitmap(image::Filter::linearGradient(QPointF(0, 0), { 0.36, 0.2, 0.85, 1 }, QPointF(width, height),
                                   { 0.85, 0.35, 0.8, 1 })
                                   .cropped(whole),
        whole);
}

// The card: the picture at 80 % over the gradient, centred.
image::Image cardPicture(const std::shared_ptr<const image::PixelBuffer>& source, const image::Bitmap& background)
{
    const image::Image under = image::Image::fromBitmap(background);
    image::Image picture = under;
    if (source) {
        const double s = 0.8;
        const image::Image card = image::Image::fromPixelBuffer(source).transformed(
            QTransform::fromScale(s, s) * QTransform::fromTranslate(width * (1 - s) / 2, height * (1 - s) / 2));
        picture = card.composited(under);
    }
    return picture.cropped(QRectF(0, 0, width, height));
}

// Frames go straight into the consumer's format.
class CardCompositor : public VideoCompositor {
public:
    void renderContextChanged(VideoCompositionRenderContext&) override { background_ = cardBackground(render_); }

    void startRequest(const std::shared_ptr<VideoCompositionRequest>& request) override
    {
        auto out = request->renderContext().newConsumerPixelBuffer();
        render_.render(cardPicture(request->sourceFrame(request->sourceTrackIDs().front()), background_), *out);
        request->finish(std::move(out));
    }

private:
    image::RenderContext render_ { image::RenderContext::Options { 1, 0 } };
    image::Bitmap background_;
};

// Frames of the take drawn as ours draws them (codes written straight from codes where they
// can be) against the same frames drawn wholly through float pixels, as they were before that
// road existed: ffmpeg's SSIM of the two, the largest difference of a code, and how much of the
// card was resampled plane by plane from the source's codes or, its colours clamped, from bytes.
struct PictureCheck {
    bool ok = false;
    double ssimY = 0, ssimAll = 0;
    int largest = 0;
    double planeShare = 0; // of the card's pixels
    double byteShare = 0;  // of the card's pixels: those whose colours were clamped through bytes
};

PictureCheck pictureCheck()
{
    PictureCheck check;
    constexpr int frames = 12;
    const std::size_t frameBytes = std::size_t(width) * height * 3 / 2;
    const QString sources = folder().filePath("check-sources.nv12");
    // Frames spread over the take (its 1080p picture reads as BT.709, as the export's decoder reads it).
    if (!runFfmpeg({ "-i", take(), "-vf", "select=not(mod(n\\,197))", "-vsync", "0", "-frames:v", QString::number(frames),
            "-pix_fmt", "nv12", "-f", "rawvideo", sources })) {
        std::fprintf(stderr, "picture check: can't take frames from the take\n");
        return check;
    }
    QFile in(sources);
    if (!in.open(QIODevice::ReadOnly) || in.size() != qint64(frameBytes) * frames) {
        std::fprintf(stderr, "picture check: %lld bytes of frames, not %d frames\n", static_cast<long long>(in.size()), frames);
        return check;
    }
    std::atomic<std::int64_t> planePixels { 0 }, bytePixels { 0 };
    image::RenderContext::Options directOptions { 1, 0, true };
    directOptions.planePixels = &planePixels;
    directOptions.bytePixels = &bytePixels;
    const image::RenderContext direct(directOptions);
    const image::RenderContext floats(image::RenderContext::Options { 1, 0, false });
    const image::Bitmap background = cardBackground(direct);
    QFile a(folder().filePath("check-direct.nv12")), b(folder().filePath("check-floats.nv12"));
    if (!a.open(QIODevice::WriteOnly) || !b.open(QIODevice::WriteOnly))
        return check;
    auto asBytes = [&](const image::PixelBuffer& p) {
        QByteArray out;
        for (int plane = 0; plane < 2; ++plane)
            for (int y = 0; y < p.planeHeight(plane); ++y)
                out.append(reinterpret_cast<const char*>(p.data(plane) + p.bytesPerRow(plane) * std::size_t(y)), width);
        return out;
    };
    for (int f = 0; f < frames; ++f) {
        const QByteArray raw = in.read(qint64(frameBytes));
        auto source = image::PixelBuffer::create(image::PixelFormat::NV12, width, height);
        source->setMatrix(image::YCbCrMatrix::Bt709);
        for (int plane = 0; plane < 2; ++plane)
            for (int y = 0; y < source->planeHeight(plane); ++y)
                std::memcpy(source->mutableData(plane) + source->bytesPerRow(plane) * std::size_t(y),
                    raw.constData() + (plane ? std::size_t(width) * height : 0) + std::size_t(y) * width, width);
        const image::Image picture = cardPicture(source, background);
        auto one = image::PixelBuffer::create(image::PixelFormat::NV12, width, height);
        auto two = image::PixelBuffer::create(image::PixelFormat::NV12, width, height);
        one->setMatrix(image::YCbCrMatrix::Bt709);
        two->setMatrix(image::YCbCrMatrix::Bt709);
        direct.render(picture, *one);
        floats.render(picture, *two);
        const QByteArray x = asBytes(*one), y = asBytes(*two);
        for (qsizetype i = 0; i < x.size(); ++i)
            check.largest = std::max(check.largest, std::abs(int(std::uint8_t(x[i])) - int(std::uint8_t(y[i]))));
        a.write(x);
        b.write(y);
    }
    a.close();
    b.close();
    const QStringList raw { "-f", "rawvideo", "-pix_fmt", "nv12", "-s", QStringLiteral("%1x%2").arg(width).arg(height), "-i" };
    QProcess p;
    p.start("ffmpeg", QStringList { "-hide_banner", "-nostdin" } + raw + QStringList { a.fileName() } + raw
            + QStringList { b.fileName(), "-lavfi", "ssim", "-f", "null", "-" });
    if (!p.waitForFinished(300'000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "picture check: ffmpeg's ssim failed\n");
        return check;
    }
    const QString said = QString::fromUtf8(p.readAllStandardError());
    const QRegularExpressionMatch m = QRegularExpression("SSIM Y:([0-9.]+).* All:([0-9.]+)").match(said);
    if (!m.hasMatch()) {
        std::fprintf(stderr, "picture check: no SSIM in ffmpeg's output\n");
        return check;
    }
    check.ssimY = m.captured(1).toDouble();
    check.ssimAll = m.captured(2).toDouble();
    const double cardPixels = double(frames) * std::lround(width * 0.8) * std::lround(height * 0.8);
    check.planeShare = double(planePixels.load()) / cardPixels;
    check.byteShare = double(bytePixels.load()) / cardPixels;
    check.ok = true;
    return check;
}

double cpuSecondsOfThisProcess()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QString oursPath(int cores) { return folder().filePath(QStringLiteral("ours-%1.mp4").arg(cores)); }
QString theirsPath(int cores) { return folder().filePath(QStringLiteral("theirs-%1.mp4").arg(cores)); }

kestrine::bench::ProcessCost exportOursHere(const QString& output)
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

// Each side runs in a child bound to the first `cores` processors this program may use, so
// that ours, the peer and the encoder alone each have the same processors, a fresh heap (its
// peak memory is the export's alone) and thread pools sized by what they may run on. The ffmpeg
// runs are grandchildren that inherit the binding; their figures are their own usage.
template <class Work>
kestrine::bench::ProcessCost onCores(int cores, Work work)
{
    return kestrine::bench::inChild<kestrine::bench::ProcessCost>([&] {
        if (!kestrine::bench::bindToCores(cores)) {
            std::fprintf(stderr, "can't bind to %d processors\n", cores);
            return kestrine::bench::ProcessCost {};
        }
        return work();
    });
}

kestrine::bench::ProcessCost exportOurs(int cores)
{
    return onCores(cores, [&] { return exportOursHere(oursPath(cores)); });
}

kestrine::bench::ProcessCost exportFfmpeg(int cores)
{
    const QString graph = "[0:v]split=3[a][b][c];"
                          "[a]trim=0:20,setpts=PTS-STARTPTS[v1];[b]trim=25:45,setpts=(PTS-STARTPTS)/2[v2];"
                          "[c]trim=45:75,setpts=PTS-STARTPTS[v3];[v1][v2][v3]concat=n=3:v=1:a=0,fps=30,scale=1536:864[card];"
                          "[1:v]format=yuv420p,loop=-1:1:0[bg];[bg][card]overlay=192:108:shortest=1[v];"
                          "[0:a]asplit=3[x][y][z];"
                          "[x]atrim=0:20,asetpts=PTS-STARTPTS[a1];[y]atrim=25:45,asetpts=PTS-STARTPTS,atempo=2[a2];"
                          "[z]atrim=45:75,asetpts=PTS-STARTPTS[a3];[a1][a2][a3]concat=n=3:v=0:a=1[s]";
    const QStringList args = QStringList { "-i", take(), "-f", "lavfi", "-i",
                                 "gradients=s=1920x1080:r=30:c0=0x5c33d9:c1=0xd959cc:n=2:d=0.03", "-filter_complex", graph,
                                 "-map", "[v]", "-map", "[s]", "-t", "60" }
        + encoderSettings + QStringList { theirsPath(cores) };
    return onCores(cores, [&] { return kestrine::bench::measureFfmpeg(args); });
}

// The encoder alone: our output's picture encoded again with the same settings.
kestrine::bench::ProcessCost encodeOnly(int cores)
{
    QStringList video;
    for (int i = 0; i < encoderSettings.size(); i += 2)
        if (!encoderSettings[i].contains(":a") && encoderSettings[i] != "-ar" && encoderSettings[i] != "-ac")
            video << encoderSettings[i] << encoderSettings[i + 1];
    const QStringList args = QStringList { "-i", oursPath(cores), "-map", "0:v" } + video
        + QStringList { folder().filePath(QStringLiteral("encoded-%1.mp4").arg(cores)) };
    return onCores(cores, [&] { return kestrine::bench::measureFfmpeg(args); });
}

// The packets of a movie's first stream of a kind ("v" or "a"), as ffprobe counts them; -1
// when it can't tell.
long long packets(const QString& path, const char* kind)
{
    QProcess p;
    p.start("ffprobe", { "-v", "error", "-select_streams", QStringLiteral("%1:0").arg(kind), "-count_packets", "-show_entries",
                           "stream=nb_read_packets", "-of", "csv=p=0", path });
    if (!p.waitForFinished(120'000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    bool ok = false;
    const long long n = QString::fromUtf8(p.readAllStandardOutput()).trimmed().toLongLong(&ok);
    return ok ? n : -1;
}

// Both exports must have done the whole work: 60 s of pictures at 30 a second, and sound.
bool wholeExport(const QString& path)
{
    const long long frames = packets(path, "v");
    const long long sound = packets(path, "a");
    const bool ok = frames == static_cast<long long>(outputSeconds * 30) && sound > 0;
    if (!ok)
        std::fprintf(stderr, "%s: %lld pictures and %lld sound packets, not a whole export\n", qPrintable(path), frames, sound);
    return ok;
}

// One processor count's three measurements, side by side.
struct Round {
    int cores = 0;
    kestrine::bench::ProcessCost ours, theirs, encoder;
    bool oursRan = false, theirsRan = false, encoderRan = false; // chosen by the command line
    double loadBefore = 0, loadAfter = 0;
};
std::vector<Round> rounds;

Round& roundFor(int cores)
{
    for (Round& r : rounds)
        if (r.cores == cores)
            return r;
    rounds.push_back(Round { cores });
    rounds.back().loadBefore = kestrine::bench::loadAverage();
    return rounds.back();
}

void report(benchmark::State& state, Round& r, const kestrine::bench::ProcessCost& c, const char* failure)
{
    r.loadAfter = kestrine::bench::loadAverage();
    state.SetLabel(std::to_string(state.range(0)) + " processors");
    if (!c.ok) {
        state.SkipWithError(failure);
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
    Round& r = roundFor(int(state.range(0)));
    r.oursRan = true;
    for (auto _ : state)
        r.ours = exportOurs(r.cores);
    if (r.ours.ok && !wholeExport(oursPath(r.cores)))
        r.ours.ok = false;
    report(state, r, r.ours, "the export failed");
}

void BM_FfmpegExport1080pCardEdit(benchmark::State& state)
{
    take();
    Round& r = roundFor(int(state.range(0)));
    r.theirsRan = true;
    for (auto _ : state)
        r.theirs = exportFfmpeg(r.cores);
    if (r.theirs.ok && !wholeExport(theirsPath(r.cores)))
        r.theirs.ok = false;
    report(state, r, r.theirs, "the ffmpeg export failed");
}

void BM_FfmpegEncodeOurOutputOnly(benchmark::State& state)
{
    Round& r = roundFor(int(state.range(0)));
    r.encoderRan = true;
    if (!r.ours.ok) {
        state.SkipWithError("no export of ours to encode");
        return;
    }
    for (auto _ : state)
        r.encoder = encodeOnly(r.cores);
    report(state, r, r.encoder, "the encoder alone failed");
}

void print(const Round& r)
{
    std::printf("\nexport of a 60 s 1080p30 card edit on %d processors (load average %.1f before, %.1f after):\n"
                "                        wall       CPU      peak\n",
        r.cores, r.loadBefore, r.loadAfter);
    const auto line = [](const char* name, const kestrine::bench::ProcessCost& c, bool ran) {
        if (!ran)
            return;
        if (c.ok)
            std::printf("  %-16s %7.1f s %7.1f s %5.0f MiB\n", name, c.seconds, c.cpuSeconds, c.peakMiB);
        else
            std::printf("  %-16s failed\n", name);
    };
    line("ours", r.ours, r.oursRan);
    line("lean ffmpeg", r.theirs, r.theirsRan);
    line("encoder alone", r.encoder, r.encoderRan);
    if (r.ours.ok && r.theirs.ok)
        std::printf("  ffmpeg / ours: wall %.2f, CPU %.2f, peak memory %.2f (the target: each at least 1)\n",
            r.theirs.seconds / r.ours.seconds, r.theirs.cpuSeconds / r.ours.cpuSeconds, r.theirs.peakMiB / r.ours.peakMiB);
    if (r.ours.ok && r.encoder.ok)
        std::printf("  ours / the encoder alone: wall %.2f, CPU %.2f (the target: wall at most 1.15)\n",
            r.ours.seconds / r.encoder.seconds, r.ours.cpuSeconds / r.encoder.cpuSeconds);
}

} // namespace

// bench_export [--cores=N ...] [Google Benchmark's options]: the three runs on each processor
// count asked for (8, 4 and 2 by default; a count above what this process may use runs on
// what it may use, and says so).
int main(int argc, char** argv)
{
    std::vector<int> cores;
    std::vector<char*> rest { argv[0] };
    for (int i = 1; i < argc; ++i) {
        if (const char* value = kestrine::bench::optionValue(argv[i], "--cores=")) {
            const int n = std::atoi(value);
            if (n < 1) {
                std::fprintf(stderr, "--cores= takes a number of processors\n");
                return 1;
            }
            cores.push_back(n);
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (cores.empty())
        cores = { 8, 4, 2 };
    for (int& c : cores)
        c = kestrine::bench::usableCores(c);
    std::sort(cores.begin(), cores.end(), std::greater<>());
    cores.erase(std::unique(cores.begin(), cores.end()), cores.end());
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        return 1;
    // Ours, the peer and the encoder alone one after the other on each count, so that the three
    // are measured in the same period of a shared machine.
    using Benchmark = void (*)(benchmark::State&);
    const std::pair<const char*, Benchmark> runs[] = { { "BM_Export1080pCardEdit", BM_Export1080pCardEdit },
        { "BM_FfmpegExport1080pCardEdit", BM_FfmpegExport1080pCardEdit },
        { "BM_FfmpegEncodeOurOutputOnly", BM_FfmpegEncodeOurOutputOnly } };
    for (int c : cores)
        for (const auto& [name, function] : runs)
            benchmark::RegisterBenchmark(name, function)->Arg(c)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
    const int status = kestrine::bench::runBenchmarks();
    benchmark::Shutdown();
    for (const Round& r : rounds)
        print(r);
    // Ours must not have bought its speed with a picture a person could tell apart.
    const PictureCheck check = pictureCheck();
    const bool sameLook = check.ok && check.ssimAll >= 0.999;
    if (check.ok)
        std::printf("\nour card frames against the same drawn wholly through float pixels: SSIM Y %.6f, all %.6f, "
                    "codes at most %d apart (the target: at least 0.999); %.1f %% of the card resampled plane by plane, "
                    "%.1f %% from bytes\n",
            check.ssimY, check.ssimAll, check.largest, 100.0 * check.planeShare, 100.0 * check.byteShare);
    const bool failed = std::any_of(rounds.begin(), rounds.end(),
        [](const Round& r) { return (r.oursRan && !r.ours.ok) || (r.theirsRan && !r.theirs.ok) || (r.encoderRan && !r.encoder.ok); });
    return (status != 0 || failed || !sameLook) ? 1 : 0;
}
