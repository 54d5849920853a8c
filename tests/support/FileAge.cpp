/*
 * Creates files and moves their timestamps into the past, by setting access and modification time
 * to the present less the age, in whole seconds.
 */
#include "support/FileAge.h"

#include "platform/foundation/FileNames.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>

namespace kestrine::test {

void setAge(const QString& path, std::chrono::seconds age)
{
    const std::time_t then = std::time(nullptr) - std::time_t(age.count());
    const timespec times[2] = { { then, 0 }, { then, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, platform::FileNames::encode(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString() << ": " << std::strerror(errno);
}

void writeAgedFile(const QString& path, std::chrono::seconds age, const QByteArray& content)
{
    {
        // The inner scope closes the file first, since a buffered write flushed after setAge would
        // make it new again.
        QFile file(path);
        // NewOnly fails on an existing file instead of overwriting it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) << path.toStdString();
        ASSERT_EQ(file.write(content), content.size());
    }
    setAge(path, age);
}

} // namespace kestrine::test
