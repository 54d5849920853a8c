/*
 * Carries signals out of the handler, where few functions may be called, through a socket pair:
 * onSignal() writes a byte to one end, and the notifier on the other has readSignals() emit
 * received() for each byte.
 */
#include "app/shell/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrine {

namespace {

constexpr int carried[] = { SIGTERM, SIGINT, SIGHUP };

// The socket end the handler writes to; -1 when no instance lives.
volatile sig_atomic_t writeEnd = -1;

void onSignal(int signal)
{
    // The signal may interrupt code that has yet to read errno, which write() can change.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full socket drops the byte: enough signals are already waiting.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &number, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sockets_) != 0)
        return;
    // Set before the handlers are installed, so that none writes to -1.
    writeEnd = sockets_[0];
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int k = 0; k < 3; ++k)
        ::sigaction(carried[k], &action, &former_[k]);
    notifier_ = new QSocketNotifier(sockets_[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readSignals);
}

TerminationSignals::~TerminationSignals()
{
    if (sockets_[0] < 0)
        return;
    // The former handlers return before the sockets close.
    for (int k = 0; k < 3; ++k)
        ::sigaction(carried[k], &former_[k], nullptr);
    writeEnd = -1;
    delete notifier_;
    ::close(sockets_[0]);
    ::close(sockets_[1]);
}

void TerminationSignals::readSignals()
{
    // Twenty waiting bytes come as 16 and 4; the next read finds the non-blocking socket empty,
    // gives -1 and ends the loop.
    unsigned char numbers[16];
    for (;;) {
        const ssize_t n = ::read(sockets_[1], numbers, sizeof numbers);
        if (n <= 0)
            return;
        for (ssize_t k = 0; k < n; ++k)
            emit received(numbers[k]);
    }
}

} // namespace kestrine
