// The editor model on a one-hour recording with its project (a small picture: 320 × 180 screen,
// 160 × 90 camera, 30 fps, a microphone track, the pointer drawn apart, a click zoom every 20 s;
// made once and kept in the build folder):
//
// - opening it to the first redrawn frame in the player, the 0.12 s rebuild delay included
//   (target under 1 s), with the film strip and the waveform reported apart; and the editor
//   window over it, to its first painted picture, with the longest main-thread stall;
// - an edit there with 200 edits in place: the main thread's share (assignment, change hooks,
//   copies; target well under 1 ms), then the preparation on the opened movie and the player's
//   item replacement (target under 16 ms together), beside a preparation that opens the movie
//   file again as it did before;
// - saving the edits of 200 and 2,000 items: the main thread's share (taking the values; target
//   under 1 ms), the encoding and the atomic write, apart.
// - the editing operations with 200 edits and with 1,000 items of every kind: snapPoints,
//   updateCut, updateZoom, updateBlur and split per call, the undo commit's comparison, one
//   undo with its apply (target under 1 ms each), and the rebuild after an edit with 1,000 of
//   each (target under 16 ms with the operation);
// - the pads' stills of a 1080p movie and of a 1080p recording, from the selection to the
//   published picture (aim: well under a quarter of a second);
// - a step of the look card's padding slider in the editor, from the slider through the binding
//   and the look override until editsChanged() has returned (median and 99th percentile);
// - what is read on every keystroke and redraw: the command table with a part selected on 1,000
//   items of every kind, and the current preset among 100 (target under 1 ms each).
//
// The machine is shared with other builds: each result carries the load average when it ran.
#include "BenchMain.h"
#include "BenchTake.h"
#include "app/editor/EditorModel.h"
#include "app/editor/EditorView.h"
#include "app/looks/EditorLookControls.h"
#include "app/kit/DoubleSlider.h"
#include "app/shell/EditorWindow.h"
#include "app/kit/PlayerView.h"
#include "core/look/CameraPath.h"
#include "core/look/CursorMotion.h"
#include "core/project/RecordingProject.h"
#include "core/render/VideoEditorPrepare.h"
#include "platform/foundation/FileOps.h"
#include "platform/media/AssetWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QApplication>
#include <QTimer>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace kestrine;
namespace media = kestrine::platform::media;
namespace image = kestrine::platform::image;

namespace {

// The hour, small.
const bench::Take hour{QStringLiteral("editor-hour"), QStringLiteral("Hour take"), 320, 180, 160, 90, 3600, 60'000};
// Ten seconds at 1080p, for the pads' stills.
const bench::Take fullHD{QStringLiteral("editor-1080p"), QStringLiteral("Full HD take"), 1920, 1080, 640, 360, 10, 4'000'000};

QString moviePath(const bench::Take& take = hour) { return bench::takeMovie(take); }

std::string loadLabel()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    const QByteArray load = file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0) : QByteArray("?");
    return "load " + load.toStdString() + " on " + std::to_string(QThread::idealThreadCount()) + " cpus";
}

// The take, written once: later runs find it complete in the build folder.
bool makeTake(const bench::Take& take = hour) { return bench::writeTake(take); }

bool waitFor(const std::function<bool()>& done, double seconds = 120)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// No saved edits from an earlier run: every opening is a first one.
void forgetEdits() { QFile::remove(EditDecisions::url(moviePath())); }

std::vector<CutRange> cuts(int n, double shift = 0)
{
    std::vector<CutRange> out;
    for (int i = 0; i < n; ++i)
        out.push_back({QUuid::createUuid(), 5 + i * 17.0 + shift, 6 + i * 17.0 + shift});
    return out;
}

