/*
 * Builds the recording path's errors and composes the text shown to the user. Each factory passes
 * the private constructor only the values its case uses, leaving the byte counts at zero or the
 * reason empty. The text is put together once, at construction, so what() can be noexcept and
 * return a pointer that lives as long as the error.
 */
#include "core/capture/RecorderError.h"

#include "platform/foundation/ByteCount.h"

namespace kestrine {

// message() runs here on a half-built object and reads the kind, reason and byte counts, so what_
// must stay declared after them.
RecorderError::RecorderError(Kind kind, QString reason, qint64 available, qint64 required)
    : kind_(kind), reason_(std::move(reason)), availableBytes_(available), requiredBytes_(required),
      what_(message().toStdString())
{
}

RecorderError RecorderError::cannotCreateWriter(QString reason)
{
    return RecorderError(Kind::cannotCreateWriter, std::move(reason));
}

RecorderError RecorderError::writerFailed(QString reason)
{
    return RecorderError(Kind::writerFailed, std::move(reason));
}

RecorderError RecorderError::notEnoughDiskSpace(qint64 availableBytes, qint64 requiredBytes)
{
    return RecorderError(Kind::notEnoughDiskSpace, {}, availableBytes, requiredBytes);
}

RecorderError RecorderError::noVideoFrames()
{
    return RecorderError(Kind::noVideoFrames, {});
}

QString RecorderError::message() const
{
    switch (kind_) {
    case Kind::cannotCreateWriter:
        return QStringLiteral("Could not create the recording file: ") + reason_;
    case Kind::writerFailed:
        return QStringLiteral("Writing the recording failed: ") + reason_;
    case Kind::notEnoughDiskSpace:
        return QStringLiteral("Not enough disk space: ") + platform::formatByteCount(availableBytes_)
            + QStringLiteral(" free, need at least ") + platform::formatByteCount(requiredBytes_) + QStringLiteral(".");
    case Kind::noVideoFrames:
        return QStringLiteral("No camera frames arrived, so nothing was recorded. Check that the camera is "
                              "connected and not in use by another app.");
    }
    return {};
}

} // namespace kestrine
