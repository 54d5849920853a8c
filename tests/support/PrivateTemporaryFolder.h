#pragma once
// Points the temporary folder (TMPDIR, which QDir::tempPath() reads) at a fresh empty folder
// for as long as it lives, so that a test sees exactly the temporary files it made, whatever
// other tests run at the same time.
#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

namespace kestrine::test {

class PrivateTemporaryFolder {
public:
    explicit PrivateTemporaryFolder(const QString& path);
    ~PrivateTemporaryFolder();
    PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
    PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;

    const QString& path() const { return path_; }
    // The names of what is in it, joined by spaces: empty when nothing is.
    std::string entries() const;

private:
    QString path_;
    std::optional<QByteArray> previous_;
};

} // namespace kestrine::test