// 200 edits: 80 cuts, 40 speed ranges, 40 blurs, 40 zooms over the hour.
void twoHundredEdits(EditorModel& model)
{
    model.setCuts(cuts(80));
    std::vector<SpeedRange> speeds;
    std::vector<BlurRegion> blurs;
    std::vector<ZoomSegment> zooms;
    for (int i = 0; i < 40; ++i) {
        speeds.push_back({QUuid::createUuid(), 1500 + i * 20.0, 1510 + i * 20.0, 2});
        blurs.push_back({QUuid::createUuid(), 100 + i * 60.0, 110 + i * 60.0, QRectF(0.1, 0.1, 0.3, 0.1),
                         BlurRegion::Style::blur, std::nullopt});
        zooms.push_back({QUuid::createUuid(), 12 + i * 85.0, 15 + i * 85.0, 2, QPointF(0.4, 0.5)});
    }
    model.setSpeeds(speeds);
    model.setBlurs(blurs);
    model.setZooms(zooms);
}

void BM_OpenToFirstRedrawnFrame(benchmark::State& state)
{
    if (!makeTake()) {
        state.SkipWithError("the take could not be written");
        return;
    }
    double firstFrame = 0, strip = 0, wave = 0;
    for (auto _ : state) {
        forgetEdits();
        QElapsedTimer clock;
        clock.start();
        auto model = EditorModel::open(moviePath());
        media::Player* player = model->player();
        double frameAt = -1, stripAt = -1, waveAt = -1;
        const bool ok = waitFor([&] {
            if (frameAt < 0 && model->studio() && model->prepared() && player->currentItem()
                && player->currentItem()->asset == model->prepared()->asset && player->currentFrame().buffer)
                frameAt = clock.nsecsElapsed() / 1e9;
            if (stripAt < 0 && !model->thumbnails().empty())
                stripAt = clock.nsecsElapsed() / 1e9;
            if (waveAt < 0 && !model->waveform().empty())
                waveAt = clock.nsecsElapsed() / 1e9;
            return frameAt >= 0 && stripAt >= 0 && waveAt >= 0;
        });
        if (!ok) {
            state.SkipWithError("the take did not open");
            return;
        }
        state.SetIterationTime(frameAt);
        firstFrame += frameAt;
        strip += stripAt;
        wave += waveAt;
    }
    const double n = double(state.iterations());
    state.counters["first_frame_s"] = firstFrame / n;
    state.counters["film_strip_s"] = strip / n;
    state.counters["waveform_s"] = wave / n;
    state.SetLabel(loadLabel() + ", target: first frame under 1 s");
}
BENCHMARK(BM_OpenToFirstRedrawnFrame)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The editor window on the same take: from the model's opening to the window painted with the
// duration known and the player's first picture shown; the counter stall_ms is the longest the
// main thread went without handling its events (a 1 ms timer's largest gap).
void BM_WindowOpenToFirstPicture(benchmark::State& state)
{
    if (!makeTake()) {
        state.SkipWithError("the take could not be written");
        return;
    }
    double stall = 0;
    for (auto _ : state) {
        forgetEdits();
        QElapsedTimer clock;
        clock.start();
        QElapsedTimer sinceTick;
        sinceTick.start();
        double longest = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        ticker.start(1);
        auto view = std::make_unique<EditorView>(EditorModel::open(moviePath()));
        view->resize(EditorWindow::defaultWidth, EditorWindow::defaultHeight);
        view->show();
        EditorModel* model = view->model();
        const bool ok = waitFor([&] {
            return model->duration() > 0 && view->playerView()->shownTime().has_value();
        });
        view->repaint();
        const double at = clock.nsecsElapsed() / 1e9;
        ticker.stop();
        if (!ok) {
            state.SkipWithError("the window did not show the take");
            return;
        }
        state.SetIterationTime(at);
        stall = std::max(stall, longest);
        view.reset();
    }
    state.counters["stall_ms"] = stall;
    state.SetLabel(loadLabel() + ", target: under 1 s");
}
BENCHMARK(BM_WindowOpenToFirstPicture)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The model open with 200 edits, its preview rebuilt.
std::shared_ptr<EditorModel>& editedModel()
{
    static std::shared_ptr<EditorModel> model;
    if (!model && makeTake()) {
        forgetEdits();
        model = EditorModel::open(moviePath());
        waitFor([&] { return model->studio() && model->duration() > 0 && !model->waveform().empty(); });
        twoHundredEdits(*model);
        waitFor([&] { return model->prepared() && model->prepared()->isEditedCopy; });
    }
    return model;
}

