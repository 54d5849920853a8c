// The editor window's timeline on a one-hour movie: 48 film-strip frames, 3000 waveform levels
// and 200 blocks spread over the lanes, in a window 1088 points wide (lanes of 1000 points).
//
// BM_TimelineRepaint: the whole timeline painted at once, at timeline scale 1 and 40 (aim: under
//   4 ms; only the visible part of a zoomed timeline is drawn).
// BM_PlayheadStep: the playhead moved by one frame and the window's repaint that follows: the
//   readout and the playhead strips of the ruler and each lane (aim: well under 1 ms).
// BM_Scrub: the player view scrubbing a 1080p movie: the nearest ready picture per drag step
//   (aim: within 50 ms) and the exact frame after it (counter exact_ms).
// BM_ScrubDrag: the same scrubber dragged without a rest, a step every 16 ms: the wait from each
//   step to the next picture shown (aim: within 50 ms; counter max_ms).
//
// On the offscreen platform unless QT_QPA_PLATFORM says otherwise (xcb under Xvfb).
#include "BenchHome.h"
#include "app/editor/EditorModel.h"
#include "app/editor/EditorTimeline.h"
#include "app/editor/EditorView.h"
#include "app/kit/Kit.h"
#include "app/kit/PlayerView.h"
#include "BenchFfmpeg.h"
#include "BenchMain.h"
#include "platform/media/Asset.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace kestrine;

namespace {

struct Window {
    std::shared_ptr<EditorModel> model;
    std::unique_ptr<EditorView> view;
};

Window& window()
{
    static Window w = [] {
        Window made;
        made.model = EditorModel::open(QStringLiteral("/nonexistent/One hour.mov"));
        made.model->loadDemo(3600, 60, 3500, OutputFormat::original, 0.5);
        std::vector<platform::image::Bitmap> frames;
        for (int i = 0; i < EditorModel::thumbnailCount; ++i) {
            QImage frame(107, 60, QImage::Format_RGB32);
            QPainter p(&frame);
            p.fillRect(frame.rect(), QColor::fromHsv(i * 7 % 360, 160, 200));
            p.fillRect(QRect(20 + i % 40, 10, 30, 20), Qt::white);
            p.end();
            frames.push_back(platform::image::Bitmap::fromQImage(frame));
        }
        made.model->setThumbnails(frames);
        std::vector<float> levels(EditorModel::waveformBuckets);
        for (std::size_t i = 0; i < levels.size(); ++i)
            levels[i] = float(0.5 + 0.5 * std::sin(double(i) / 13));
        made.model->setWaveform(levels);
        // 200 blocks: 50 on each of the clip, speed, zoom and blur lanes.
        std::vector<CutRange> cuts;
        std::vector<SpeedRange> speeds;
        std::vector<ZoomSegment> zooms;
        std::vector<BlurRegion> blurs;
        for (int i = 0; i < 50; ++i) {
            const double at = i * 70.0 + 5;
            cuts.push_back({QUuid::createUuid(), at, at + 20});
            speeds.push_back({QUuid::createUuid(), at + 25, at + 45, 2});
            zooms.push_back({QUuid::createUuid(), at, at + 30, 2, QPointF(0.5, 0.5)});
            blurs.push_back({QUuid::createUuid(), at + 10, at + 50, QRectF(0.1, 0.1, 0.2, 0.1), BlurRegion::Style::blur,
                             std::nullopt});
        }
        made.model->setCuts(cuts);
        made.model->setSpeeds(speeds);
        made.model->setZooms(zooms);
        made.model->setBlurs(blurs);
        made.view = std::make_unique<EditorView>(made.model, QImage(1280, 720, QImage::Format_RGB32));
        made.view->resize(1088, 700);
        made.view->show();
        QApplication::processEvents();
        return made;
    }();
    return w;
}

void BM_TimelineRepaint(benchmark::State& state)
{
    Window& w = window();
    w.model->setTimelineScale(double(state.range(0)));
    QApplication::processEvents();
    EditorTimeline* timeline = w.view->timeline();
    QImage target(timeline->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Every lane, the ruler and the labels drawn, as a full repaint does.
        timeline->render(&target);
        state.SetIterationTime(double(timer.nsecsElapsed()) * 1e-9);
    }
    state.SetLabel("lanes " + std::to_string(int(timeline->laneWidth())) + " points, aim under 4 ms");
}
BENCHMARK(BM_TimelineRepaint)->Arg(1)->Arg(40)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);

void BM_PlayheadStep(benchmark::State& state)
{
    Window& w = window();
    w.model->setTimelineScale(1);
    QApplication::processEvents();
    double t = 100;
    for (auto _ : state) {
        t += 1.0 / 30;
        if (t > 3500)
            t = 100;
        QElapsedTimer timer;
        timer.start();
        w.model->setCurrentTime(t);
        QApplication::processEvents();
        state.SetIterationTime(double(timer.nsecsElapsed()) * 1e-9);
    }
    state.SetLabel("aim well under 1 ms");
}
BENCHMARK(BM_PlayheadStep)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1);

