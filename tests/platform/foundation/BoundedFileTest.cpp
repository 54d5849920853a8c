// Files the program reads on its own are read only when they are regular files within a bound:
// a pipe never holds the reader, a device such as /dev/zero never fills its memory.
#include "platform/foundation/BoundedFile.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/image/ImageFile.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrine::platform {
namespace {

using BoundedFile::Refused;

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// What can lie at a path the program reads: each kind made in `dir` under `name`.
enum class Kind { regular, missing, fifo, deviceLink, folder, tooLarge };
struct Case {
    const char* name;
    Kind kind;
    std::optional<Refused> refused;
    bool logged;
};

void make(const QString& path, Kind kind, const QByteArray& bytes)
{
    const QByteArray p = QFile::encodeName(path);
    switch (kind) {
    case Kind::regular:
        write(path, bytes);
        break;
    case Kind::missing:
        break;
    case Kind::fifo:
        ASSERT_EQ(::mkfifo(p.constData(), 0600), 0);
        break;
    case Kind::deviceLink:
        ASSERT_EQ(::symlink("/dev/zero", p.constData()), 0);
        break;
    case Kind::folder:
        ASSERT_TRUE(QDir().mkpath(path));
        break;
    case Kind::tooLarge:
        write(path, QByteArray(1001, 'x'));
        break;
    }
}

const Case cases[] = {
    {"regular", Kind::regular, std::nullopt, false},
    {"missing", Kind::missing, Refused::missing, false},
    {"fifo", Kind::fifo, Refused::notRegular, true},
    {"zero", Kind::deviceLink, Refused::notRegular, true},
    {"folder", Kind::folder, Refused::notRegular, true},
    {"large", Kind::tooLarge, Refused::tooLarge, true},
};

TEST(BoundedFile, ReadsOnlyRegularFilesWithinTheBoundAndLogsEachRefusalOnce)
{
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        make(path, c.kind, "hello");
        const QString what = QStringLiteral("test file %1").arg(QString::fromLatin1(c.name));
        const int before = int(test::logLinesWith(what).size());
        Refused why = Refused::unreadable;
        const auto bytes = BoundedFile::read(path, 1000, what, &why);
        EXPECT_EQ(bytes.has_value(), !c.refused);
        if (c.refused)
            EXPECT_EQ(why, *c.refused);
        else
            EXPECT_EQ(*bytes, QByteArray("hello"));
        EXPECT_EQ(BoundedFile::check(path, 1000), c.refused);
        EXPECT_EQ(int(test::logLinesWith(what).size()) - before, c.logged ? 1 : 0);
    }
    // Exactly the bound is read; a pipe with a writer is still no file to read.
    write(dir.filePath("exact"), QByteArray(1000, 'y'));
    EXPECT_EQ(BoundedFile::read(dir.filePath("exact"), 1000, "exact")->size(), 1000);
}

// The settings file as a pipe or a link to /dev/zero: the settings start empty at once, the
// thing is moved aside with one log line, and new settings are written to a real file.
TEST(BoundedFile, SettingsThatAreNoRegularFileAreMovedAsideAndStartEmpty)
{
    for (const Kind kind : {Kind::fifo, Kind::deviceLink}) {
        QTemporaryDir dir;
        const QString path = dir.filePath("com.kestrine.app.conf");
        make(path, kind, {});
        const int before = int(test::logLinesWith("settings: com.kestrine.app.conf is not a regular file").size());
        {
            UserDefaults settings(path);
            EXPECT_FALSE(settings.value("anything"));
            settings.setBool("written", true);
        }
        EXPECT_EQ(int(test::logLinesWith("settings: com.kestrine.app.conf is not a regular file").size()) - before, 1);
        struct stat st;
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        ASSERT_EQ(::lstat(QFile::encodeName(UserDefaults::damagedCopyPath(path)).constData(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode)); // the pipe or the link, kept as it was
        EXPECT_EQ(UserDefaults(path).value("written")->toString(), QStringLiteral("true"));
    }
}

// A picture named by a look or a project that is a pipe or a device reads as no picture; a
// real one still reads.
TEST(BoundedFile, PicturesAreReadOnlyFromRegularFiles)
{
    QTemporaryDir dir;
    QImage red(4, 3, QImage::Format_RGBA8888);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dir.filePath("real.png")));
    make(dir.filePath("fifo.png"), Kind::fifo, {});
    make(dir.filePath("zero.png"), Kind::deviceLink, {});
    const auto real = image::ImageFile::readFirstPicture(dir.filePath("real.png"));
    EXPECT_EQ(real.width(), 4);
    EXPECT_EQ(real.height(), 3);
    EXPECT_TRUE(image::ImageFile::readFirstPicture(dir.filePath("fifo.png")).isNull());
    EXPECT_TRUE(image::ImageFile::readFirstPicture(dir.filePath("zero.png")).isNull());
}

} // namespace
} // namespace kestrine::platform
