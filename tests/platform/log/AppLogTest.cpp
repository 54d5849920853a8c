/*
 * Writes lines through the application log, waits for them with flush, and reads the file back
 * from disk to compare whole lines. The fixture gives its tests an empty log folder and deletes it
 * afterwards; the folder is shared state, so two runs with the same home would disturb each other.
 * A log entry is a 21-byte UTC time prefix, the message and a line feed. The exit test does
 * without the fixture: it runs its writes in a child process and reads the result in the parent.
 */
#include "platform/log/AppLog.h"

#include "platform/foundation/UserFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace AppLog = kestrine::AppLog;
namespace UserFolders = kestrine::platform::UserFolders;

// The limit itself is still allowed: a file of 2,000,000 bytes is appended to, and one of
// 2,000,001 bytes is moved aside.
constexpr qint64 rotationSize = 2'000'000;
// Anchored at both ends, so callers must cut the text to the prefix first; a whole log line never
// matches.
const QRegularExpression timePrefix(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ $"));
// Ten characters of date, the T, eight of time, the Z and the space: 10 + 1 + 8 + 1 + 1 = 21.
constexpr int timePrefixLength = 21; // "2026-03-05T14:07:09Z "

QString folder() { return UserFolders::logs(); }
QString oldPath() { return folder() + "/kestrine.old.log"; }

// A file that is missing or cannot be opened reads as empty, so an empty result alone does not
// prove that the file exists.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT here returns from this helper only; the calling test is marked as failed but
// runs on. The bytes are on disk once the helper returns, because the QFile closes as it goes out
// of scope.
void makeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A file of exactly `size` bytes, made without writing megabytes through the log.
void makeFileOfSize(const QString& path, qint64 size)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Growing a file this way fills it with zero bytes, which is what the rotation test compares
    // against.
    ASSERT_TRUE(f.resize(size));
}

class AppLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Lines still queued from an earlier test must land before the folder is deleted, or they
        // would turn up in this test's file.
        AppLog::flush();
        QDir(folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder()));
    }
    void TearDown() override
    {
        // Without the flush a late line could create the folder again after its removal.
        AppLog::flush();
        QDir(folder()).removeRecursively();
    }
};

TEST_F(AppLogTest, FirstWriteCreatesTheFoldersAndOneTimedLine)
{
    EXPECT_EQ(AppLog::url(), QDir::cleanPath(qEnvironmentVariable("HOME")) + "/.local/state/Kestrine/kestrine.log");
    // A fresh account: not even the state home exists yet.
    const QString stateHome = QFileInfo(folder()).path();
    // This removes everything in the state home, not just the log's folder, so the tests must run
    // with a temporary HOME.
    ASSERT_TRUE(QDir(stateHome).removeRecursively());

    // Cut to whole seconds because the stamp has no fraction: a line written at 07:09.7 is stamped
    // 07:09, which would lie before an uncut start time.
    const QDateTime before = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    AppLog::write("recorder: started");
    const QDateTime after = QDateTime::currentDateTimeUtc();
    AppLog::flush();

    const QByteArray text = contents(AppLog::url());
    ASSERT_EQ(text.count('\n'), 1) << text.toStdString();
    EXPECT_TRUE(timePrefix.match(QString::fromUtf8(text.left(timePrefixLength))).hasMatch()) << text.toStdString();
    EXPECT_EQ(text.mid(timePrefixLength), "recorder: started\n");
    // Twenty bytes leave out the space after the Z; the Z is what makes Qt read the time as UTC.
    const QDateTime stamp = QDateTime::fromString(QString::fromUtf8(text.left(20)), Qt::ISODate);
    ASSERT_TRUE(stamp.isValid());
    EXPECT_EQ(stamp.timeSpec(), Qt::UTC);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_FALSE(QFileInfo::exists(oldPath()));
}

TEST_F(AppLogTest, MessagesAreWrittenUnchangedAsUtf8)
{
    // An empty message still gives a line, line feeds inside a message get no prefix of their own,
    // and percent signs must not be taken as format directives.
    const struct { QString message; QByteArray bytes; } cases[] = {
        {"", ""},
        {"first line\nsecond line\r\n\tthird", "first line\nsecond line\r\n\tthird"},
        {QString::fromUtf8("devices: camera \"Caméra de Zoë\" … 100% ok"),
         "devices: camera \"Cam\xC3\xA9ra de Zo\xC3\xAB\" \xE2\x80\xA6 100% ok"},
        {"50% %s %n %d", "50% %s %n %d"},
    };
    QByteArray expectedTail;
    for (const auto& c : cases) {
        // With the earlier case's file gone, everything after the prefix belongs to this message
        // and can be compared whole.
        QFile::remove(AppLog::url());
        AppLog::write(c.message);
        AppLog::flush();
        const QByteArray text = contents(AppLog::url());
        EXPECT_TRUE(timePrefix.match(QString::fromUtf8(text.left(timePrefixLength))).hasMatch());
        EXPECT_EQ(text.mid(timePrefixLength), c.bytes + '\n');
    }
}

