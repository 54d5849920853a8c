#include "SharedDisplayLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kestrine::test {

SharedDisplayLock::SharedDisplayLock(const QString& display)
{
    // A fixed folder, not the test's own temporary one: every test program must meet here.
    QString name = display;
    for (QChar& c : name)
        if (!c.isLetterOrNumber())
            c = u'_';
    const QByteArray path = QStringLiteral("/tmp/kestrine-tests-display%1.lock").arg(name).toLocal8Bit();
    fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0)
        return; // no lock to be had: run anyway, as a lone test would
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

SharedDisplayLock::~SharedDisplayLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace kestrine::test
