/*
 * Swaps TMPDIR for the given folder on construction and puts the earlier value back on
 * destruction, so nested instances must end in reverse order.
 */
#include "support/PrivateTemporaryFolder.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

namespace kestrine::test {

PrivateTemporaryFolder::PrivateTemporaryFolder(const QString& path)
    : path_(path)
{
    QDir().mkpath(path);
    if (const char* old = std::getenv("TMPDIR"))
        previous_ = QByteArray(old);
    ::setenv("TMPDIR", QFile::encodeName(path).constData(), 1);
}

PrivateTemporaryFolder::~PrivateTemporaryFolder()
{
    // A TMPDIR that was set but empty comes back empty; one that was unset is unset again.
    if (previous_)
        ::setenv("TMPDIR", previous_->constData(), 1);
    else
        ::unsetenv("TMPDIR");
}

std::string PrivateTemporaryFolder::entries() const
{
    return QDir(path_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(u' ').toStdString();
}

} // namespace kestrine::test
