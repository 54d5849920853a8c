#include "support/TestCamera.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <functional>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace kestrine::test {

namespace {

// Starts `args` with this process's environment; its PID, 0 on failure. With `outputFd`, the
// child's standard output goes to that descriptor.
pid_t spawn(std::vector<std::string> args, int outputFd = -1)
{
    const QString found = QStandardPaths::findExecutable(QString::fromStdString(args[0]));
    if (found.isEmpty())
        return 0;
    args[0] = QFile::encodeName(found).toStdString();
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return 0;
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(outputFd >= 0 ? outputFd : null, 1);
        ::dup2(null, 2);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    return pid;
}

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
    const pid_t bus = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, fds[1]);
    ::close(fds[1]);
    std::string address;
    pollfd p{fds[0], POLLIN, 0};
    while (bus && ::poll(&p, 1, 5000) > 0) {
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        address.push_back(c);
    }
    ::close(fds[0]);
    if (!bus || address.empty())
        return nullptr;
    camera->pids_.push_back(bus);
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    const pid_t pipewire = spawn({"pipewire"});
    if (!pipewire)
        return nullptr;
    camera->pids_.push_back(pipewire);
    if (!waitFor([&] { return QFile::exists(runtime + QStringLiteral("/pipewire-0")); }, 100))
        return nullptr;
    const pid_t manager = spawn({"wireplumber"});
    if (!manager)
        return nullptr;
    camera->pids_.push_back(manager);
    // No spaces in the description: the property list is parsed by words.
    const pid_t source = spawn({"gst-launch-1.0", "videotestsrc", "is-live=true", "pattern=smpte", "!",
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
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
        ::kill(*it, SIGTERM);
        ::waitpid(*it, nullptr, 0);
    }
}

} // namespace kestrine::test
