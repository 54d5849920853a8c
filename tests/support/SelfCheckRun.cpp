/*
 * Runs the program in a throwaway home and gathers its exit status and output for a test to check.
 * The constructor makes the folder tree, each run points the environment into it, and the
 * destructor deletes it. Runs of one home share these folders, so files left by one are there for
 * the next.
 */
#include "support/SelfCheckRun.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrine::test {

QString SelfCheckOutcome::lineStarting(const QString& prefix) const
{
    for (const QString& line : lines)
        if (line.startsWith(prefix))
            return line;
    return {};
}

std::string SelfCheckOutcome::describe() const
{
    // Only the last 2000 bytes of the errors are kept, which bounds the message.
    return (lines.join(QLatin1Char('\n')) + QStringLiteral("\n--- errors:\n") + QString::fromUtf8(errors.right(2000)))
        .toStdString();
}

void expectPicture(const QString& path, QSize size, int margin)
{
    const QImage picture(path);
    // A fatal assertion returns from this function only; the caller goes on.
    ASSERT_FALSE(picture.isNull()) << path.toStdString();
    EXPECT_EQ(picture.size(), size);
    const QRgb first = picture.pixel(margin, margin);
    bool varied = false;
    // Samples every seventh pixel and stops at the first that differs from the corner one. With a
    // margin of 80 and a height of 200, the rows tried are 80, 87 and so on up to 115. A detail
    // that falls between the samples goes unseen.
    for (int y = margin; y < picture.height() - margin && !varied; y += 7)
        for (int x = margin; x < picture.width() - margin && !varied; x += 7)
            varied = picture.pixel(x, y) != first;
    EXPECT_TRUE(varied) << path.toStdString() << " is one colour";
}

SelfCheckHome::SelfCheckHome()
{
    QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("kestrine-selfcheck-XXXXXX")));
    // The local object only picks a unique name; with removal left on, the folder would vanish at
    // the end of this constructor.
    dir.setAutoRemove(false);
    root_ = dir.path();
    for (const char* folder : {"home", "tmp", "config", "data", "cache", "state", "runtime"})
        QDir(root_).mkpath(QString::fromLatin1(folder));
    // The XDG rules want the runtime folder open to its owner alone (mode 0700).
    QFile::setPermissions(QDir(root_).filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

SelfCheckHome::~SelfCheckHome() { QDir(root_).removeRecursively(); }

QString SelfCheckHome::temporary() const { return QDir(root_).filePath(QStringLiteral("tmp")); }

QString SelfCheckHome::home() const { return QDir(root_).filePath(QStringLiteral("home")); }

QString SelfCheckHome::config() const { return QDir(root_).filePath(QStringLiteral("config")); }

QString SelfCheckHome::path(const QString& name) const { return QDir(temporary()).filePath(name); }

SelfCheckOutcome SelfCheckHome::run(const SelfCheckRun& run) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QDir root(root_);
    env.insert("HOME", home());
    env.insert("TMPDIR", temporary());
    env.insert("XDG_CONFIG_HOME", config());
    env.insert("XDG_DATA_HOME", root.filePath("data"));
    env.insert("XDG_CACHE_HOME", root.filePath("cache"));
    env.insert("XDG_STATE_HOME", root.filePath("state"));
    env.insert("XDG_RUNTIME_DIR", root.filePath("runtime"));
    env.remove("KESTRINE_SYNTHETIC_DEVICES");
    // PULSE_SERVER stays as it is: the test program's private sound server.
    if (run.display) {
        env.insert("DISPLAY", *run.display);
        env.remove("QT_QPA_PLATFORM");
    } else {
        env.remove("DISPLAY");
        env.insert("QT_QPA_PLATFORM", "offscreen");
    }
    // Applied last, so a run's own variables win over the ones set above.
    for (const auto& [name, value] : run.environment)
        env.insert(name, value);

    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(temporary());
    process.start(QStringLiteral(KESTRINE_EXECUTABLE), run.arguments);
    SelfCheckOutcome outcome;
    outcome.finished = process.waitForFinished(run.seconds * 1000);
    if (!outcome.finished) {
        // After the kill, a short wait lets the process be reaped and its remaining output be
        // read.
        process.kill();
        process.waitForFinished(5000);
    }
    // A crash or a kill gives -1, which keeps it apart from the exit codes.
    outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.lines = out.split(QLatin1Char('\n'));
    // Output "a\nb\n" splits into "a", "b" and an empty piece; dropping that piece makes the last
    // line "b". Empty output leaves no lines at all.
    if (!outcome.lines.isEmpty() && outcome.lines.last().isEmpty())
        outcome.lines.removeLast();
    outcome.errors = process.readAllStandardError();
    return outcome;
}

} // namespace kestrine::test