// One step of the padding slider of the editor's look controls, timed until editsChanged() has
// returned (setting the look runs it last): the binding, the look override and the change hooks
// (the rebuild and the save they schedule come later and are not timed here).
void BM_EditorLookSliderStep(benchmark::State& state)
{
    auto& model = editedModel();
    if (!model) {
        state.SkipWithError("the take did not open");
        return;
    }
    BackgroundControls controls(model.get());
    int changes = 0;
    const auto connection = QObject::connect(model.get(), &EditorModel::lookChanged, model.get(), [&] { ++changes; });
    std::vector<double> steps;
    int i = 0;
    for (auto _ : state) {
        const int before = changes;
        const auto began = std::chrono::steady_clock::now();
        controls.picker()->padding()->slider()->moveTo(0.05 + 0.001 * (i++ % 100));
        const auto returned = std::chrono::steady_clock::now();
        if (changes == before) {
            state.SkipWithError("the step changed no edit");
            break;
        }
        const double ms = std::chrono::duration<double, std::milli>(returned - began).count();
        steps.push_back(ms);
        state.SetIterationTime(ms / 1000);
        if (i % 32 == 0)
            QCoreApplication::processEvents(); // the timers the hooks replaced go
    }
    QObject::disconnect(connection);
    if (steps.empty())
        return;
    std::sort(steps.begin(), steps.end());
    state.counters["median_ms"] = steps[steps.size() / 2];
    state.counters["p99_ms"] = steps[std::min(steps.size() - 1, steps.size() * 99 / 100)];
    state.SetLabel(loadLabel() + ", 200 edits");
}
BENCHMARK(BM_EditorLookSliderStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

void BM_EditMainThreadShare(benchmark::State& state)
{
    auto& model = editedModel();
    if (!model) {
        state.SkipWithError("the take did not open");
        return;
    }
    int i = 0;
    for (auto _ : state)
        model->setCuts(cuts(80, (++i % 2) * 0.25)); // assignment, hooks: rebuild and save scheduled
    state.SetLabel(loadLabel() + ", 200 edits, target well under 1 ms");
}
BENCHMARK(BM_EditMainThreadShare)->Unit(benchmark::kMicrosecond)->MinTime(1);

void prepareAndReplace(benchmark::State& state, bool opened)
{
    auto& model = editedModel();
    if (!model) {
        state.SkipWithError("the take did not open");
        return;
    }
    const EditSettings settings = model->settings();
    const std::shared_ptr<const media::Asset> movie = media::Asset::make(model->url());
    (void)movie->duration();
    media::Player* player = model->player();
    double preparing = 0, replacing = 0, showing = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const VideoEditor::Prepared p =
            VideoEditor::prepare(model->url(), settings, model->studio(), opened ? movie : nullptr);
        const double prepared = clock.nsecsElapsed() / 1e9;
        player->replaceCurrentItem(media::PlayerItem{p.asset, p.videoComposition, p.audioMix, {}, {}});
        const double replaced = clock.nsecsElapsed() / 1e9;
        // The new item's first picture, as the next edit of a person would find it.
        waitFor([&] { return player->currentFrame().buffer != nullptr; });
        const double shown = clock.nsecsElapsed() / 1e9;
        state.SetIterationTime(replaced);
        preparing += prepared;
        replacing += replaced - prepared;
        showing += shown - replaced;
    }
    const double n = double(state.iterations());
    state.counters["prepare_ms"] = 1000 * preparing / n;
    state.counters["replace_ms"] = 1000 * replacing / n;
    state.counters["then_frame_ms"] = 1000 * showing / n;
    state.SetLabel(loadLabel() + (opened ? ", on the opened movie, target under 16 ms" : ", opening the movie file again"));
}

