/*
 * Brings up a chain of child processes, each needing the one before: D-Bus, PipeWire, WirePlumber,
 * then the GStreamer source. Each pid goes into pids_ once its start has succeeded, so a later
 * early return ends it through the destructor.
 */
#include "support/TestCamera.h"

#include "support/ChildProcess.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <functional>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kestrine::test {

namespace {

// Asks up to `tenths` times with 0.1 s between, so the limit grows by the time ready() itself
// takes.
bool waitFor(const std::function<bool()>& ready, int tenths)
{
    for (int i = 0; i < tenths; ++i) {
        if (ready())
            return true;
        QThread::msleep(100);
    }
    return false;
}

bool nodeListed()
{
    QProcess cli;
    cli.start(QStringLiteral("pw-cli"), {QStringLiteral("ls"), QStringLiteral("Node")});
    return cli.waitForFinished(5000) && cli.readAllStandardOutput().contains(TestCamera::name);
}

} // namespace

std::unique_ptr<TestCamera> TestCamera::start()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return nullptr;
    auto camera = std::unique_ptr<TestCamera>(new TestCamera);

    // A D-Bus session of our own: its address comes on the pipe.
    int fds[2];
    if (::pipe(fds) != 0)
        return nullptr;
    // The parent closes its copy of the write end right after this, so that a daemon that dies
    // early gives end of file on the pipe.
    const pid_t bus = startChild({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {.output = fds[1]});
    ::close(fds[1]);
    const std::string address = bus ? readLine(fds[0], 5000) : std::string();
    ::close(fds[0]);
    if (!bus || address.empty())
        return nullptr;
    camera->pids_.push_back(bus);
    // Has to be set before the next children start, since they inherit the environment.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    const pid_t pipewire = startChild({"pipewire"});
    if (!pipewire)
        return nullptr;
    camera->pids_.push_back(pipewire);
    // PipeWire is ready for clients once its socket exists; waits about 10 s.
    if (!waitFor([&] { return QFile::exists(runtime + QStringLiteral("/pipewire-0")); }, 100))
        return nullptr;
    const pid_t manager = startChild({"wireplumber"});
    if (!manager)
        return nullptr;
    camera->pids_.push_back(manager);
    // No spaces in the description: the property list is parsed by words.
    const pid_t source = startChild({"gst-launch-1.0", "videotestsrc", "is-live=true", "pattern=smpte", "!",
                                "video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1", "!", "pipewiresink",
                                "mode=provide",
                                std::string("stream-properties=props,media.class=Video/Source,node.description=") + name});
    if (!source)
        return nullptr;
    camera->pids_.push_back(source);
    if (!waitFor(nodeListed, 150))
        return nullptr;
    return camera;
}

TestCamera::~TestCamera()
{
    // Ends the source first and the bus last, so no process loses one it depends on while still
    // running.
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it)
        endChild(*it);
}

} // namespace kestrine::test