// A 1080p movie of 20 s at 30 fps, a key frame every 2 s, made once with the ffmpeg command line.
QString fullHDMovie()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("scrub.mp4"));
        const bool made = bench::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-t", "20", "-c:v",
                                            "libx264", "-g", "60", "-keyint_min", "60", "-sc_threshold", "0",
                                            "-pix_fmt", "yuv420p", file});
        return made ? file : QString();
    }();
    return path;
}

// Runs the event loop, asleep between events, until the condition holds or `limitMs` passed.
void waitUntil(const std::function<bool()>& condition, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (condition() || clock.elapsed() >= limitMs)
            loop.quit();
    });
    tick.start(1);
    if (!condition())
        loop.exec();
}

// The player and its view over the 1080p movie, its first picture shown.
struct ScrubbedPlayer {
    platform::media::Player player;
    std::unique_ptr<PlayerView> view;

    // False, the benchmark skipped, when the movie could not be made.
    bool open(benchmark::State& state)
    {
        const QString movie = fullHDMovie();
        if (movie.isEmpty()) {
            state.SkipWithError("ffmpeg could not make the movie");
            return false;
        }
        player.replaceCurrentItem(
            platform::media::PlayerItem{platform::media::Asset::make(movie), nullptr, std::nullopt, {}, {}});
        view = std::make_unique<PlayerView>(&player);
        view->resize(960, 540);
        view->show();
        waitUntil([&] { return player.currentFrame().buffer != nullptr; }, 10000);
        return true;
    }
};

// Scrubbing the player view over a 1080p movie: each drag step (a time just before a key-frame
// interval's end, the dearest case) timed to the nearest ready picture (aim: within 50 ms) and,
// as the counter exact_ms, to the exact frame.
void BM_Scrub(benchmark::State& state)
{
    ScrubbedPlayer scrubbed;
    if (!scrubbed.open(state))
        return;
    platform::media::Player& player = scrubbed.player;
    PlayerView& view = *scrubbed.view;
    double exactTotal = 0;
    int step = 0;
    for (auto _ : state) {
        // The last frame of a key-frame interval.
        const int wanted = (step++ % 9) * 60 + 59;
        const double target = wanted / 30.0 + 0.001;
        QElapsedTimer timer;
        timer.start();
        double first = -1, exact = -1;
        QMetaObject::Connection c = QObject::connect(&player, &platform::media::Player::frameChanged, [&] {
            const double at = timer.nsecsElapsed() / 1e6;
            if (first < 0)
                first = at;
            if (int(std::lround(player.currentFrame().time.seconds() * 30)) == wanted)
                exact = at;
        });
        view.scrub(target);
        waitUntil([&] { return exact >= 0; }, 10000);
        QObject::disconnect(c);
        state.SetIterationTime(std::max(first, 0.0) / 1e3);
        exactTotal += exact;
    }
    state.counters["exact_ms"] = exactTotal / double(state.iterations());
    state.SetLabel("nearest picture: aim within 50 ms");
}
BENCHMARK(BM_Scrub)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(18);

// Dragging the player view's scrubber over the 1080p movie without a rest: a step every 16 ms
// (a 60 Hz pointer), 0 to 19.8 s and back in 60 steps. Timed: the wait from each step to the
// next picture shown, on average (aim: within 50 ms); counter max_ms: the longest wait.
void BM_ScrubDrag(benchmark::State& state)
{
    ScrubbedPlayer scrubbed;
    if (!scrubbed.open(state))
        return;
    platform::media::Player& player = scrubbed.player;
    PlayerView& view = *scrubbed.view;
    constexpr int steps = 60;
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        std::vector<double> stepAt, shownAt;
        QMetaObject::Connection c = QObject::connect(&player, &platform::media::Player::frameChanged,
                                                     [&] { shownAt.push_back(clock.nsecsElapsed() / 1e6); });
        for (int i = 0; i < steps; ++i) {
            const int along = i < steps / 2 ? i : steps - 1 - i;
            stepAt.push_back(clock.nsecsElapsed() / 1e6);
            view.scrub(19.8 * along / (steps / 2 - 1));
            const double next = stepAt.back() + 16;
            waitUntil([&] { return clock.nsecsElapsed() / 1e6 >= next; }, 1000);
        }
        // The drag rests: its last picture comes.
        waitUntil([&] { return !shownAt.empty() && shownAt.back() > stepAt.back(); }, 10000);
        QObject::disconnect(c);
        double total = 0;
        for (const double at : stepAt) {
            const auto shown = std::lower_bound(shownAt.begin(), shownAt.end(), at);
            const double wait = shown != shownAt.end() ? *shown - at : 10000;
            total += wait;
            longest = std::max(longest, wait);
        }
        state.SetIterationTime(total / steps / 1e3);
        // Let the exact frame of the rest come before the next drag.
        waitUntil([] { return false; }, 500);
    }
    state.counters["max_ms"] = longest;
    state.SetLabel("a picture after each step: aim within 50 ms");
}
BENCHMARK(BM_ScrubDrag)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    bench::moveHomeInto(home.path());
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Animations::setEnabled(false);
    benchmark::Initialize(&argc, argv);
    const int status = kestrine::bench::runBenchmarks();
    benchmark::Shutdown();
    window().view.reset();
    window().model.reset();
    return status;
}