void BM_EditPrepareAndReplace(benchmark::State& state) { prepareAndReplace(state, true); }
BENCHMARK(BM_EditPrepareAndReplace)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_EditPrepareReopeningTheMovie(benchmark::State& state) { prepareAndReplace(state, false); }
BENCHMARK(BM_EditPrepareReopeningTheMovie)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// What an edited copy's preparation of this take adds when the zoom camera's or the drawn
// pointer's inputs changed (the zoom speed, the crop, the pointer's style): each is simulated
// over the whole hour. An edit that leaves them as they were reuses the setup's last ones
// instead; one that changes a zoom makes the camera from the last one
// (camera_after_one_zoom_ms: one zoom in the middle moved).
void BM_PreparationParts(benchmark::State& state)
{
    auto& model = editedModel();
    if (!model) {
        state.SkipWithError("the take did not open");
        return;
    }
    const auto studio = model->studio();
    const auto cursorAt = [&](double t) { return studio->timeline().cursor(t, 0.1); };
    // One zoom in the middle of the hour moved, as a drag on its lane does.
    const std::vector<ZoomSegment> zooms = model->zooms();
    std::vector<ZoomSegment> moved = zooms;
    moved[moved.size() / 2].start += 0.25;
    double camera = 0, pointer = 0, afterOne = 0, afterOneAfresh = 0;
    // The thread's processor time: on a busy machine the wall time includes waiting for a core.
    const auto threadSeconds = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    };
    for (auto _ : state) {
        const double began = threadSeconds();
        const CameraPath path(zooms, studio->duration().seconds(), ZoomSpeed::medium, cursorAt);
        benchmark::DoNotOptimize(path.count());
        const double simulated = threadSeconds() - began;
        const auto cursor = CursorPath::make(studio->timeline(), studio->recordedCursorStyle());
        benchmark::DoNotOptimize(cursor->frames.size());
        const double replayed = threadSeconds() - began;
        const CameraPath next(moved, studio->duration().seconds(), ZoomSpeed::medium, cursorAt, path, zooms);
        benchmark::DoNotOptimize(next.count());
        const double remade = threadSeconds() - began;
        // The same simulated from the start, also beside the path before it, as a rebuild has it.
        const CameraPath fresh(moved, studio->duration().seconds(), ZoomSpeed::medium, cursorAt);
        benchmark::DoNotOptimize(fresh.count());
        afterOneAfresh += threadSeconds() - began - remade;
        state.counters["simulated_share"] = double(next.simulated()) / double(next.count());
        state.SetIterationTime(replayed);
        camera += simulated;
        pointer += replayed - simulated;
        afterOne += remade - replayed;
    }
    const double n = double(state.iterations());
    state.counters["camera_path_ms"] = 1000 * camera / n;
    state.counters["pointer_path_ms"] = 1000 * pointer / n;
    state.counters["camera_after_one_zoom_ms"] = 1000 * afterOne / n;
    state.counters["camera_after_one_zoom_afresh_ms"] = 1000 * afterOneAfresh / n;
    state.SetLabel(loadLabel() + ", both made anew, as after a change of their inputs (main thread's processor time)");
}
BENCHMARK(BM_PreparationParts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Saving edits of `items` items: the values taken on the main thread, then encoded and written.
void BM_SaveEdits(benchmark::State& state)
{
    auto& model = editedModel();
    if (!model) {
        state.SkipWithError("the take did not open");
        return;
    }
    const int items = int(state.range(0));
    model->setCuts(cuts(items / 2));
    std::vector<BlurRegion> blurs;
    for (int i = 0; i < items / 2; ++i)
        blurs.push_back({QUuid::createUuid(), i * 1.5, i * 1.5 + 1, QRectF(0.1, 0.1, 0.3, 0.1), BlurRegion::Style::blur,
                         std::nullopt});
    model->setBlurs(blurs);
    model->setSpeeds({});
    QTemporaryDir dir;
    const QString path = dir.filePath("edits.json");
    double taking = 0, encoding = 0, writing = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const EditDecisions decisions(*model);
        const double taken = clock.nsecsElapsed() / 1e9;
        const QByteArray encoded = decisions.encoded();
        const double made = clock.nsecsElapsed() / 1e9;
        platform::FileOps::writeAtomically(path, encoded);
        const double written = clock.nsecsElapsed() / 1e9;
        state.SetIterationTime(taken);
        taking += taken;
        encoding += made - taken;
        writing += written - made;
        bytes = encoded.size();
    }
    const double n = double(state.iterations());
    state.counters["take_ms"] = 1000 * taking / n;
    state.counters["encode_ms"] = 1000 * encoding / n;
    state.counters["write_ms"] = 1000 * writing / n;
    state.counters["bytes"] = double(bytes);
    state.SetLabel(loadLabel() + ", main thread's share timed, target under 1 ms");
}
BENCHMARK(BM_SaveEdits)->Arg(200)->Arg(2000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(30);

// ---- Editing operations on the main thread ----------------------------------------------------

// `each` items of every kind spread over the hour, or the 200 edits above for 0.
void fillEdits(EditorModel& model, int each)
{
    if (each == 0) {
        twoHundredEdits(model);
        model.setSplits({});
        model.setHiddenCursor({});
        return;
    }
    const double step = 3590.0 / each;
    std::vector<CutRange> cuts;
    std::vector<SpeedRange> speeds;
    std::vector<BlurRegion> blurs;
    std::vector<ZoomSegment> zooms;
    std::vector<TimeRange> hidden;
    std::vector<double> splits;
    for (int i = 0; i < each; ++i) {
        const double t = 5 + i * step;
        cuts.push_back({QUuid::createUuid(), t, t + step * 0.1});
        speeds.push_back({QUuid::createUuid(), t + step * 0.2, t + step * 0.5, 2});
        blurs.push_back({QUuid::createUuid(), t, t + step * 0.6, QRectF(0.1, 0.1, 0.3, 0.1), BlurRegion::Style::blur,
                         std::nullopt});
        zooms.push_back({QUuid::createUuid(), t + step * 0.5, t + step * 0.9, 2, QPointF(0.4, 0.5)});
        hidden.push_back({QUuid::createUuid(), t + step * 0.6, t + step * 0.7});
        splits.push_back(t + step * 0.95);
    }
    model.setCuts(cuts);
    model.setSpeeds(speeds);
    model.setBlurs(blurs);
    model.setZooms(zooms);
    model.setHiddenCursor(hidden);
    model.setSplits(splits);
}

enum EditingCall { snapPointsCall, updateCutCall, updateZoomCall, updateBlurCall, splitCall, commitCompareCall, undoCall };
const char* const callNames[] = {"snapPoints", "updateCut", "updateZoom", "updateBlur", "split", "commit comparison",
                                 "undo with its apply"};

// One call of an operation on the main thread, hooks included (the rebuild, save and undo step
// they schedule come later and are not timed here).
void BM_EditingCall(benchmark::State& state)
{
    auto& model = editedModel();
    if (!model) {
        state.SkipWithError("the take did not open");
        return;
    }
    const auto call = EditingCall(state.range(0));
    const int each = int(state.range(1));
    fillEdits(*model, each);
    model->setSelectedPart(std::nullopt);
    const std::size_t middle = model->cuts().size() / 2;
    const QUuid cut = model->cuts()[middle].id;
    const QUuid zoom = model->zooms()[model->zooms().size() / 2].id;
    const QUuid blur = model->blurs()[model->blurs().size() / 2].id;
    const SpeedRange speed = model->speeds()[model->speeds().size() / 2];
    const std::vector<SpeedRange> speeds = model->speeds();
    const EditorModel::EditSnapshot snapshot = model->snapshot();
    if (call == undoCall) {
        model->setMicVolume(0.5f); // a step to undo and redo
        model->undo();
        model->redo();
    }
    double total = 0, processor = 0;
    int n = 0;
    // The main thread's own processor time too: on a busy machine the wall time includes
    // waiting for a core.
    const auto threadSeconds = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    };
    for (auto _ : state) {
        const bool odd = ++n % 2;
        if (call == splitCall) {
            model->setSpeeds(speeds);
            model->setSelectedSpeedID(speed.id);
            model->seek((speed.start + speed.end) / 2);
        }
        const double cpuBegan = threadSeconds();
        const auto began = std::chrono::steady_clock::now();
        switch (call) {
        case snapPointsCall: benchmark::DoNotOptimize(model->snapPoints(cut)); break;
        case updateCutCall: model->updateCut(cut, model->cuts()[middle].start + (odd ? 0.1 : -0.1), model->cuts()[middle].end); break;
        case updateZoomCall: model->updateZoom(zoom, [odd](ZoomSegment& z) { z.start += odd ? 0.1 : -0.1; }); break;
        case updateBlurCall: model->updateBlur(blur, [odd](BlurRegion& b) { b.rect.translate(odd ? 0.01 : -0.01, 0); }); break;
        case splitCall: model->split(); break;
        case commitCompareCall: benchmark::DoNotOptimize(model->snapshot() == snapshot); break;
        case undoCall: odd ? model->undo() : model->redo(); break;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        processor += threadSeconds() - cpuBegan;
        state.SetIterationTime(seconds);
        total += seconds;
        if (n % 32 == 0)
            QCoreApplication::processEvents(); // the timers the hooks replaced go
    }
    state.counters["ms"] = 1000 * total / n;
    state.counters["cpu_ms"] = 1000 * processor / n;
    state.SetLabel(loadLabel() + ", " + callNames[call] + (each ? ", 1,000 of each kind" : ", 200 edits")
                   + ", target under 1 ms");
}
BENCHMARK(BM_EditingCall)
    ->ArgsProduct({{snapPointsCall, updateCutCall, updateZoomCall, updateBlurCall, splitCall, commitCompareCall, undoCall},
                   {0, 1000}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);

// The rebuild after an edit with 1,000 items of every kind (the 200 edits: BM_EditPrepareAndReplace).
void BM_EditPrepareAndReplaceThousands(benchmark::State& state)
{
    auto& model = editedModel();
    if (model)
        fillEdits(*model, 1000);
    prepareAndReplace(state, true);
}
BENCHMARK(BM_EditPrepareAndReplaceThousands)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// ---- Pad stills -------------------------------------------------------------------------------

// From selecting a zoom (a blur) to its still published on the pad, alternating between two items
// far apart so each selection loads: a 1080p movie, and a 1080p recording with its project.
void BM_PadStill(benchmark::State& state)
{
    const bool studio = state.range(0) != 0;
    const bool aim = state.range(1) != 0;
    if (!makeTake(fullHD)) {
        state.SkipWithError("the take could not be written");
        return;
    }
    // The recorded movie alone, away from its project, is a plain 1080p movie.
    const QString plain = bench::takeFolder(fullHD) + QStringLiteral("/plain/Full HD movie.mov");
    if (!QFile::exists(plain)) {
        QDir().mkpath(QFileInfo(plain).path());
        QFile::copy(moviePath(fullHD), plain);
    }
    auto model = EditorModel::open(studio ? moviePath(fullHD) : plain);
    if (!waitFor([&] { return model->duration() > 0 && (!studio || model->studio()); })) {
        state.SkipWithError("the movie did not open");
        return;
    }
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    model->setZooms({{a, 1, 4, 2, std::nullopt}, {b, 6, 9, 2, std::nullopt}});
    model->setBlurs({{a, 1, 4, QRectF(0.1, 0.1, 0.3, 0.1), BlurRegion::Style::blur, std::nullopt},
                     {b, 6, 9, QRectF(0.1, 0.1, 0.3, 0.1), BlurRegion::Style::blur, std::nullopt}});
    // The opening's film strip and waveform and the rebuild after these edits are done: only the
    // stills run while timed.
    waitFor([&] { return !model->waveform().empty() && model->prepared(); });
    bool published = false;
    QObject::connect(model.get(), aim ? &EditorModel::aimImageChanged : &EditorModel::blurImageChanged, model.get(),
                     [&] { published = (aim ? model->aimImage() : model->blurImage()).has_value(); });
    int n = 0;
    QSize size;
    for (auto _ : state) {
        const QUuid item = ++n % 2 ? a : b;
        published = false;
        const auto began = std::chrono::steady_clock::now();
        aim ? model->setSelectedZoomID(item) : model->setSelectedBlurID(item);
        if (!waitFor([&] { return published; }, 10)) {
            state.SkipWithError("no still came");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        const auto& still = aim ? model->aimImage() : model->blurImage();
        size = QSize(still->width(), still->height());
    }
    state.SetLabel(loadLabel() + (studio ? ", 1080p recording" : ", 1080p movie") + (aim ? ", aim pad " : ", blur pad ")
                   + std::to_string(size.width()) + "x" + std::to_string(size.height()) + ", aim: well under 250 ms");
}
BENCHMARK(BM_PadStill)->ArgsProduct({{0, 1}, {1, 0}})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// ---- Read on every keystroke and redraw ----------------------------------------------------------

// The command table with a part selected (every row: the drawn pointer's, the crop's and the five
// part rows) on a model of 1,000 items of every kind.
void BM_CommandTable(benchmark::State& state)
{
    auto& model = editedModel();
    if (!model) {
        state.SkipWithError("the take did not open");
        return;
    }
    fillEdits(*model, 1000);
    model->setSelectedPart(ClipParts::ClosedRange{1800, 1801});
    std::size_t rows = 0;
    for (auto _ : state) {
        const std::vector<EditorModel::Command> table = model->commands();
        rows = table.size();
        benchmark::DoNotOptimize(table.data());
    }
    state.counters["rows"] = double(rows);
    state.SetLabel(loadLabel() + ", 1,000 of each kind, a part selected, target under 1 ms");
}
BENCHMARK(BM_CommandTable)->Unit(benchmark::kMicrosecond)->MinTime(1);

// The current preset among 100, the match last, where the pointer is drawn (looks and pointer
// styles both compared).
void BM_CurrentPreset(benchmark::State& state)
{
    auto& model = editedModel();
    if (!model) {
        state.SkipWithError("the take did not open");
        return;
    }
    const PresetLibrary kept = model->presets();
    PresetLibrary library;
    for (int i = 0; i < 99; ++i)
        library.presets.push_back({QUuid::createUuid(), QStringLiteral("Look %1").arg(i),
                                   LookStyle{BackgroundKind::gradient(i % 8), CardStyle{0.01 * i, 0.025, 0.55, false},
                                             ZoomSpeed::medium, MotionBlur::medium},
                                   model->cursorStyle()});
    library.presets.push_back({QUuid::createUuid(), QStringLiteral("This one"), model->lookStyle(), model->cursorStyle()});
    model->setPresets(library);
    bool found = false;
    for (auto _ : state) {
        const std::optional<LookPreset> current = model->currentPreset();
        found = current.has_value();
        benchmark::DoNotOptimize(current);
    }
    model->setPresets(kept);
    if (!found)
        state.SkipWithError("the last preset did not match");
    state.SetLabel(loadLabel() + ", 100 presets, target under 1 ms");
}
BENCHMARK(BM_CurrentPreset)->Unit(benchmark::kMicrosecond)->MinTime(1);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int status = kestrine::bench::runBenchmarks();
    benchmark::Shutdown();
    editedModel().reset();
    return status;
}
