/*
 * Writes and reads whole files, and reads the log back as messages. A test calls markLog, does its
 * work, then asks logLinesAfter for what was logged since.
 */
#include "support/TestFiles.h"

#include "platform/log/AppLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <gtest/gtest.h>

namespace kestrine::test {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size()) << path.toStdString();
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString markLog()
{
    const QString mark = QStringLiteral("test mark ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    AppLog::write(mark);
    return mark;
}

// The mark is compared with whole messages, which works because logLinesWith strips the time. An
// empty list also comes back when the mark is gone from the log.
QStringList logLinesAfter(const QString& mark, const QString& part)
{
    const QStringList lines = logLinesWith(QString());
    const auto at = lines.lastIndexOf(mark);
    return at < 0 ? QStringList{} : lines.mid(at + 1).filter(part);
}

QStringList logLinesWith(const QString& part)
{
    AppLog::flush();
    QStringList lines;
    QFile log(AppLog::url());
    if (!log.open(QIODevice::ReadOnly))
        return lines;
    // Cutting at the first space keeps later ones: "T a b" gives "a b".
    for (const QByteArray& line : log.readAll().split('\n')) {
        // "<UTC time> <message>"
        const QString message = QString::fromUtf8(line).section(QLatin1Char(' '), 1);
        if (message.contains(part))
            lines << message;
    }
    return lines;
}

} // namespace kestrine::test