TEST_F(AppLogTest, RotatesOnlyPastTwoMillionBytes)
{
    const QByteArray earlierOld = "an earlier rotated file\n";
    // The size is the one found before the new line is added, so a file at the limit may end up
    // larger: 2,000,000 bytes become 2,000,042.
    struct Case {
        const char* what;
        qint64 size;
        bool oldIsFolder;
        bool rotates;
    } const cases[] = {
        {"exactly the limit", rotationSize, false, false},
        {"one byte over", rotationSize + 1, false, true},
        // Neither removing nor replacing a folder works: the line goes into the oversized file.
        {"over, but the old file cannot be replaced", rotationSize + 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left, above all a folder standing at the old file's path.
        QDir(folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder()));
        makeFileOfSize(AppLog::url(), c.size);
        if (c.oldIsFolder) {
            ASSERT_TRUE(QDir().mkpath(oldPath()));
            // A folder with something in it cannot be removed the way an empty one could.
            makeFile(oldPath() + "/inside", "x");
        } else {
            // An old file is already there, so a rotation has to replace it and a write without
            // rotation has to leave it alone.
            makeFile(oldPath(), earlierOld);
        }

        AppLog::write("after the size check");
        AppLog::flush();

        const QByteArray text = contents(AppLog::url());
        if (c.rotates) {
            EXPECT_EQ(QFileInfo(oldPath()).size(), c.size);
            EXPECT_EQ(contents(oldPath()), QByteArray(c.size, '\0'));
            // The message and its line feed are 21 bytes, as long as the prefix by coincidence, so
            // the new file holds 42 bytes.
            EXPECT_EQ(text.size(), timePrefixLength + 21);
            EXPECT_EQ(text.mid(timePrefixLength), "after the size check\n");
        } else {
            EXPECT_EQ(text.size(), c.size + timePrefixLength + 21);
            EXPECT_EQ(text.left(c.size), QByteArray(c.size, '\0'));
            EXPECT_TRUE(text.endsWith(" after the size check\n"));
            if (!c.oldIsFolder) {
                EXPECT_EQ(contents(oldPath()), earlierOld);
            }
        }
    }
}

// Lowers the open-file limit to nothing, so every open fails (root included) until restored.
class NoFileDescriptors {
public:
    NoFileDescriptors()
    {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit none = saved_;
        // Only the soft limit drops. The hard limit stays, which lets a process without privileges
        // raise the soft one again. Descriptors that are already open keep working.
        none.rlim_cur = 0;
        active_ = setrlimit(RLIMIT_NOFILE, &none) == 0;
    }
    ~NoFileDescriptors() { restore(); }
    // May be called twice: the test calls it by hand and the destructor calls it again, when the
    // cleared flag makes it do nothing.
    void restore()
    {
        if (active_)
            setrlimit(RLIMIT_NOFILE, &saved_);
        active_ = false;
    }
    // False if the limit could not be lowered; the test asserts it, as otherwise the write would
    // simply succeed.
    bool active() const { return active_; }

private:
    rlimit saved_{};
    bool active_ = false;
};

TEST_F(AppLogTest, AnExistingFileThatCannotBeOpenedIsNeverTruncated)
{
    const QByteArray kept = "2026-01-01T00:00:00Z an earlier line\n";
    makeFile(AppLog::url(), kept);

    {
        NoFileDescriptors limit;
        ASSERT_TRUE(limit.active());
        AppLog::write("lost while the file cannot be opened");
        // The flush belongs inside the block, so that the attempt to open the file happens while
        // the limit is still in force.
        AppLog::flush();
        limit.restore();
    }
    EXPECT_EQ(contents(AppLog::url()), kept);
    // The failed attempt must not have rotated the file or left another one beside it.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{"kestrine.log"});

    // The next line tries again from the start and is appended.
    AppLog::write("resumed");
    AppLog::flush();
    const QByteArray text = contents(AppLog::url());
    EXPECT_TRUE(text.startsWith(kept));
    EXPECT_EQ(text.mid(kept.size() + timePrefixLength), "resumed\n");
}

