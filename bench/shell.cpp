// The shell's start and its feedback sounds.
//
// BM_StartToMainWindow: from spawning the program to its main window being mapped on the X
// server (DISPLAY), seen by an X client that waits for the MapNotify event, not by polling; 20
// starts; the counter median_ms is their median. Each start runs in a fresh temporary home and is ended with SIGTERM.
//
// BM_FirstPlay / BM_LaterPlay: the time play() takes for a feedback sound that is not loaded yet
// (finding, decoding and opening the output) and for one already loaded (a restart), on the
// default audio output.
//
// Both run against servers of their own: a private Xvfb for the window and a private sound
// server (a null sink) for the sounds, so the figures need neither a desktop nor its sound.
#include "BenchHome.h"
#include "BenchMain.h"
#include "BenchXvfb.h"
#include "app/recorder/Feedback.h"
#include "platform/capture/x11/XcbConnection.h"
#include "platform/foundation/UserDefaults.h"
#include "support/PrivatePulse.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace kestrine;
using Clock = std::chrono::steady_clock;

namespace {

using platform::capture::XcbConnection;
using platform::capture::XcbReply;

// The title of `window`, from WM_NAME.
std::string titleOf(xcb_connection_t* c, xcb_window_t window)
{
    const auto cookie = xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply)
        return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
        std::size_t(xcb_get_property_value_length(reply.get())));
}

// Spawns the program in a fresh home; its process id.
pid_t spawn(const QString& home)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
            env.push_back(entry);
    }
    for (const auto& v : bench::homeVariables)
        env.push_back(std::string(v.name) + "=" + QFile::encodeName(home + v.sub).toStdString());
    bench::prepareHome(home);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = KESTRINE_EXECUTABLE;
    char* argv[] = { path.data(), nullptr };
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execve(path.c_str(), argv, envp.data());
        ::_exit(127);
    }
    return pid;
}

void BM_StartToMainWindow(benchmark::State& state)
{
    auto x = XcbConnection::open();
    if (!x) {
        state.SkipWithError("no X display reachable");
        return;
    }
    xcb_connection_t* c = x->get();
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, x->screen()->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    std::vector<double> times;
    for (auto _ : state) {
        QTemporaryDir home;
        const auto start = Clock::now();
        const pid_t pid = spawn(home.path());
        bool mapped = false;
        // Events until the window titled "Kestrine" is mapped, for at most 20 s.
        while (!mapped && Clock::now() - start < std::chrono::seconds(20)) {
            pollfd fd { xcb_get_file_descriptor(c), POLLIN, 0 };
            ::poll(&fd, 1, 100);
            while (auto* event = xcb_poll_for_event(c)) {
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                    const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                    mapped = titleOf(c, map->window) == "Kestrine";
                }
                std::free(event);
                if (mapped)
                    break;
            }
        }
        const auto end = Clock::now();
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        if (!mapped) {
            state.SkipWithError("the main window was not mapped within 20 s");
            return;
        }
        times.push_back(std::chrono::duration<double>(end - start).count());
        state.SetIterationTime(times.back());
    }
    std::sort(times.begin(), times.end());
    if (!times.empty())
        state.counters["median_ms"] = 1000 * (times[(times.size() - 1) / 2] + times[times.size() / 2]) / 2;
}
BENCHMARK(BM_StartToMainWindow)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// Lets the output take what was started.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Sounds {
    QTemporaryDir dir;
    platform::UserDefaults defaults { dir.filePath("settings.conf") };
};

void BM_FirstPlay(benchmark::State& state)
{
    Sounds s;
    bool first = true;
    for (auto _ : state) {
        Feedback::Player player(Feedback::outputLoader(), Feedback::steadyClock(), s.defaults);
        const auto start = Clock::now();
        const auto sound = player.play(FeedbackSound::recordStart);
        const auto end = Clock::now();
        if (!sound) {
            state.SkipWithError("nothing played: no audio output or no sound theme");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // The process's very first play also connects to the sound server.
        if (std::exchange(first, false))
            state.counters["process_first_ms"] = 1000 * std::chrono::duration<double>(end - start).count();
        spin(300);
    }
}
BENCHMARK(BM_FirstPlay)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_LaterPlay(benchmark::State& state)
{
    Sounds s;
    Feedback::Player player(Feedback::outputLoader(), Feedback::steadyClock(), s.defaults);
    if (!player.play(FeedbackSound::recordStart)) {
        state.SkipWithError("nothing played: no audio output or no sound theme");
        return;
    }
    spin(300);
    for (auto _ : state) {
        const auto start = Clock::now();
        player.play(FeedbackSound::recordStart);
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        spin(300);
    }
}
BENCHMARK(BM_LaterPlay)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    kestrine::bench::Server server(QStringLiteral("1920x1080x24"));
    if (server.display().isEmpty()) {
        std::fprintf(stderr, "no Xvfb: nothing measured\n");
        return 1;
    }
    setenv("DISPLAY", server.display().toUtf8().constData(), 1);
    // The sound server sets PULSE_SERVER for this process and the programs it starts.
    if (!kestrine::test::PrivatePulse::shared()) {
        std::fprintf(stderr, "no PulseAudio server of our own: nothing measured\n");
        return 1;
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int status = kestrine::bench::runBenchmarks();
    benchmark::Shutdown();
    return status;
}
