/*
 * Runs a PulseAudio server with a null sink in a temporary folder, apart from the user's own.
 * PrivatePulseOwner::start makes the folder, launches the server in it and waits until it answers;
 * shared keeps one such server for the whole process, while startOwn hands out separate ones. kill
 * and restart work on the same folder, so the server's address stays the same. Stopping ends the
 * process before its folder is removed.
 */
#include "support/PrivatePulse.h"

#include "support/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <cstdlib>
#include <memory>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kestrine::test {

namespace {

// Whether `server` answers.
bool answers(const QString& server)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), { QStringLiteral("--server=") + server, QStringLiteral("info") });
    return pactl.waitForFinished(5000) && pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
}

} // namespace

struct PrivatePulseOwner {
    std::unique_ptr<PrivatePulse> pulse;
    ~PrivatePulseOwner()
    {
        if (pulse)
            stop(*pulse);
    }
    static void stop(const PrivatePulse& p)
    {
        endChild(p.pid_);
        QDir(p.folder_).removeRecursively();
    }
    static std::unique_ptr<PrivatePulse> start();
};

PrivatePulse::PrivatePulse(QString folder, int pid)
    : folder_(std::move(folder))
    , server_(QStringLiteral("unix:") + folder_ + QStringLiteral("/native"))
    , pid_(pid)
{
}

int PrivatePulse::launch(const QString& folder)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        // The inherited values are left out so that the two added below are the only ones.
        if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_RUNTIME_DIR=", 0) != 0)
            env.push_back(entry);
    }
    const std::string place = QFile::encodeName(folder).toStdString();
    env.push_back("HOME=" + place);
    env.push_back("XDG_RUNTIME_DIR=" + place);
    // Its warnings (running as root, no D-Bus) would only clutter the test's output; it ends
    // with the test program, even one that crashed.
    const pid_t pid = startChild({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-n",
                                  "--load=module-native-protocol-unix socket=" + place + "/native auth-anonymous=1",
                                  "--load=module-null-sink sink_name=test_sink rate=48000"},
                                 {.environment = env, .deathSignal = SIGTERM});
    return pid > 0 ? int(pid) : 0;
}

bool PrivatePulse::waitUntilUp() const
{
    // Up to 10 s for the server to come up.
    for (int k = 0; k < 100; ++k) {
        // The cheap check for the socket file comes first, so pactl is not run before there is
        // anything to reach.
        if (QFile::exists(folder_ + QStringLiteral("/native")) && answers(server_))
            return true;
        QThread::msleep(100);
    }
    return false;
}

std::unique_ptr<PrivatePulse> PrivatePulseOwner::start()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
        return nullptr;
    // A short path: a socket's path has a small limit.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/kpulse-XXXXXX"));
    // mkdtemp writes the real name over the X characters in pattern, which is why the folder is
    // read back from it below.
    if (!::mkdtemp(pattern.data()))
        return nullptr;
    const int pid = PrivatePulse::launch(QFile::decodeName(pattern));
    if (pid <= 0) {
        QDir(QFile::decodeName(pattern)).removeRecursively();
        return nullptr;
    }
    auto pulse = std::unique_ptr<PrivatePulse>(new PrivatePulse(QFile::decodeName(pattern), pid));
    if (pulse->waitUntilUp())
        return pulse;
    stop(*pulse);
    return nullptr;
}

PrivatePulse* PrivatePulse::shared()
{
    static PrivatePulseOwner owner;
    // Runs once, and a failed start is remembered too: later calls return null without trying
    // again. After a good start, PULSE_SERVER steers clients in this process, and children that
    // inherit its environment, to this server.
    static const bool started = [] {
        owner.pulse = PrivatePulseOwner::start();
        if (owner.pulse)
            setenv("PULSE_SERVER", owner.pulse->server_.toLocal8Bit().constData(), 1);
        return true;
    }();
    (void)started;
    return owner.pulse.get();
}

std::shared_ptr<PrivatePulse> PrivatePulse::startOwn()
{
    std::unique_ptr<PrivatePulse> pulse = PrivatePulseOwner::start();
    if (!pulse)
        return nullptr;
    // The deleter stops the server and removes its folder when the last holder lets go.
    return std::shared_ptr<PrivatePulse>(pulse.release(), [](PrivatePulse* p) {
        PrivatePulseOwner::stop(*p);
        delete p;
    });
}

void PrivatePulse::kill()
{
    // The child is reaped before pid_ becomes 0, the value restart takes to mean that no server
    // runs; the folder stays for it.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
}

bool PrivatePulse::restart()
{
    if (pid_ > 0)
        return false;
    // The killed server's socket is still there and would answer no one.
    QFile::remove(folder_ + QStringLiteral("/native"));
    pid_ = launch(folder_);
    return pid_ > 0 && waitUntilUp();
}

// Just the exact value 1 counts; unset or anything else gives false.
bool missingComponentFails() { return qEnvironmentVariable("KESTRINE_CI") == QLatin1String("1"); }

} // namespace kestrine::test