TEST_F(AppLogTest, UnwritableFolderLeavesTheFileUnchanged)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind the superuser";
    const QByteArray kept = "2026-01-01T00:00:00Z an earlier line\n";
    makeFile(AppLog::url(), kept);
    QFile::setPermissions(AppLog::url(), QFileDevice::ReadOwner);
    // Without write permission on the folder, nothing in it can be created, renamed or deleted, so
    // the log cannot get round the read-only file by replacing it.
    QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    AppLog::write("lost in a read-only folder");
    AppLog::flush();
    EXPECT_EQ(contents(AppLog::url()), kept);
    // TearDown needs the folder writable again to delete the log. The check above is an EXPECT, so
    // these lines run even when it fails.
    QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(AppLog::url(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(AppLogTest, LinesOfEachThreadKeepTheirOrder)
{
    constexpr int threads = 8, perThread = 300;
    {
        // The jthreads join as the vector is destroyed at the end of the block, so every write has
        // been made before the flush.
        std::vector<std::jthread> writers;
        for (int t = 0; t < threads; ++t)
            writers.emplace_back([t] {
                for (int i = 0; i < perThread; ++i)
                    AppLog::write(QStringLiteral("test: thread %1 line %2").arg(t).arg(i));
            });
    }
    AppLog::flush();

    const QList<QByteArray> lines = contents(AppLog::url()).split('\n');
    // 8 × 300 lines give 2401 pieces, the last being the empty one behind the final line feed.
    ASSERT_EQ(lines.size(), threads * perThread + 1); // the text ends in a line feed
    EXPECT_TRUE(lines.last().isEmpty());
    const QRegularExpression pattern(QStringLiteral("^\\S+Z test: thread (\\d+) line (\\d+)$"));
    // The line number expected next from each thread, starting at 0 on first access. Threads may
    // interleave freely, but a lost, repeated or swapped line breaks its own thread's count.
    std::map<int, int> next;
    for (qsizetype n = 0; n + 1 < lines.size(); ++n) {
        const auto m = pattern.match(QString::fromUtf8(lines[n]));
        ASSERT_TRUE(m.hasMatch()) << lines[n].toStdString();
        const int t = m.captured(1).toInt();
        ASSERT_EQ(m.captured(2).toInt(), next[t]) << "thread " << t;
        ++next[t];
    }
}

TEST(AppLogAtExit, LinesStillQueuedReachTheFileWhenTheProcessExits)
{
    // In this style the child starts the program anew and runs this test from the top, so the code
    // before EXPECT_EXIT runs in both processes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child is a fresh run of this program with a temporary home of its own: it is told to log into
    // this process's state folder, before its log fixes its path.
    const char* parentHome = "KESTRINE_TEST_PARENT_STATE_HOME";
    // The child inherits the variable that the parent sets just below; finding it already set is
    // how it knows its role.
    const bool isChild = qEnvironmentVariableIsSet(parentHome);
    if (!isChild)
        qputenv(parentHome, qgetenv("XDG_STATE_HOME"));
    const QString logFile = qEnvironmentVariable(parentHome) + "/Kestrine/kestrine.log";
    constexpr int lines = 20;
    if (!isChild) {
        // The parent alone clears the file, after its own queued lines are out, so that the count
        // below covers the child's lines only.
        AppLog::flush();
        QFile::remove(logFile);
    }
    // The child leaves through std::exit without a flush, so the lines can reach the file only
    // through work done during a normal exit.
    EXPECT_EXIT(
        {
            qputenv("XDG_STATE_HOME", qgetenv(parentHome));
            for (int i = 0; i < lines; ++i)
                AppLog::write(QStringLiteral("exit: line %1").arg(i));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Left set, it would make a repeated run of this test in the same process take itself for the
    // child.
    qunsetenv(parentHome);
    const QByteArray text = contents(logFile);
    EXPECT_EQ(text.count('\n'), lines);
    EXPECT_TRUE(text.endsWith(QStringLiteral(" exit: line %1\n").arg(lines - 1).toUtf8()));
    QFile::remove(logFile);
}

} // namespace

namespace {

// A run of like failures is one line; another failure or a success between starts a new run.
TEST_F(AppLogTest, FailureRunWritesOneLinePerRunOfLikeFailures)
{
    AppLog::FailureRun run(QStringLiteral("test: could not do it: "));
    // Traced: three "disk full" give one line, two "no folder" a second, "no folder" after a
    // success a third, and "disk full" after two successes a fourth.
    const struct {
        const char* failure; // none: a success
    } steps[] = { { "disk full" }, { "disk full" }, { "disk full" }, { "no folder" }, { "no folder" },
                  { nullptr },     { "no folder" }, { nullptr },     { nullptr },     { "disk full" } };
    for (const auto& step : steps)
        step.failure ? run.failed(QString::fromUtf8(step.failure)) : run.succeeded();
    // From other threads at once, still one line for the run.
    std::vector<std::thread> threads;
    // 400 calls with the same text make the fifth and last line. The text differs from the "disk
    // full" before it, so it starts a new run.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&run] {
            for (int k = 0; k < 50; ++k)
                run.failed(QStringLiteral("busy"));
        });
    // The threads hold a reference to the run and must end before it does; destroying an unjoined
    // std::thread would also terminate the program.
    for (auto& t : threads)
        t.join();
    AppLog::flush();
    QStringList lines;
    for (const QByteArray& line : contents(AppLog::url()).split('\n'))
        if (line.contains("test: could not do it: "))
            lines << QString::fromUtf8(line.mid(timePrefixLength));
    EXPECT_EQ(lines, (QStringList{ "test: could not do it: disk full", "test: could not do it: no folder",
                                   "test: could not do it: no folder", "test: could not do it: disk full",
                                   "test: could not do it: busy" }));
}

} // namespace
