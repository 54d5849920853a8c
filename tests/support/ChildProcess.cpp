/*
 * Runs helper programs through fork and execve, stops them again and reads what they print. The
 * pid from startChild goes to endChild, which also reaps the process; a 0 from a failed start may
 * be passed on as it is. readLine only reads from the descriptor and leaves closing it to the
 * caller.
 */
#include "support/ChildProcess.h"

#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kestrine::test {

pid_t startChild(std::vector<std::string> arguments, const ChildOptions& options)
{
    if (arguments.empty())
        return 0;
    const QString found = QStandardPaths::findExecutable(QString::fromStdString(arguments[0]));
    if (found.isEmpty())
        return 0;
    arguments[0] = QFile::encodeName(found).toStdString();
    // These pointers lead into the strings of `arguments`, which must not change from here on.
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = options.environment;
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0)
        return 0;
    // A failed execve shows only as exit status 127, because the parent has its pid already.
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, options.deathSignal);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(options.output >= 0 ? options.output : null, 1);
        ::dup2(null, 2);
        ::execve(argv[0], argv.data(), environment.empty() ? environ : envp.data());
        ::_exit(127);
    }
    return pid;
}

void endChild(pid_t pid, int milliseconds)
{
    // kill would take 0 as the whole process group and -1 as every process it may signal.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int waited = 0; waited < milliseconds; waited += 10) {
        // Nonzero is either the reaped pid or -1 for a pid that is no child any more.
        if (::waitpid(pid, nullptr, WNOHANG) != 0)
            return;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

std::string readLine(int fd, int milliseconds)
{
    std::string line;
    pollfd p{fd, POLLIN, 0};
    // Single-byte reads leave whatever follows the line feed for the next call.
    while (::poll(&p, 1, milliseconds) > 0) {
        char c;
        if (::read(fd, &c, 1) != 1 || c == '\n')
            break;
        line.push_back(c);
    }
    return line;
}

} // namespace kestrine::test
