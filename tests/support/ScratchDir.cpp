/*
 * Removes scratch folders by the bytes of their path and creates files from raw byte paths.
 */
#include "support/ScratchDir.h"

#include "platform/foundation/FileNames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace kestrine::test {

ScratchDir::~ScratchDir()
{
    // std::filesystem takes paths as bytes; the base class then finds nothing left to remove.
    if (isValid() && autoRemove()) {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(platform::FileNames::encode(path()).toStdString(), ignored);
    }
}

void makeFile(const QByteArray& nativePath, const QByteArray& bytes)
{
    // O_EXCL turns an existing file into a test failure instead of writing over it.
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0) << nativePath.toStdString();
    const ssize_t written = ::write(fd, bytes.constData(), std::size_t(bytes.size()));
    ::close(fd);
    ASSERT_EQ(written, bytes.size()) << nativePath.toStdString();
}

} // namespace kestrine::test
