#pragma once
// For fuzz targets that read a file: each input written to one scratch file per fuzzing process.
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace kestrine::fuzz {

// Writes the input to "<stem>-<pid>.mov" in the temporary folder; its path, or empty on failure.
inline QString writeScratchFile(const char* stem, const std::uint8_t* data, std::size_t size)
{
    // Removed when the fuzzing process ends.
    static const struct Scratch {
        QString path;
        ~Scratch() { QFile::remove(path); }
    } scratch { QDir::temp().filePath(QStringLiteral("%1-%2.mov").arg(QLatin1String(stem)).arg(::getpid())) };
    const QString& path = scratch.path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        return {};
    return path;
}

} // namespace kestrine::fuzz
